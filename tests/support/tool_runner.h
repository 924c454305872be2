#ifndef TOOL_RUNNER_H
#define TOOL_RUNNER_H

#include "test_files.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// Helpers for tests that run the built program as a user would.

// The tool's messages as consoleBytes() renders them.
QByteArray emptyMessage(const QByteArray &qbaName);
QByteArray convertedMessage(const QByteArray &qbaName);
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
// On a console of the program's own, after a workbook was written.
QByteArray openWorkbook(const QByteArray &qbaBook);


struct Run
{
    QByteArray qbaOut;
    QByteArray qbaErr;
    int iExitCode = -1;
    bool bFinished = false;
};

struct RunOptions
{
    // A file size limit in KiB (ulimit -f), so that writes fail the way a full
    // disk makes them fail; the tool must cope with SIGXFSZ itself.
    int iFileSizeLimitKiB = 0;
    // A limit of the address space in KiB (ulimit -v), so that allocations
    // fail the way they do when memory runs out.
    int iAddressSpaceKiB = 0;
    // A limit of open descriptors (ulimit -n).
    int iOpenFilesLimit = 0;
    // A run that outlives this is killed.
    int iTimeoutMs = 120000;
    // NAME=VALUE pairs set on top of the UTF-8 locale.
    QStringList qslEnvironment;
    // Run as the unprivileged user nobody when the tests run as root, so that
    // permissions hold; see canDropPrivileges().
    bool bUnprivileged = false;
    // The file mode creation mask (umask), where not negative.
    int iUmask = -1;
};

class QProcess;

// Sets up process to run the tool in qsDir under a UTF-8 locale, for tests
// that drive the process themselves; the caller starts it.
void prepareTool(QProcess &process, const QString &qsDir);

// Runs the tool in qsDir under a UTF-8 locale.
Run runTool(const QString &qsDir, const QStringList &qslArgs, const RunOptions &options);
Run runTool(const QString &qsDir, const QStringList &qslArgs, int iFileSizeLimitKiB = 0, int iTimeoutMs = 120000);
// False when running as root without setpriv to drop root's rights.
bool canDropPrivileges();
QString failureText(const Run &run);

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
