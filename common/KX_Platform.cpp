#include "KX_Platform.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QTextCodec>
#include <QVarLengthArray>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace KX_Platform {

namespace {

// Read by the signal handler: a plain pointer that is swapped atomically.
std::atomic<const char *> g_pszCleanupPath{nullptr};

#ifdef Q_OS_UNIX
static_assert(std::atomic<const char *>::is_always_lock_free, "the signal handler needs a lock-free pointer");

extern "C" void removeCleanupFileAndDie(int iSignal)
{
    // Only async-signal-safe calls from here on.
    const int iSavedErrno = errno;
    if (const char *pszPath = g_pszCleanupPath.exchange(nullptr))
        (void)::unlink(pszPath);
    errno = iSavedErrno;
    // The handler was reset on entry and the signal is not blocked
    // (SA_RESETHAND | SA_NODEFER), so this ends the process the signal's way.
    (void)::raise(iSignal);
}
#endif

#ifdef Q_OS_WIN
BOOL WINAPI removeCleanupFileOnInterrupt(DWORD /*dwEvent*/)
{
    // Runs on a thread of its own. The file was opened with delete sharing,
    // so it goes as soon as the process has closed it, which ending does.
    if (const char *pszPath = g_pszCleanupPath.exchange(nullptr))
        (void)DeleteFileW(reinterpret_cast<const wchar_t *>(pszPath));
    // Not handled: the default handler ends the process the usual way.
    return FALSE;
}
#endif

QString errorText(int iErrorCode)
{
    return qt_error_string(iErrorCode);
}

#ifdef Q_OS_UNIX
// Qt's locale codec for names: the system's codec where a name decodes and
// encodes back to the same bytes, each other byte as U+DC80 + its value.
class KX_NameCodec : public QTextCodec
{
public:
    explicit KX_NameCodec(QTextCodec *pSystem)
        : m_pSystem(pSystem)
    {
    }
    QTextCodec *system() const { return m_pSystem; }

    QByteArray name() const override { return QByteArrayLiteral("x-codesheet-names"); }
    int mibEnum() const override { return -4700; }

protected:
    QString convertToUnicode(const char *pIn, int iLength, ConverterState *pState) const override;
    QByteArray convertFromUnicode(const QChar *pIn, int iLength, ConverterState *pState) const override;

private:
    static bool isByteChar(QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; }

    QTextCodec *m_pSystem;
};

QString KX_NameCodec::convertToUnicode(const char *pIn, int iLength, ConverterState *pState) const
{
    // A stream decodes as the system does; names come whole.
    if (pState)
        return m_pSystem->toUnicode(pIn, iLength, pState);
    const QString qsText = m_pSystem->toUnicode(pIn, iLength);
    const QByteArray qbaBack = m_pSystem->fromUnicode(qsText);
    if (qbaBack.size() == iLength && memcmp(qbaBack.constData(), pIn, size_t(iLength)) == 0)
        return qsText;
    // Character by character: the shortest run of bytes that decodes and
    // encodes back unchanged, or else the byte on its own.
    QString qsKept;
    for (int i = 0; i < iLength;) {
        int iTaken = 0;
        if (uchar(pIn[i]) < 0x80) {
            qsKept += QLatin1Char(pIn[i]);
            iTaken = 1;
        }
        for (int iTry = 1; iTaken == 0 && iTry <= 4 && i + iTry <= iLength; ++iTry) {
            const QString qsChar = m_pSystem->toUnicode(pIn + i, iTry);
            if (!qsChar.isEmpty() && m_pSystem->fromUnicode(qsChar) == QByteArray::fromRawData(pIn + i, iTry)) {
                qsKept += qsChar;
                iTaken = iTry;
            }
        }
        if (iTaken == 0) {
            qsKept += QChar(ushort(0xDC00 + uchar(pIn[i])));
            iTaken = 1;
        }
        i += iTaken;
    }
    return qsKept;
}

QByteArray KX_NameCodec::convertFromUnicode(const QChar *pIn, int iLength, ConverterState *pState) const
{
    const QChar *const pEnd = pIn + iLength;
    if (pState || std::none_of(pIn, pEnd, isByteChar))
        return m_pSystem->fromUnicode(pIn, iLength, pState);
    QByteArray qbaName;
    while (pIn < pEnd) {
        if (isByteChar(*pIn)) {
            qbaName += char(pIn->unicode() - 0xDC00);
            ++pIn;
            continue;
        }
        const QChar *pRun = std::find_if(pIn, pEnd, isByteChar);
        qbaName += m_pSystem->fromUnicode(pIn, int(pRun - pIn));
        pIn = pRun;
    }
    return qbaName;
}
#endif

#ifdef Q_OS_WIN
const wchar_t *wideText(const QString &qsText)
{
    return reinterpret_cast<const wchar_t *>(qsText.utf16());
}

// The path as Windows itself resolves it: made absolute, trailing dots and
// spaces gone, a device name such as CON or COM1.txt turned into \\.\CON.
QString fullPathName(const QString &qsPath)
{
    const QString qsNative = QDir::toNativeSeparators(qsPath);
    QVarLengthArray<wchar_t, MAX_PATH> buffer(MAX_PATH);
    for (;;) {
        const DWORD dwLength = GetFullPathNameW(wideText(qsNative), DWORD(buffer.size()), buffer.data(), nullptr);
        if (dwLength == 0)
            return QString();
        if (dwLength < DWORD(buffer.size()))
            return QString::fromWCharArray(buffer.data(), int(dwLength));
        buffer.resize(int(dwLength));
    }
}

// Errors of a file that another program holds open for a moment.
bool isHeldByAnotherProgram(DWORD dwError)
{
    return dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_LOCK_VIOLATION || dwError == ERROR_ACCESS_DENIED;
}
#endif

} // namespace

