#ifndef TOOL_RUNNER_H
#define TOOL_RUNNER_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// Helpers for tests that run the built program as a user would.

// The bytes every sheet starts with, followed by the given rows.
QByteArray sheet(const QByteArray &qbaRows);

// The tool's messages as they reach a UTF-8 console.
QByteArray emptyMessage(const QByteArray &qbaName);
QByteArray convertedMessage(const QByteArray &qbaName);
QByteArray warning(qint64 iLine, const QByteArray &qbaCode, const QByteArray &qbaName);
QByteArray success(const QByteArray &qbaName);
QByteArray writeFailure(const QByteArray &qbaOutput, const QByteArray &qbaReason);

QByteArray utf16(const QString &qsText, bool bLittleEndian);
bool writeBytes(const QString &qsPath, const QByteArray &qbaData);
QByteArray readBytes(const QString &qsPath);

struct Run
{
    QByteArray qbaOut;
    QByteArray qbaErr;
    int iExitCode = -1;
    bool bFinished = false;
};

// Runs the tool in qsDir under a UTF-8 locale, optionally under a file size
// limit in KiB with SIGXFSZ ignored, so that writes fail the way a full disk
// makes them fail. A run that outlives iTimeoutMs is killed.
Run runTool(const QString &qsDir, const QStringList &qslArgs, int iFileSizeLimitKiB = 0, int iTimeoutMs = 120000);
QString failureText(const Run &run);

// The first column of a sheet as Python's csv module reads it.
QStringList readBackWithPython(const QString &qsSheet, QString *pError);

#endif // TOOL_RUNNER_H
