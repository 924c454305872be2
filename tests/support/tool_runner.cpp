#include "tool_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

QByteArray emptyMessage(const QByteArray &qbaName)
{
    return consoleBytes("错误: 文件内容空, 文件=" + qbaName + "\n");
}

QByteArray convertedMessage(const QByteArray &qbaName)
{
    return consoleBytes("错误: 文件已经转换过了 文件=" + qbaName + "\n");
}

QByteArray notTextMessage(const QByteArray &qbaName, const QByteArray &qbaWhat)
{
    return consoleBytes("错误: 文件不是文本码表, 而是 " + qbaWhat + ", 文件=" + qbaName + "\n");
}

QByteArray warning(qint64 iLine, const QByteArray &qbaCode, const QByteArray &qbaName)
{
    return consoleBytes("警告: 第" + QByteArray::number(iLine) + "行数据长度不一样， 内容=[" + qbaCode + "]， 文件=" + qbaName + "\n");
}

QByteArray success(const QByteArray &qbaName)
{
    return consoleBytes("\n成功: " + qbaName + " -> KX_" + qbaName + "\n");
}

QByteArray writeFailure(const QByteArray &qbaOutput, const QByteArray &qbaReason)
{
    return consoleBytes("\n错误: 文件写入失败, 文件=" + qbaOutput + ", 原因=" + qbaReason + "\n");
}

QByteArray trailingDotOrSpaceMessage(const QByteArray &qbaName)
{
    return consoleBytes("错误: 文件名以点或空格结尾, Windows 程序无法按原名打开, 请先改名, 文件=[" + qbaName + "]\n");
}

QByteArray runOutputMessage(const QByteArray &qbaName)
{
    return consoleBytes("错误: 该文件是本次运行的输出, 不作为码表读取, 文件=" + qbaName + "\n");
}

QByteArray notDurable(const QByteArray &qbaOutput, const QByteArray &qbaReason)
{
    return consoleBytes("警告: 文件已写入, 但未能确认存入磁盘, 文件=" + qbaOutput + ", 原因=" + qbaReason + "\n");
}

QByteArray workbookFailure(const QByteArray &qbaBook, const QByteArray &qbaReason)
{
    return consoleBytes("警告: 工作簿未能写入, 文件=" + qbaBook + ", 原因=" + qbaReason + "\n");
}

QByteArray sheetKept(const QByteArray &qbaKept, const QByteArray &qbaOutput)
{
    return consoleBytes("警告: 旧表格中有本程序不写的内容 (例如已使用的标记), 已另存为 " + qbaKept + ", 文件=" + qbaOutput
                        + "\n");
}

QByteArray workbookKept(const QByteArray &qbaKept, const QByteArray &qbaBook, const QByteArray &qbaWhat)
{
    return consoleBytes("警告: 旧工作簿中有新工作簿里没有的内容 (" + qbaWhat + "), 已另存为 " + qbaKept + ", 文件=" + qbaBook
                        + "\n");
}

QByteArray openWorkbook(const QByteArray &qbaBook)
{
    return consoleBytes("用 Excel 或 WPS 打开: " + qbaBook + "\n");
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
