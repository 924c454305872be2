#include "process_runner.h"

#include "test_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

bool isRoot()
{
#ifdef Q_OS_UNIX
    return geteuid() == 0;
#else
    return false;
#endif
}

// The peak resident size of the program alone, as its parent sees it; the
// exit code passed on.
const char szPeakMemory[] = "import resource, subprocess, sys\n"
                            "code = subprocess.call(sys.argv[2:])\n"
                            "with open(sys.argv[1], 'w') as out:\n"
                            "    out.write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))\n"
                            "sys.exit(code if code >= 0 else 128 - code)\n";

} // namespace

struct TestProcess::Private
{
    QString qsProgram;
    RunOptions options;
    QProcess process;
    QElapsedTimer timer;
    // The console FIFO, the trace and the peak size live here, never in the
    // folder the program works in.
    std::unique_ptr<QTemporaryDir> pScratch;
    int iConsoleReader = -1;
    QByteArray qbaOut;
    QString qsWhyNot;
    bool bStarted = false;

    QString scratchPath(const QString &qsName)
    {
        if (!pScratch)
            pScratch = std::make_unique<QTemporaryDir>();
        return pScratch->filePath(qsName);
    }
    bool wrapped() const { return !options.qslStrace.isEmpty() || options.bPeakMemory; }
    // False once every writer has closed the console.
    bool readConsole()
    {
#ifdef Q_OS_UNIX
        char acBuffer[1 << 16];
        ssize_t iRead = -1;
        while (iConsoleReader >= 0 && (iRead = ::read(iConsoleReader, acBuffer, sizeof acBuffer)) > 0)
            qbaOut.append(acBuffer, int(iRead));
        return iRead != 0;
#else
        return false;
#endif
    }
    int remainingMs() const { return int(qMax<qint64>(0, options.iTimeoutMs - timer.elapsed())); }
};

TestProcess::TestProcess(const QString &qsProgram, const RunOptions &options)
    : d(std::make_unique<Private>())
{
    d->qsProgram = qsProgram;
    d->options = options;
}

TestProcess::~TestProcess()
{
    kill();
#ifdef Q_OS_UNIX
    if (d->iConsoleReader >= 0)
        ::close(d->iConsoleReader);
#endif
}

bool TestProcess::start(const QString &qsDir, const QStringList &qslArgs)
{
    const RunOptions &options = d->options;
    QStringList qslCommand = QStringList{d->qsProgram} + qslArgs;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
#ifdef Q_OS_UNIX
    // Whatever the developer's own language, the system's texts in English.
    env.remove(QStringLiteral("LANG"));
    env.remove(QStringLiteral("LANGUAGE"));
#endif
    for (const QString &qsPair : options.qslEnvironment)
        env.insert(qsPair.section(QLatin1Char('='), 0, 0), qsPair.section(QLatin1Char('='), 1));

#ifdef Q_OS_UNIX
    if (options.bPeakMemory)
        qslCommand = QStringList{pythonProgram(), QStringLiteral("-c"), QString::fromLatin1(szPeakMemory),
                                 d->scratchPath(QStringLiteral("peak"))}
            + qslCommand;
    if (!options.qslStrace.isEmpty()) {
        if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) {
            d->qsWhyNot = QStringLiteral("strace is not installed");
            return false;
        }
        qslCommand = QStringList{QStringLiteral("strace"), QStringLiteral("-o"), d->scratchPath(QStringLiteral("trace"))}
            + options.qslStrace + qslCommand;
        // The leak checker cannot run under ptrace.
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    }
    QString qsLimits;
    if (options.iFileSizeLimitKiB > 0)
        qsLimits += QStringLiteral("ulimit -f %1; ").arg(options.iFileSizeLimitKiB);
    if (options.iAddressSpaceKiB > 0)
        qsLimits += QStringLiteral("ulimit -v %1; ").arg(options.iAddressSpaceKiB);
    if (options.iOpenFilesLimit > 0)
        qsLimits += QStringLiteral("ulimit -n %1; ").arg(options.iOpenFilesLimit);
    if (options.iUmask >= 0)
        qsLimits += QStringLiteral("umask %1; ").arg(options.iUmask, 3, 8, QLatin1Char('0'));
    if (!qsLimits.isEmpty() || !options.qsShell.isEmpty()) {
        const QString qsLine = options.qsShell.isEmpty() ? QStringLiteral("exec \"$@\"") : options.qsShell;
        qslCommand = QStringList{QStringLiteral("/bin/bash"), QStringLiteral("-c"), qsLimits + qsLine, QStringLiteral("bash")}
            + qslCommand;
    }
    if (options.bUnprivileged && isRoot())
        qslCommand = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                 QStringLiteral("--clear-groups"), QStringLiteral("--")}
            + qslCommand;
    if (options.bUnreadConsole) {
        const QString qsConsole = d->scratchPath(QStringLiteral("console"));
        const QByteArray qbaConsole = QFile::encodeName(qsConsole);
        if (mkfifo(qbaConsole.constData(), 0600) == 0)
            d->iConsoleReader = ::open(qbaConsole.constData(), O_RDONLY | O_NONBLOCK);
        if (d->iConsoleReader < 0) {
            d->qsWhyNot = QStringLiteral("no FIFO for the console: ") + qt_error_string(errno);
            return false;
        }
        d->process.setStandardOutputFile(qsConsole);
    }
