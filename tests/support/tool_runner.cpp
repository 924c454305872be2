#include "tool_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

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

QByteArray openWorkbook(const QByteArray &qbaBook)
{
    return consoleBytes("用 Excel 或 WPS 打开: " + qbaBook + "\n");
}

namespace {

bool isRoot()
{
#ifdef Q_OS_UNIX
    return geteuid() == 0;
#else
    return false;
#endif
}

} // namespace

bool canDropPrivileges()
{
    return !isRoot() || !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
}

void prepareTool(QProcess &process, const QString &qsDir)
{
    process.setWorkingDirectory(qsDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
}

Run runTool(const QString &qsDir, const QStringList &qslArgs, const RunOptions &options)
{
    QProcess process;
    prepareTool(process, qsDir);
    QProcessEnvironment env = process.processEnvironment();
    for (const QString &qsPair : options.qslEnvironment)
        env.insert(qsPair.section(QLatin1Char('='), 0, 0), qsPair.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);

    QString qsProgram = QStringLiteral(CODESHEET_EXE);
    QStringList qslProgramArgs = qslArgs;
    QString qsLimits;
    if (options.iFileSizeLimitKiB > 0)
        qsLimits += QStringLiteral("ulimit -f %1; ").arg(options.iFileSizeLimitKiB);
    if (options.iAddressSpaceKiB > 0)
        qsLimits += QStringLiteral("ulimit -v %1; ").arg(options.iAddressSpaceKiB);
    if (options.iOpenFilesLimit > 0)
        qsLimits += QStringLiteral("ulimit -n %1; ").arg(options.iOpenFilesLimit);
    if (options.iUmask >= 0)
        qsLimits += QStringLiteral("umask %1; ").arg(options.iUmask, 3, 8, QLatin1Char('0'));
    if (!qsLimits.isEmpty()) {
        qslProgramArgs = QStringList{QStringLiteral("-c"), qsLimits + QStringLiteral("exec \"$@\""), QStringLiteral("bash"),
                                     qsProgram}
            + qslProgramArgs;
        qsProgram = QStringLiteral("/bin/bash");
    }
    if (options.bUnprivileged && isRoot()) {
        qslProgramArgs = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                     QStringLiteral("--clear-groups"), QStringLiteral("--"), qsProgram}
            + qslProgramArgs;
        qsProgram = QStringLiteral("setpriv");
    }
    process.start(qsProgram, qslProgramArgs);

    Run run;
    run.bFinished = process.waitForFinished(options.iTimeoutMs);
    if (!run.bFinished)
        process.kill();
    run.qbaOut = process.readAllStandardOutput();
    run.qbaErr = process.readAllStandardError();
    run.iExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

Run runTool(const QString &qsDir, const QStringList &qslArgs, int iFileSizeLimitKiB, int iTimeoutMs)
{
    RunOptions options;
    options.iFileSizeLimitKiB = iFileSizeLimitKiB;
    options.iTimeoutMs = iTimeoutMs;
    return runTool(qsDir, qslArgs, options);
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
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), qsProgram, qsSheet});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        *pError = QString::fromUtf8(python.readAllStandardError());
        return {};
    }
    QStringList qslCodes;
    const QJsonArray codes = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    for (const QJsonValue &code : codes)
        qslCodes.append(code.toString());
    return qslCodes;
}

QVector<WorkbookSheet> readWorkbook(const QString &qsBook, WorkbookReader reader, QString *pqsError)
{
    // Debian's Python, which has Debian's openpyxl, before any other.
    const QString qsPython = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                   : QStringLiteral("python3");
    QStringList qslArgs{QStringLiteral(CODESHEET_SOURCE_DIR "/tests/read_workbook.py")};
    if (reader == WorkbookReader::LibreOffice)
        qslArgs.append(QStringLiteral("--libreoffice"));
    qslArgs.append(qsBook);
    QProcess python;
    python.start(qsPython, qslArgs);
    if (!python.waitForFinished(600000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        *pqsError = python.errorString() + QLatin1Char('\n') + QString::fromUtf8(python.readAllStandardError());
        return {};
    }
    QVector<WorkbookSheet> sheets;
    const QByteArrayList qbalLines = python.readAllStandardOutput().split('\n');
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

QString failureText(const Run &run)
{
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
        .arg(QString::number(run.iExitCode), QString::fromUtf8(run.qbaOut), QString::fromUtf8(run.qbaErr));
}

