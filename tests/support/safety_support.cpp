#include "safety_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextCodec>
#include <QThread>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QByteArray manyWarnings(int iCount)
{
    QByteArray qbaList = "AB\n";
    for (int i = 0; i < iCount; ++i)
        qbaList += "1\n";
    return qbaList;
}

QByteArray rowsThenWarnings()
{
    return "AB\n" + QByteArray("CD\n").repeated(300000) + QByteArray("1\n").repeated(200000);
}

SilentConsole::SilentConsole()
{
    const QByteArray qbaPath = QFile::encodeName(path());
    if (m_dir.isValid() && mkfifo(qbaPath.constData(), 0600) == 0)
        m_iReader = ::open(qbaPath.constData(), O_RDONLY | O_NONBLOCK);
}

SilentConsole::~SilentConsole()
{
    if (m_iReader >= 0)
        ::close(m_iReader);
}

bool SilentConsole::drainUntilFinished(QProcess &process)
{
    char acBuffer[1 << 16];
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        if (::read(m_iReader, acBuffer, sizeof acBuffer) > 0)
            continue;
        if (process.waitForFinished(10))
            return true;
    }
    return false;
}

bool startBlockedTool(QProcess &process, const QString &qsDir, const SilentConsole &console, const QString &qsShellPrefix)
{
    prepareTool(process, qsDir);
    process.setStandardOutputFile(console.path());
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), qsShellPrefix + QStringLiteral("exec \"$0\" big.txt"),
                                              QStringLiteral(CODESHEET_EXE)});
    if (!process.waitForStarted(30000))
        return false;
    const auto hasUnfinishedSheet = [&qsDir] {
        return !QDir(qsDir).entryList({QStringLiteral("KX_big.txt.*")}, QDir::Files | QDir::Hidden).isEmpty();
    };
    QElapsedTimer timer;
    timer.start();
    while (!hasUnfinishedSheet() && timer.elapsed() < 30000)
        QThread::msleep(10);
    return hasUnfinishedSheet() && process.state() == QProcess::Running;
}

void prepareTracedTool(QProcess &process, const QString &qsDir)
{
    prepareTool(process, qsDir);
    QProcessEnvironment env = process.processEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    process.setProcessEnvironment(env);
}

QStringList traceTool(const QString &qsDir, const QString &qsCalls, const QString &qsList, QString *pqsWhyNot)
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) {
        *pqsWhyNot = QStringLiteral("strace shows the system calls");
        return {};
    }
    QProcess process;
    prepareTracedTool(process, qsDir);
    process.start(QStringLiteral("strace"), {QStringLiteral("-y"), QStringLiteral("-e"), QStringLiteral("trace=") + qsCalls,
                                             QStringLiteral("-o"), QStringLiteral("trace"), QStringLiteral(CODESHEET_EXE),
                                             qsList});
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        *pqsWhyNot = QStringLiteral("strace cannot trace here: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return {};
    }
    return QString::fromLatin1(readBytes(QDir(qsDir).filePath(QStringLiteral("trace")))).split(QLatin1Char('\n'));
}

QByteArray gbk(const QByteArray &qbaUtf8)
{
    return QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8(qbaUtf8));
}

QByteArray readByName(const QByteArray &qbaPath)
{
    QByteArray qbaData(1 << 16, '\0');
    const int iHandle = ::open(qbaPath.constData(), O_RDONLY);
    const ssize_t iRead = iHandle >= 0 ? ::read(iHandle, qbaData.data(), size_t(qbaData.size())) : -1;
    if (iHandle >= 0)
        ::close(iHandle);
    return iRead < 0 ? QByteArray() : qbaData.left(int(iRead));
}

QByteArrayList takeEntries(const QByteArray &qbaDir)
{
    QByteArrayList qbalNames;
    if (DIR *pDir = ::opendir(qbaDir.constData())) {
        while (const dirent *pEntry = ::readdir(pDir)) {
            const QByteArray qbaName(pEntry->d_name);
            if (qbaName != "." && qbaName != "..")
                qbalNames.append(qbaName);
        }
        ::closedir(pDir);
    }
    for (const QByteArray &qbaName : qAsConst(qbalNames))
        ::unlink((qbaDir + qbaName).constData());
    std::sort(qbalNames.begin(), qbalNames.end());
    return qbalNames;
}
