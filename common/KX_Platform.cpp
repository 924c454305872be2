// The platform layer's parts that every system shares.
#include "KX_Platform.h"
#include "KX_Platform_p.h"
#include "KX_STRING.h"

#include <QDir>
#include <QFileDevice>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace KX_Platform {

namespace detail {

// Where the argument's last component starts: after its last separator, or
// after a drive such as "C:".
int lastComponentAt(const QString &qsArgument)
{
    int iAt = qsArgument.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    iAt = qMax(iAt, qsArgument.lastIndexOf(QLatin1Char('\\')));
    if (iAt < 0 && qsArgument.size() >= 2 && qsArgument.at(1) == QLatin1Char(':'))
        iAt = 1;
#endif
    return iAt + 1;
}

} // namespace detail

QString displayName(const QString &qsName)
{
    QString qsShown = qsName;
    KX_STRING::replaceLoneSurrogates(qsShown);
    return qsShown;
}

namespace {

// The output buffer. The handlers read it while the main thread may be
// writing it: its sizes are atomic, and a message counts once it is whole.
const int iOutputCapacity = 1 << 16;
char g_acOutput[iOutputCapacity];
std::atomic<int> g_iOutputSize{0};
std::atomic<int> g_iOutputWritten{0};
std::atomic<int> g_iOutputDescriptor{-1};
bool g_bOutputBuffered = false;

} // namespace

void setOutput(int iDescriptor)
{
    flushOutput();
    g_iOutputDescriptor.store(iDescriptor);
    g_bOutputBuffered = iDescriptor >= 0 && !isTerminal(iDescriptor);
}

bool writeOutput(const char *pData, qint64 iSize)
{
    if (!g_bOutputBuffered)
        return writeAll(g_iOutputDescriptor.load(), pData, iSize);
    const int iSize0 = g_iOutputSize.load();
    if (iSize0 + iSize > iOutputCapacity) {
        flushOutput();
        if (iSize > iOutputCapacity)
            return writeAll(g_iOutputDescriptor.load(), pData, iSize);
    }
    const int iHave = g_iOutputSize.load();
    memcpy(g_acOutput + iHave, pData, size_t(iSize));
    g_iOutputSize.store(iHave + int(iSize));
    return true;
}

void flushOutput()
{
    detail::writePendingOutput();
    // The size first: a handler in between finds nothing left to write.
    g_iOutputSize.store(0);
    g_iOutputWritten.store(0);
}

void detail::writePendingOutput()
{
    const int iDescriptor = g_iOutputDescriptor.load();
    const int iSize = g_iOutputSize.load();
    for (int iWritten = g_iOutputWritten.load(); iDescriptor >= 0 && iWritten < iSize;) {
        const qint64 iDone = detail::writeSome(iDescriptor, g_acOutput + iWritten, iSize - iWritten);
        // A reader that has gone away takes nothing: the rest is dropped,
        // as a message written at once would be.
        if (iDone <= 0)
            break;
        iWritten += int(iDone);
        // Noted as it goes: an interrupt during a flush writes only the rest.
        g_iOutputWritten.store(iWritten);
    }
}

bool writeAll(int iDescriptor, const char *pData, qint64 iSize)
{
    if (iDescriptor < 0)
        return false;
    while (iSize > 0) {
        const qint64 iWritten = detail::writeSome(iDescriptor, pData, iSize);
        if (iWritten <= 0)
            return false;
        pData += iWritten;
        iSize -= iWritten;
    }
    return true;
}

qint64 writeFile(QFileDevice &file, const char *pData, qint64 iSize, KX_SystemError *pError)
{
    qint64 iWritten = 0;
    while (iWritten < iSize) {
        const qint64 iDone = detail::writeSome(file.handle(), pData + iWritten, iSize - iWritten);
        if (iDone > 0) {
            iWritten += iDone;
            continue;
        }
        if (iWritten > 0)
            break;
        // A write that moves nothing and reports nothing would loop forever.
        *pError = KX_SystemError::fromErrno(iDone < 0 ? errno : ENOSPC);
        return -1;
    }
    return iWritten;
}

QuietStandardError::QuietStandardError()
{
    std::fflush(stderr);
#ifdef Q_OS_WIN
    const int iNull = _open("NUL", _O_WRONLY);
    m_iSaved = iNull >= 0 ? _dup(2) : -1;
    if (m_iSaved >= 0 && _dup2(iNull, 2) != 0) {
        _close(m_iSaved);
        m_iSaved = -1;
    }
    if (iNull >= 0)
        _close(iNull);
#else
    const int iNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    m_iSaved = iNull >= 0 ? ::fcntl(2, F_DUPFD_CLOEXEC, 3) : -1;
    if (m_iSaved >= 0 && ::dup2(iNull, 2) < 0) {
        ::close(m_iSaved);
        m_iSaved = -1;
    }
    if (iNull >= 0)
        ::close(iNull);
#endif
}