void ensureStandardStreams()
{
#ifdef Q_OS_UNIX
    for (int iHandle = 0; iHandle <= 2; ++iHandle) {
        if (::fcntl(iHandle, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free number: iHandle itself.
            if (::open("/dev/null", iHandle == 0 ? O_RDONLY : O_WRONLY) != iHandle)
                return;
        }
    }
#endif
}

void startWriteback(QFileDevice &file, qint64 iOffset, qint64 iLength)
{
#ifdef Q_OS_LINUX
    const int iHandle = file.handle();
    if (iHandle >= 0)
        (void)sync_file_range(iHandle, iOffset, iLength, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(file)
    Q_UNUSED(iOffset)
    Q_UNUSED(iLength)
#endif
}

bool syncFile(QFileDevice &file, QString *pqsError)
{
    const int iHandle = file.handle();
#if defined(Q_OS_WIN)
    const auto hFile = reinterpret_cast<HANDLE>(_get_osfhandle(iHandle));
    if (hFile != INVALID_HANDLE_VALUE && FlushFileBuffers(hFile))
        return true;
    *pqsError = errorText(int(GetLastError()));
    return false;
#else
#if defined(Q_OS_LINUX)
    if (::fdatasync(iHandle) == 0)
        return true;
#else
    if (::fsync(iHandle) == 0)
        return true;
#endif
    *pqsError = errorText(errno);
    return false;
#endif
}

bool replaceFile(const QString &qsFrom, const QString &qsTo, QString *pqsError)
{
#if defined(Q_OS_WIN)
    // Write-through: the rename is on disk when the call returns.
    const QString qsNativeFrom = QDir::toNativeSeparators(qsFrom);
    const QString qsNativeTo = QDir::toNativeSeparators(qsTo);
    // Indexers, sync clients and virus scanners open a new or changed file
    // for a moment, and the rename fails while they hold it; careful savers
    // try again for a while. About a second in all, waits doubling.
    const DWORD dwPatience = 1000;
    DWORD dwWaited = 0;
    for (DWORD dwWait = 10;; dwWait *= 2) {
        if (MoveFileExW(wideText(qsNativeFrom), wideText(qsNativeTo), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD dwError = GetLastError();
        // A folder at the name is refused the same way, and stays.
        const DWORD dwTarget = GetFileAttributesW(wideText(qsNativeTo));
        const bool bFolder = dwTarget != INVALID_FILE_ATTRIBUTES && (dwTarget & FILE_ATTRIBUTE_DIRECTORY);
        if (!isHeldByAnotherProgram(dwError) || bFolder || dwWaited >= dwPatience) {
            *pqsError = errorText(int(dwError));
            return false;
        }
        const DWORD dwSleep = qMin(dwWait, dwPatience - dwWaited);
        Sleep(dwSleep);
        dwWaited += dwSleep;
    }
#else
    if (::rename(QFile::encodeName(qsFrom).constData(), QFile::encodeName(qsTo).constData()) == 0)
        return true;
    *pqsError = errorText(errno);
    return false;
#endif
}

int openDirectory(const QString &qsDirectory, QString *pqsError)
{
#if defined(Q_OS_WIN)
    // replaceFile() writes the rename through; there is nothing to open.
    Q_UNUSED(qsDirectory)
    Q_UNUSED(pqsError)
    return 0;
#else
    const int iHandle = ::open(QFile::encodeName(qsDirectory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iHandle < 0)
        *pqsError = errorText(errno);
    return iHandle;
#endif
}

bool syncDirectory(int iDirectory, QString *pqsError)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(iDirectory)
    Q_UNUSED(pqsError)
    return true;
#else
    bool bSynced = ::fsync(iDirectory) == 0;
    // Some file systems cannot sync a directory and say so; nothing more can
    // be done for the entry there.
    if (!bSynced && (errno == EINVAL || errno == ENOTSUP))
        bSynced = true;
    if (!bSynced)
        *pqsError = errorText(errno);
    ::close(iDirectory);
    return bSynced;
#endif
}

Qt::CaseSensitivity fileNameCaseSensitivity()
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

void adoptSystemLocaleCodec()
{
#ifdef Q_OS_UNIX
    (void)::setlocale(LC_ALL, "");
    const QByteArray qbaCodeset(::nl_langinfo(CODESET));
    QTextCodec *pCodec = QTextCodec::codecForName(qbaCodeset);
    // ASCII is what the C locale says; Qt's UTF-8 reads ASCII the same and
    // keeps everything else readable.
    if (pCodec && pCodec->mibEnum() != 106 && pCodec->mibEnum() != 3)
        QTextCodec::setCodecForLocale(pCodec);
    QTextCodec *pSystem = systemTextCodec();
    if (QTextCodec::codecForLocale() == pSystem)
        QTextCodec::setCodecForLocale(new KX_NameCodec(pSystem));
#endif
}

QTextCodec *systemTextCodec()
{
    QTextCodec *pCodec = QTextCodec::codecForLocale();
#ifdef Q_OS_UNIX
    if (const auto *pNames = dynamic_cast<const KX_NameCodec *>(pCodec))
        return pNames->system();
#endif
    return pCodec;
}

QString displayName(const QString &qsName)
{
    QString qsShown = qsName;
    for (int i = 0; i < qsShown.size(); ++i) {
        const QChar c = qsShown.at(i);
        if (c.isHighSurrogate() && i + 1 < qsShown.size() && qsShown.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            qsShown[i] = QChar(QChar::ReplacementCharacter);
    }
    return qsShown;
}

void ignoreWriteSignals()
{
#ifdef Q_OS_UNIX
    (void)::signal(SIGPIPE, SIG_IGN);
    (void)::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool createNewFile(QFile &file, const QString &qsPath, QString *pqsError)
{
#ifdef Q_OS_WIN
    const QString qsNative = QDir::toNativeSeparators(qsPath);
    // With delete access held, another program can open the file only if it
    // lets it be renamed and removed: one that does not cannot make the
    // sheet's rename fail, nor keep the file after a failure.
    const HANDLE hFile = CreateFileW(reinterpret_cast<const wchar_t *>(qsNative.utf16()), GENERIC_WRITE | DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        *pqsError = errorText(int(GetLastError()));
        return false;
    }
    const int iHandle = _open_osfhandle(reinterpret_cast<intptr_t>(hFile), _O_WRONLY | _O_BINARY);
    if (iHandle < 0) {
        *pqsError = errorText(int(GetLastError()));
        CloseHandle(hFile);
        (void)DeleteFileW(reinterpret_cast<const wchar_t *>(qsNative.utf16()));
        return false;
    }
    file.setFileName(qsPath);
    if (!file.open(iHandle, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        *pqsError = file.errorString();
        _close(iHandle);
        (void)DeleteFileW(reinterpret_cast<const wchar_t *>(qsNative.utf16()));
        return false;
    }
    return true;
#else
    file.setFileName(qsPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return true;
    *pqsError = file.errorString();
    return false;
#endif
}

QByteArray cleanupPath(const QString &qsPath)
{
#ifdef Q_OS_WIN
    const QString qsNative = QDir::toNativeSeparators(qsPath);
    // UTF-16 with its terminating zero, as DeleteFileW takes it.
    return QByteArray(reinterpret_cast<const char *>(qsNative.utf16()), int((qsNative.size() + 1) * sizeof(char16_t)));
#else
    return QFile::encodeName(qsPath);
#endif
}

bool isConsoleOutput()
{
#ifdef Q_OS_WIN
    DWORD dwMode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &dwMode) != 0;
#else
    return false;
#endif
}

bool writeConsole(const QString &qsText)
{
#ifdef Q_OS_WIN
    const HANDLE hOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    const wchar_t *pwszText = reinterpret_cast<const wchar_t *>(qsText.utf16());
    for (int iDone = 0; iDone < qsText.size();) {
        DWORD dwWritten = 0;
        // The console takes a limited amount at a time.
        const DWORD dwChunk = DWORD(qMin(qsText.size() - iDone, 8192));
        if (!WriteConsoleW(hOutput, pwszText + iDone, dwChunk, &dwWritten, nullptr) || dwWritten == 0)
            return false;
        iDone += int(dwWritten);
    }
    return true;
#else
    Q_UNUSED(qsText)
    return false;
#endif
}

void installInterruptCleanup()
{
#ifdef Q_OS_WIN
    (void)SetConsoleCtrlHandler(removeCleanupFileOnInterrupt, TRUE);
#endif
#ifdef Q_OS_UNIX
    struct sigaction action = {};
    action.sa_handler = removeCleanupFileAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    // Every signal whose default action ends the process, but those that
    // cannot be caught and the two that are write errors here.
    QVector<int> qvSignals = {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
                              SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS};
#ifdef SIGPOLL
    qvSignals.append(SIGPOLL);
#endif
#ifdef SIGSTKFLT
    qvSignals.append(SIGSTKFLT);
#endif
#ifdef SIGPWR
    qvSignals.append(SIGPWR);
#endif
#ifdef SIGRTMIN
    for (int iSignal = SIGRTMIN; iSignal <= SIGRTMAX; ++iSignal)
        qvSignals.append(iSignal);
#endif
    // Faults keep a handler someone installed before us, such as a
    // sanitizer's report.
    const QVector<int> qvFaults = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};
    for (const int iSignal : qAsConst(qvSignals)) {
        // An interrupt that the caller chose to ignore stays ignored.
        struct sigaction previous = {};
        if (::sigaction(iSignal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        if (qvFaults.contains(iSignal) && ((previous.sa_flags & SA_SIGINFO) || previous.sa_handler != SIG_DFL))
            continue;
        (void)::sigaction(iSignal, &action, nullptr);
    }
#endif
}

void setInterruptCleanupFile(const QByteArray &qbaCleanupPath)
{
    g_pszCleanupPath.store(qbaCleanupPath.isEmpty() ? nullptr : qbaCleanupPath.constData());
}

QByteArray fileIdentity(const QString &qsPath, bool bFollowLinks)
{
    if (qsPath.isEmpty())
        return QByteArray();
#ifdef Q_OS_WIN
    // Opened for its attributes only, which no other program's sharing mode
    // refuses; a device is never opened at all.
    if (isDevicePath(qsPath))
        return QByteArray();
    const QString qsNative = QDir::toNativeSeparators(qsPath);
    const HANDLE hFile = CreateFileW(wideText(qsNative), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | (bFollowLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                                     nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return QByteArray();
    QByteArray qbaIdentity;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileType(hFile) == FILE_TYPE_DISK && GetFileInformationByHandle(hFile, &info)) {
        qbaIdentity = QByteArray::number(quint32(info.dwVolumeSerialNumber), 16) + ':'
            + QByteArray::number((quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow, 16);
        if (info.nNumberOfLinks > 1) {
            // The name Windows reached the file through: long, in its own
            // case, without trailing dots or spaces.
            QVarLengthArray<wchar_t, MAX_PATH> buffer(MAX_PATH);
            DWORD dwLength = GetFinalPathNameByHandleW(hFile, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED);
            if (dwLength >= DWORD(buffer.size())) {
                buffer.resize(int(dwLength) + 1);
                dwLength = GetFinalPathNameByHandleW(hFile, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED);
            }
            const QString qsName = dwLength > 0 && dwLength < DWORD(buffer.size())
                ? QString::fromWCharArray(buffer.data(), int(dwLength))
                : fullPathName(qsPath);
            qbaIdentity += ':' + qsName.toCaseFolded().toUtf8();
        }
    }
    CloseHandle(hFile);
    return qbaIdentity;
#else
    // Not opened: a FIFO would block, and a link is looked at, not through.
    const QByteArray qbaPath = QFile::encodeName(qsPath);
    struct stat status = {};
    if ((bFollowLinks ? ::stat(qbaPath.constData(), &status) : ::lstat(qbaPath.constData(), &status)) != 0)
        return QByteArray();
    QByteArray qbaIdentity = QByteArray::number(quint64(status.st_dev), 16) + ':'
        + QByteArray::number(quint64(status.st_ino), 16);
    if (status.st_nlink > 1) {
        // Another hard link is another entry: the entry's folder resolved,
        // its own name as it is.
        const QFileInfo info(qsPath);
        QString qsEntry = bFollowLinks ? info.canonicalFilePath() : QString();
        if (qsEntry.isEmpty()) {
            const QString qsFolder = QFileInfo(info.absolutePath()).canonicalFilePath();
            qsEntry = QDir(qsFolder.isEmpty() ? info.absolutePath() : qsFolder).filePath(info.fileName());
        }
        if (fileNameCaseSensitivity() == Qt::CaseInsensitive)
            qsEntry = qsEntry.toCaseFolded();
        qbaIdentity += ':' + QFile::encodeName(qsEntry);
    }
    return qbaIdentity;
#endif
}

bool isDevicePath(const QString &qsPath)
{
#ifdef Q_OS_WIN
    if (qsPath.isEmpty())
        return false;
    const QString qsFull = fullPathName(qsPath);
    const bool bDeviceSpace = qsFull.startsWith(QLatin1String("\\\\.\\"));
    if (!bDeviceSpace && !qsFull.startsWith(QLatin1String("\\\\?\\")))
        return false;
    // Drives, volumes and shares are disks in either namespace.
    const QString qsRest = qsFull.mid(4);
    if (qsRest.size() >= 2 && qsRest.at(0).isLetter() && qsRest.at(1) == QLatin1Char(':'))
        return false;
    if (qsRest.startsWith(QLatin1String("Volume{"), Qt::CaseInsensitive))
        return false;
    return bDeviceSpace || !qsRest.startsWith(QLatin1String("UNC\\"), Qt::CaseInsensitive);
#else
    Q_UNUSED(qsPath)
    return false;
#endif
}

bool isDiskFile(const QFileDevice &file)
{
#ifdef Q_OS_WIN
    const auto hFile = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    return hFile != INVALID_HANDLE_VALUE && GetFileType(hFile) == FILE_TYPE_DISK;
#else
    Q_UNUSED(file)
    return true;
#endif
}

void copyFileAttributes(const QString &qsFrom, const QString &qsTo)
{
#ifdef Q_OS_WIN
    // Read-only is not among them: such a sheet is not replaced at all.
    const DWORD dwKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const QString qsNativeFrom = QDir::toNativeSeparators(qsFrom);
    const QString qsNativeTo = QDir::toNativeSeparators(qsTo);
    const DWORD dwFrom = GetFileAttributesW(wideText(qsNativeFrom));
    const DWORD dwTo = GetFileAttributesW(wideText(qsNativeTo));
    if (dwFrom == INVALID_FILE_ATTRIBUTES || dwTo == INVALID_FILE_ATTRIBUTES || !(dwFrom & dwKept))
        return;
    (void)SetFileAttributesW(wideText(qsNativeTo), (dwTo & ~DWORD(FILE_ATTRIBUTE_NORMAL)) | (dwFrom & dwKept));
#else
    Q_UNUSED(qsFrom)
    Q_UNUSED(qsTo)
#endif
}

} // namespace KX_Platform
