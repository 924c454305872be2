#include "tool_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// A message line as the program writes it to a file or a pipe.
QByteArray line(const QString &qsText)
{
    return consoleBytes(qsText.toUtf8() + "\n");
}

// The same after a blank line, as a list's outcome is shown.
QByteArray lineAfterBlank(const QString &qsText)
{
    return consoleBytes("\n" + qsText.toUtf8() + "\n");
}

QString text(const QByteArray &qbaBytes)
{
    return QString::fromUtf8(qbaBytes);
}

} // namespace

QByteArray emptyMessage(const QByteArray &qbaName)
{
    return line(expectedText("emptyFile", {{"name", text(qbaName)}}));
}

QByteArray convertedMessage(const QByteArray &qbaName)
{
    return line(expectedText("alreadyConverted", {{"name", text(qbaName)}}));
}

QByteArray notTextMessage(const QByteArray &qbaName, const QByteArray &qbaWhat)
{
    return line(expectedText("notText", {{"name", text(qbaName)}, {"what", text(qbaWhat)}}));
}

QByteArray changedMessage(const QByteArray &qbaName)
{
    return line(expectedText("changedWhileRead", {{"name", text(qbaName)}}));
}

QByteArray beingWrittenMessage(const QByteArray &qbaName)
{
    return line(expectedText("beingWritten", {{"name", text(qbaName)}}));
}

QByteArray warning(qint64 iLine, const QByteArray &qbaCode, const QByteArray &qbaName)
{
    return line(expectedText("lengthWarning",
                             {{"line", QString::number(iLine)}, {"code", text(qbaCode)}, {"name", text(qbaName)}}));
}

QByteArray success(const QByteArray &qbaName)
{
    return lineAfterBlank(expectedText("success", {{"name", text(qbaName)}}));
}

QByteArray writeFailure(const QByteArray &qbaOutput, const QByteArray &qbaReason)
{
    return lineAfterBlank(expectedText("writeFailed", {{"file", text(qbaOutput)}, {"reason", text(qbaReason)}}));
}

QByteArray trailingDotOrSpaceMessage(const QByteArray &qbaName)
{
    return line(expectedText("trailingDotOrSpace", {{"name", text(qbaName)}}));
}

QByteArray runOutputMessage(const QByteArray &qbaName)
{
    return line(expectedText("runOutput", {{"name", text(qbaName)}}));
}

QByteArray notDurable(const QByteArray &qbaOutput, const QByteArray &qbaReason)
{
    return line(expectedText("notDurable", {{"file", text(qbaOutput)}, {"reason", text(qbaReason)}}));
}

QByteArray workbookFailure(const QByteArray &qbaBook, const QByteArray &qbaReason)
{
    return line(expectedText("workbookFailed", {{"book", text(qbaBook)}, {"reason", text(qbaReason)}}));
}

QByteArray workbookLeftover(const QByteArray &qbaFolder, const QByteArray &qbaReason)
{
    return line(expectedText("workbookLeftover", {{"folder", text(qbaFolder)}, {"reason", text(qbaReason)}}));
}

QByteArray sheetKept(const QByteArray &qbaKept, const QByteArray &qbaOutput)
{
    return line(expectedText("sheetKept", {{"kept", text(qbaKept)}, {"file", text(qbaOutput)}}));
}

QByteArray workbookKept(const QByteArray &qbaKept, const QByteArray &qbaBook, const QByteArray &qbaWhat)
{
    return line(expectedText("workbookKept", {{"what", text(qbaWhat)}, {"kept", text(qbaKept)}, {"book", text(qbaBook)}}));
}

QByteArray openWorkbook(const QByteArray &qbaBook)
{
    return line(expectedText("openWorkbook", {{"book", text(qbaBook)}}));
}

RunOptions workbookOptions(bool bWorkbook)
{
    RunOptions options;
    options.qslEnvironment = QStringList{bWorkbook ? QStringLiteral("CODESHEET_XLSX=1") : QStringLiteral("CODESHEET_XLSX=0")};
    return options;
}

Run runTool(const QString &qsDir, const QStringList &qslArgs, const RunOptions &options)
{
    return runProgram(QStringLiteral(CODESHEET_EXE), qsDir, qslArgs, options);
}

// Python's reader shares no code with the tool, so it checks the quoting.
QStringList readBackWithPython(const QString &qsSheet, QString *pError)
{
    const QString qsProgram = QStringLiteral(
        "import csv, json, sys\n"
        "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
        "    rows = list(csv.reader(f))\n"
        "assert rows[0] == ['认证码', '是否已使用'], rows[0]\n"
        "assert all(len(r) == 2 and r[1] == '' for r in rows[1:]), rows\n"
        "print(json.dumps([r[0] for r in rows[1:]]))\n");
    RunOptions options;
    options.iTimeoutMs = 60000;
    const Run python = runProgram(pythonProgram(), QString(), {QStringLiteral("-c"), qsProgram, qsSheet}, options);
    if (python.iExitCode != 0) {
        *pError = failureText(python);
        return {};
    }
    QStringList qslCodes;
    const QJsonArray codes = QJsonDocument::fromJson(python.qbaOut).array();
    for (const QJsonValue &code : codes)
        qslCodes.append(code.toString());
    return qslCodes;
}

QVector<WorkbookSheet> readWorkbook(const QString &qsBook, WorkbookReader reader, QString *pqsError)
{
    QStringList qslArgs{QStringLiteral(CODESHEET_SOURCE_DIR "/tests/read_workbook.py")};
    if (reader == WorkbookReader::LibreOffice)
        qslArgs.append(QStringLiteral("--libreoffice"));
    qslArgs.append(qsBook);
    RunOptions options;
    options.iTimeoutMs = 600000;
    const Run python = runProgram(pythonProgram(), QString(), qslArgs, options);
    if (python.iExitCode != 0) {
        *pqsError = python.qsWhyNot + QLatin1Char('\n') + failureText(python);
        return {};
    }
    QVector<WorkbookSheet> sheets;
    const QByteArrayList qbalLines = python.qbaOut.split('\n');
    for (const QByteArray &qbaLine : qbalLines) {
        if (qbaLine.startsWith("#sheet ")) {
            const QList<QByteArray> qbalFields = qbaLine.split(' ');
            WorkbookSheet sheet;
            sheet.qsName = QString::fromUtf8(qbalFields.value(1));
            sheet.qsFrozen = QString::fromUtf8(qbalFields.value(2));
            sheet.dWidth = qbalFields.value(3).toDouble();
            sheets.append(sheet);
        } else if (!qbaLine.isEmpty() && !sheets.isEmpty()) {
            const QList<QByteArray> qbalFields = qbaLine.split('\t');
            const QJsonArray text = QJsonDocument::fromJson("[" + qbalFields.value(2) + "]").array();
            sheets.last().cells.append(
                {QString::fromUtf8(qbalFields.value(0)), QString::fromUtf8(qbalFields.value(1)), text.at(0).toString()});
        }
    }
    if (sheets.isEmpty())
        *pqsError = QStringLiteral("no worksheet read");
    return sheets;
}
