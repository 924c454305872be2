#ifndef TOOL_RUNNER_H
#define TOOL_RUNNER_H

#include "expected_texts.h"
#include "process_runner.h"
#include "test_files.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// Helpers for tests that run the built program as a user would.

// The tool's messages as consoleBytes() renders them, from the table of
// expected texts.
QByteArray emptyMessage(const QByteArray &qbaName);
QByteArray convertedMessage(const QByteArray &qbaName);
QByteArray changedMessage(const QByteArray &qbaName);
QByteArray beingWrittenMessage(const QByteArray &qbaName);
// A list that is plainly no text, and what it was taken for.
QByteArray notTextMessage(const QByteArray &qbaName, const QByteArray &qbaWhat);
QByteArray warning(qint64 iLine, const QByteArray &qbaCode, const QByteArray &qbaName);
QByteArray success(const QByteArray &qbaName);
QByteArray writeFailure(const QByteArray &qbaOutput, const QByteArray &qbaReason);
// A list whose name on disk ends in a dot or a space (Windows).
QByteArray trailingDotOrSpaceMessage(const QByteArray &qbaName);
// A list that is the file the run's own output goes to.
QByteArray runOutputMessage(const QByteArray &qbaName);
// After the success line: the sheet is in place, its new name not yet sure
// to survive a power cut.
QByteArray notDurable(const QByteArray &qbaOutput, const QByteArray &qbaReason);
// After the success line: the workbook was not written.
QByteArray workbookFailure(const QByteArray &qbaBook, const QByteArray &qbaReason);
// After the workbook's warning: its folder, which another program held.
QByteArray workbookLeftover(const QByteArray &qbaFolder, const QByteArray &qbaReason);
// The old sheet, which held a person's work, kept under another name.
QByteArray sheetKept(const QByteArray &qbaKept, const QByteArray &qbaOutput);
// The old workbook, which held what the new one does not (qbaWhat, the
// reasons as the message names them), kept under another name.
QByteArray workbookKept(const QByteArray &qbaKept, const QByteArray &qbaBook, const QByteArray &qbaWhat);
// On a console of the program's own, after a workbook was written.
QByteArray openWorkbook(const QByteArray &qbaBook);

// Asks for the workbook beside the sheet, or refuses it, whatever the console.
RunOptions workbookOptions(bool bWorkbook = true);

// Runs the tool in qsDir under a UTF-8 locale.
Run runTool(const QString &qsDir, const QStringList &qslArgs, const RunOptions &options = RunOptions());

// The first column of a sheet as Python's csv module reads it.
QStringList readBackWithPython(const QString &qsSheet, QString *pError);

// A workbook's column A as a reader that shares no code with the writer
// gives it back (tests/read_workbook.py): openpyxl, or LibreOffice.
struct WorkbookCell
{
    QString qsKind; // "s" text, "n" number, "f" formula, "-" empty
    QString qsFormat; // "-" where the reader does not say
    QString qsText;
};
struct WorkbookSheet
{
    QString qsName;
    QString qsFrozen; // the first cell below and right of what is frozen
    double dWidth = 0; // column A's; 0 where the reader does not say
    QVector<WorkbookCell> cells;
};
enum class WorkbookReader { Openpyxl, LibreOffice };
// Empty, with the reason, where the reader is missing or fails.
QVector<WorkbookSheet> readWorkbook(const QString &qsBook, WorkbookReader reader, QString *pqsError);

#endif // TOOL_RUNNER_H
