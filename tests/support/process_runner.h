#ifndef PROCESS_RUNNER_H
#define PROCESS_RUNNER_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The one way the tests start a program: the built tool, the helpers built
// beside it and the readers that check what it wrote. Each run gets the same
// environment, a time limit, and whatever of the options below it asks for.

struct Run
{
    QByteArray qbaOut;
    QByteArray qbaErr;
    // -1 where the program did not end by itself.
    int iExitCode = -1;
    // The signal that ended it, or 0.
    int iSignal = 0;
    bool bFinished = false;
    // Under strace: the calls it traced, one a line.
    QStringList qslTrace;
    // Where asked for: the program's peak resident size.
    qint64 iPeakKiB = -1;
    // Why the run could not be made as asked (no strace, no ptrace here); a
    // test skips then.
    QString qsWhyNot;
};

struct RunOptions
{
    // A file size limit in KiB (ulimit -f), so that writes fail the way a full
    // disk makes them fail; the program must cope with SIGXFSZ itself.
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
    // The shell's command line around the program, "$@" standing for it and
    // its arguments: a pipeline, closed streams, a trap, a wildcard. The
    // shell's exit code is the run's.
    QString qsShell;
    // Standard output and error to files, as > and 2> would, or >> and 2>>.
    QString qsOutputFile;
    QString qsErrorFile;
    bool bAppend = false;
    // Standard output a FIFO that nobody reads: once the pipe is full, the
    // program blocks at its next message. What it held is read at the end.
    bool bUnreadConsole = false;
    // Standard error into standard output.
    bool bMergedChannels = false;
    // strace's options: the program runs under strace, its trace in
    // Run::qslTrace.
    QStringList qslStrace;
    // The program's peak resident size in Run::iPeakKiB.
    bool bPeakMemory = false;
};

// A program started with its options and driven from the test: things done
// while it runs, a signal at the moment chosen, then finish().
class TestProcess
{
public:
    explicit TestProcess(const QString &qsProgram, const RunOptions &options = RunOptions());
    ~TestProcess();
    TestProcess(const TestProcess &) = delete;
    TestProcess &operator=(const TestProcess &) = delete;

    // In qsDir, or the tests' own folder where that is empty; false, with
    // the reason in finish()'s Run::qsWhyNot, where it could not start.
    bool start(const QString &qsDir, const QStringList &qslArgs);
    bool isRunning() const;
    // Polls until the condition holds; false once the time is up or the
    // program ended without it.
    bool waitUntil(const std::function<bool()> &condition, int iTimeoutMs = 30000);
    // The text on standard output, where it is captured.
    bool waitForOutput(const QByteArray &qbaText, int iTimeoutMs = 30000);
#ifdef Q_OS_UNIX
    // To the program itself, not to the shell or strace around it.
    bool signal(int iSignal);
    // The unread console is full: the program blocks at its next message.
    bool consoleIsFull() const;
#endif
    // Waits for the end, kills the program once its time is up.
    Run finish();
    void kill();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

Run runProgram(const QString &qsProgram, const QString &qsDir, const QStringList &qslArgs,
               const RunOptions &options = RunOptions());

// Debian's Python, which has Debian's openpyxl, before any other.
QString pythonProgram();

// False when running as root without setpriv to drop root's rights.
bool canDropPrivileges();

QString failureText(const Run &run);

#endif // PROCESS_RUNNER_H
