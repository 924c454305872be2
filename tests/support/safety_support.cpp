#include "safety_support.h"

#include <QFile>
#include <QTextCodec>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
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

bool startOnBigList(TestProcess &process, const QString &qsDir, int iEntries)
{
    return process.start(qsDir, {QStringLiteral("big.txt")})
        && process.waitUntil([&] { return folderEntries(qsDir).size() == iEntries; }) && process.isRunning();
}

Run traceTool(const QString &qsDir, const QString &qsCalls, const QString &qsList, RunOptions options)
{
    options.qslStrace = QStringList{QStringLiteral("-y"), QStringLiteral("-e"), QStringLiteral("trace=") + qsCalls};
    return runTool(qsDir, {qsList}, options);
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
