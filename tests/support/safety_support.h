#ifndef SAFETY_SUPPORT_H
#define SAFETY_SUPPORT_H

// The promise of every run: only the sheet KX_NAME in the current folder is
// ever written, a list is never changed, and after a failure or an interrupt
// the previous sheet is whole and no temporary file remains. Its tests set
// up file systems that have broken that promise before; this is what they
// share on POSIX systems: a console nobody reads, lists that keep the tool
// busy, names as bytes, and strace.

#include "tool_runner.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QProcess;

// A list whose first code sets the length and whose iCount others draw a
// warning each.
QByteArray manyWarnings(int iCount);

// Rows enough to fill the writer's first piece, so that the unfinished sheet
// is on disk, then a warning a line.
QByteArray rowsThenWarnings();

// A FIFO as the tool's console that nobody reads: once the pipe is full, the
// tool blocks at its next message, in the middle of its list.
class SilentConsole
{
public:
    SilentConsole();
    ~SilentConsole();
    SilentConsole(const SilentConsole &) = delete;
    SilentConsole &operator=(const SilentConsole &) = delete;

    bool isValid() const { return m_iReader >= 0; }
    QString path() const { return m_dir.filePath(QStringLiteral("console")); }

    // Reads on until the process has ended, so that it can go on.
    bool drainUntilFinished(QProcess &process);

private:
    QTemporaryDir m_dir;
    int m_iReader = -1;
};

// Stops the tool in the middle of big.txt in qsDir, its unfinished sheet
// open beside the list, with its console a FIFO nobody reads; the shell
// prefix runs first (a trap, a limit).
bool startBlockedTool(QProcess &process, const QString &qsDir, const SilentConsole &console, const QString &qsShellPrefix);

// The tool run under strace: the leak checker cannot run under ptrace.
void prepareTracedTool(QProcess &process, const QString &qsDir);

// The system calls of one run of the tool in qsDir, as strace names them; an
// empty list with the reason where strace cannot trace.
QStringList traceTool(const QString &qsDir, const QString &qsCalls, const QString &qsList, QString *pqsWhyNot);

QByteArray gbk(const QByteArray &qbaUtf8);

// The bytes of a file whose name need not decode in the tests' own locale.
QByteArray readByName(const QByteArray &qbaPath);

// The folder's entries as bytes; each is removed, since Qt cannot name those
// that do not decode.
QByteArrayList takeEntries(const QByteArray &qbaDir);

#endif // SAFETY_SUPPORT_H