#endif
    const QIODevice::OpenMode mode = options.bAppend ? QIODevice::Append : QIODevice::Truncate;
    if (!options.qsOutputFile.isEmpty())
        d->process.setStandardOutputFile(options.qsOutputFile, mode);
    if (!options.qsErrorFile.isEmpty())
        d->process.setStandardErrorFile(options.qsErrorFile, mode);
    if (options.bMergedChannels)
        d->process.setProcessChannelMode(QProcess::MergedChannels);
    if (!qsDir.isEmpty())
        d->process.setWorkingDirectory(qsDir);
    d->process.setProcessEnvironment(env);
    d->timer.start();
    d->process.start(qslCommand.takeFirst(), qslCommand);
    d->bStarted = d->process.waitForStarted(30000);
    if (!d->bStarted)
        d->qsWhyNot = d->process.errorString();
    return d->bStarted;
}

bool TestProcess::isRunning() const
{
    return d->process.state() != QProcess::NotRunning;
}

bool TestProcess::waitUntil(const std::function<bool()> &condition, int iTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (!isRunning() || timer.elapsed() > iTimeoutMs)
            return condition();
        // Wakes at once when the program ends.
        d->process.waitForFinished(10);
    }
    return true;
}

bool TestProcess::waitForOutput(const QByteArray &qbaText, int iTimeoutMs)
{
    return waitUntil(
        [this, &qbaText] {
            d->qbaOut += d->process.readAllStandardOutput();
            return d->qbaOut.contains(qbaText);
        },
        iTimeoutMs);
}

#ifdef Q_OS_UNIX
bool TestProcess::signal(int iSignal)
{
    pid_t pid = pid_t(d->process.processId());
    if (d->wrapped()) {
        // The program is the wrapper's only child.
        const QByteArray qbaChildren = readBytes(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        pid = pid_t(qbaChildren.trimmed().split(' ').value(0).toInt());
    }
    return pid > 0 && ::kill(pid, iSignal) == 0;
}

bool TestProcess::consoleIsFull() const
{
    int iQueued = 0;
    if (d->iConsoleReader < 0 || ::ioctl(d->iConsoleReader, FIONREAD, &iQueued) != 0)
        return false;
    int iCapacity = 65536;
#ifdef F_GETPIPE_SZ
    iCapacity = ::fcntl(d->iConsoleReader, F_GETPIPE_SZ);
#endif
    // Within a page of full: no message of the program's fits any more.
    return iQueued >= iCapacity - 4096;
}
#endif

Run TestProcess::finish()
{
    Run run;
    run.qsWhyNot = d->qsWhyNot;
    if (!d->bStarted)
        return run;
    d->bStarted = false;
#ifdef Q_OS_UNIX
    // Read on as fast as the program writes, so that it can go on.
    pollfd console{d->iConsoleReader, POLLIN, 0};
    while (d->iConsoleReader >= 0 && d->remainingMs() > 0 && d->readConsole())
        (void)::poll(&console, 1, qMin(100, d->remainingMs()));
#endif
    if (isRunning())
        d->process.waitForFinished(qMax(1, d->remainingMs()));
    run.bFinished = !isRunning();
    if (!run.bFinished) {
        d->process.kill();
        d->process.waitForFinished(30000);
    }
    d->readConsole();
    run.qbaOut = d->qbaOut + d->process.readAllStandardOutput();
    run.qbaErr = d->process.readAllStandardError();
    d->qbaOut.clear();
    if (d->process.exitStatus() == QProcess::NormalExit)
        run.iExitCode = d->process.exitCode();
    else
        run.iSignal = d->process.exitCode();
    if (d->pScratch) {
        const QString qsTrace = d->pScratch->filePath(QStringLiteral("trace"));
        if (QFileInfo::exists(qsTrace))
            run.qslTrace = QString::fromLatin1(readBytes(qsTrace)).split(QLatin1Char('\n'));
        const QString qsPeak = d->pScratch->filePath(QStringLiteral("peak"));
        if (QFileInfo::exists(qsPeak))
            run.iPeakKiB = readBytes(qsPeak).toLongLong();
    }
    if (!d->options.qslStrace.isEmpty() && run.iExitCode != 0 && run.qbaErr.contains("ptrace"))
        run.qsWhyNot = QStringLiteral("strace cannot trace here: ") + QString::fromLocal8Bit(run.qbaErr);
    return run;
}

void TestProcess::kill()
{
    if (isRunning()) {
        d->process.kill();
        d->process.waitForFinished(30000);
    }
}

Run runProgram(const QString &qsProgram, const QString &qsDir, const QStringList &qslArgs, const RunOptions &options)
{
    TestProcess process(qsProgram, options);
    process.start(qsDir, qslArgs);
    return process.finish();
}

QString pythonProgram()
{
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                  : QStringLiteral("python3");
}

bool canDropPrivileges()
{
    return !isRoot() || !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
}

QString failureText(const Run &run)
{
    return QStringLiteral("exit %1, signal %2\nstdout:\n%3\nstderr:\n%4")
        .arg(QString::number(run.iExitCode), QString::number(run.iSignal), QString::fromUtf8(run.qbaOut),
             QString::fromUtf8(run.qbaErr));
}