QuietStandardError::~QuietStandardError()
{
    std::fflush(stderr);
    if (m_iSaved < 0)
        return;
#ifdef Q_OS_WIN
    (void)_dup2(m_iSaved, 2);
    _close(m_iSaved);
#else
    (void)::dup2(m_iSaved, 2);
    ::close(m_iSaved);
#endif
}

bool removeLeftoverFolder(const QString &qsPath, const QStringList &qslFiles)
{
    // Only what this program puts there: a folder that holds anything else
    // is not one of its own, or not only. Listed before it is held: on
    // Windows the hold keeps others from opening the folder for removal,
    // and Windows lists a folder through such an open. What comes in
    // meanwhile is not removed, and keeps the folder.
    const QDir folder(qsPath);
    const QStringList qslEntries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    KX_SystemError error;
    const qintptr iHold = holdFolder(qsPath, &error);
    if (iHold < 0)
        return false;
    bool bOwn = true;
    for (const QString &qsEntry : qslEntries)
        bOwn = bOwn && qslFiles.contains(qsEntry);
    if (bOwn) {
        for (const QString &qsEntry : qslEntries)
            bOwn = removeFile(folder.filePath(qsEntry), &error) && bOwn;
    }
    releaseFolder(iHold);
    return bOwn && removeFolder(qsPath, &error);
}

bool addInterruptCleanup(const QByteArray &qbaCleanupPath)
{
    for (std::atomic<const char *> &path : detail::g_apszCleanupPaths) {
        const char *pszFree = nullptr;
        if (path.compare_exchange_strong(pszFree, qbaCleanupPath.constData()))
            return true;
    }
    return false;
}

void removeInterruptCleanup(const QByteArray &qbaCleanupPath)
{
    if (qbaCleanupPath.isEmpty())
        return;
    for (std::atomic<const char *> &path : detail::g_apszCleanupPaths) {
        const char *pszRegistered = qbaCleanupPath.constData();
        (void)path.compare_exchange_strong(pszRegistered, nullptr);
    }
}

bool isOwnConsole(int iConsoleProcesses, bool bInputIsConsole, bool bOutputIsConsole)
{
    // A shell shares its console with the programs it starts; a console
    // that holds this process alone was made for it.
    return iConsoleProcesses == 1 && bInputIsConsole && bOutputIsConsole;
}

#ifndef Q_OS_WIN
QStringList detail::matchingFiles(const QString &qsFolder, const QString &qsPattern)
{
    // '*' and '?' as wildcards, case aside; '[' is a character of names like
    // any other, so it stands for itself.
    QString qsWildcard = qsPattern;
    qsWildcard.replace(QLatin1String("["), QLatin1String("[[]"));
    const QRegularExpression regex(QRegularExpression::wildcardToRegularExpression(qsWildcard),
                                   QRegularExpression::CaseInsensitiveOption);
    QStringList qslNames =
        QDir(qsFolder.isEmpty() ? QStringLiteral(".") : qsFolder).entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    qslNames.erase(std::remove_if(qslNames.begin(), qslNames.end(),
                                  [&regex](const QString &qsName) { return !regex.match(qsName).hasMatch(); }),
                   qslNames.end());
    return qslNames;
}
#endif

QStringList expandWildcard(const QString &qsArgument, const QStringList &qslReservedPrefixes)
{
    const int iNameAt = detail::lastComponentAt(qsArgument);
    const QString qsPattern = qsArgument.mid(iNameAt);
    if (!qsPattern.contains(QLatin1Char('*')) && !qsPattern.contains(QLatin1Char('?')))
        return {qsArgument};
    const QString qsFolder = qsArgument.left(iNameAt);

    // A name with a reserved prefix is matched only by a pattern with the
    // same prefix.
    const auto reservedPrefix = [&qslReservedPrefixes](const QString &qsName) {
        for (const QString &qsPrefix : qslReservedPrefixes) {
            if (qsName.startsWith(qsPrefix, Qt::CaseInsensitive))
                return qsPrefix;
        }
        return QString();
    };
    const QString qsPatternPrefix = reservedPrefix(qsPattern);
    const QStringList qslMatches = detail::matchingFiles(qsFolder, qsPattern);
    QStringList qslNames;
    for (const QString &qsName : qslMatches) {
        const QString qsPrefix = reservedPrefix(qsName);
        if (!qsPrefix.isEmpty() && qsPrefix.compare(qsPatternPrefix, Qt::CaseInsensitive) != 0)
            continue;
        qslNames.append(qsName);
    }
    if (qslNames.isEmpty())
        return {qsArgument};

    // In the order an NTFS folder lists its names, which is the order the
    // C runtime's own expansion hands on: by name in upper case.
    std::sort(qslNames.begin(), qslNames.end(), [](const QString &qsLeft, const QString &qsRight) {
        const int iOrder = QString::compare(qsLeft.toUpper(), qsRight.toUpper());
        return iOrder != 0 ? iOrder < 0 : qsLeft < qsRight;
    });
    for (QString &qsName : qslNames)
        qsName.prepend(qsFolder);
    return qslNames;
}

} // namespace KX_Platform
