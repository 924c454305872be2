// The platform layer on Unix systems (Linux first; other Unix systems where
// a call is Linux-only fall back to POSIX).
#include "KX_Platform.h"
#include "KX_Platform_p.h"
#include "KX_Encoding.h"
#include "KX_NameCodec.h"
#include "KX_SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QTextCodec>
#include <QVector>

#include <atomic>
#include <cerrno>

#include <clocale>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <langinfo.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KX_Platform {

namespace {

static_assert(std::atomic<const char *>::is_always_lock_free, "the signal handler needs a lock-free pointer");

extern "C" void removeCleanupFileAndDie(int iSignal)
{
    // Only async-signal-safe calls from here on.
    const int iSavedErrno = errno;
    detail::removeCleanupPaths([](const char *pszPath) { (void)::unlink(pszPath); },
                               [](const char *pszPath) { (void)::rmdir(pszPath); });
    // The messages that waited: after the clean-up, which a reader that
    // does not read must not hold up.
    detail::writePendingOutput();
    errno = iSavedErrno;
    // The handler was reset on entry and the signal is not blocked
    // (SA_RESETHAND | SA_NODEFER), so this ends the process the signal's way.
    (void)::raise(iSignal);
}

} // namespace

QStringList commandLineArguments(int argc, char **argv)
{
    QStringList qslArguments;
    for (int i = 0; i < argc; ++i)
        qslArguments.append(QString::fromLocal8Bit(argv[i]));
    return qslArguments;
}

void ensureStandardStreams()
{
    for (int iHandle = 0; iHandle <= 2; ++iHandle) {
        if (::fcntl(iHandle, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free number: iHandle itself.
            if (::open("/dev/null", iHandle == 0 ? O_RDONLY : O_WRONLY) != iHandle)
                return;
        }
    }
}

#ifdef Q_OS_LINUX
void startWriteback(QFileDevice &file, qint64 iOffset, qint64 iLength)
{
    const int iHandle = file.handle();
    if (iHandle >= 0)
        (void)sync_file_range(iHandle, iOffset, iLength, SYNC_FILE_RANGE_WRITE);
}
#endif

bool openExistingFile(QFile &file, const QString &qsPath, QIODevice::OpenMode iMode, KX_SystemError *pError)
{
    const int iAccess = (iMode & QIODevice::ReadWrite) == QIODevice::ReadWrite ? O_RDWR
                        : (iMode & QIODevice::WriteOnly)                     ? O_WRONLY
                                                                             : O_RDONLY;
    const int iHandle = ::open(QFile::encodeName(qsPath).constData(), iAccess | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (iHandle < 0) {
        *pError = KX_SystemError::fromErrno(errno);
        return false;
    }
    struct stat status = {};
    const int iStatError = ::fstat(iHandle, &status) != 0 ? errno : 0;
    if (iStatError != 0 || !S_ISREG(status.st_mode)) {
        *pError = KX_SystemError::fromErrno(iStatError != 0 ? iStatError : EINVAL);
        (void)::close(iHandle);
        return false;
    }
    // Only a pipe would have been kept from waiting; a file reads as usual.
    (void)::fcntl(iHandle, F_SETFL, ::fcntl(iHandle, F_GETFL) & ~O_NONBLOCK);
    file.setFileName(qsPath);
    if (!file.open(iHandle, iMode, QFileDevice::AutoCloseHandle)) {
        *pError = KX_SystemError::fromErrno(errno);
        (void)::close(iHandle);
        return false;
    }
    return true;
}

bool syncFile(QFileDevice &file, KX_SystemError *pError)
{
    const int iHandle = file.handle();
#if defined(Q_OS_LINUX)
    if (::fdatasync(iHandle) == 0)
        return true;
#else
    if (::fsync(iHandle) == 0)
        return true;
#endif
    *pError = KX_SystemError::fromErrno(errno);
    return false;
}

bool replaceFile(const QString &qsFrom, const QString &qsTo, KX_SystemError *pError)
{
    if (::rename(QFile::encodeName(qsFrom).constData(), QFile::encodeName(qsTo).constData()) == 0)
        return true;
    *pError = KX_SystemError::fromErrno(errno);
    return false;
}

int openDirectory(const QString &qsDirectory, KX_SystemError *pError)
{
    const int iHandle = ::open(QFile::encodeName(qsDirectory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iHandle < 0)
        *pError = KX_SystemError::fromErrno(errno);
    return iHandle;
}

bool syncDirectory(int iDirectory, KX_SystemError *pError)
{
    bool bSynced = ::fsync(iDirectory) == 0;
    // Some file systems cannot sync a directory and say so; nothing more can
    // be done for the entry there.
    if (!bSynced && (errno == EINVAL || errno == ENOTSUP))
        bSynced = true;
    if (!bSynced)
        *pError = KX_SystemError::fromErrno(errno);
    ::close(iDirectory);
    return bSynced;
}

Qt::CaseSensitivity fileNameCaseSensitivity()
{
#if defined(Q_OS_DARWIN)
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

void adoptSystemLocaleCodec()
{
    (void)::setlocale(LC_ALL, "");
    const QByteArray qbaCodeset(::nl_langinfo(CODESET));
    QTextCodec *pCodec = QTextCodec::codecForName(qbaCodeset);
    // ASCII is what the C locale says; Qt's UTF-8 reads ASCII the same and
    // keeps everything else readable.
    if (pCodec && pCodec->mibEnum() != KX_Encoding::iUtf8Mib && pCodec->mibEnum() != KX_Encoding::iAsciiMib)
        QTextCodec::setCodecForLocale(pCodec);
    QTextCodec *pSystem = systemTextCodec();
    // Qt owns every codec made, and deletes them when the program ends.
    // NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
    if (QTextCodec::codecForLocale() == pSystem)
        QTextCodec::setCodecForLocale(new KX_NameCodec(pSystem));
}
// NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)

QTextCodec *systemTextCodec()
{
    QTextCodec *pCodec = QTextCodec::codecForLocale();
    if (const auto *pNames = dynamic_cast<const KX_NameCodec *>(pCodec))
        return pNames->system();
    return pCodec;
}

void ignoreWriteSignals()
{
    (void)::signal(SIGPIPE, SIG_IGN);
    (void)::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// Holds back every signal while it lives: a stretch in which an entry is
// made and registered for removal as one step.
class SignalsHeld
{
public:
    SignalsHeld()
    {
        sigset_t all;
        sigfillset(&all);
        (void)pthread_sigmask(SIG_BLOCK, &all, &m_previous);
    }
    ~SignalsHeld() { (void)pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t m_previous;
};

} // namespace

bool createNewFile(QFile &file, const QString &qsPath, const QByteArray &qbaCleanupPath, KX_SystemError *pError)
{
    const QByteArray qbaPath = QFile::encodeName(qsPath);
    int iHandle = -1;
    int iOpenErrno = 0;
    {
        // A signal that comes while the file exists but is not registered
        // yet waits until it is, and then removes it.
        const SignalsHeld held;
        // Registered first: a file the handler would not know of is never
        // made.
        if (!addInterruptCleanup(qbaCleanupPath)) {
            *pError = KX_SystemError::fromErrno(ENOBUFS);
            return false;
        }
        // O_EXCL: a link planted at the name counts as taken, and is not followed.
        iHandle = ::open(qbaPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        iOpenErrno = errno;
        if (iHandle < 0)
            removeInterruptCleanup(qbaCleanupPath);
    }
    if (iHandle < 0) {
        *pError = KX_SystemError::fromErrno(iOpenErrno);
        return false;
    }
    file.setFileName(qsPath);
    if (!file.open(iHandle, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        *pError = KX_SystemError::fromErrno(errno);
        (void)::unlink(qbaPath.constData());
        removeInterruptCleanup(qbaCleanupPath);
        (void)::close(iHandle);
        return false;
    }
    return true;
}

bool createPrivateFolder(const QString &qsPath, const QByteArray &qbaCleanupPath, KX_SystemError *pError)
{
    const SignalsHeld held;
    if (!addInterruptCleanup(qbaCleanupPath)) {
        *pError = KX_SystemError::fromErrno(ENOBUFS);
        return false;
    }
    // mkdir never follows a link at the name, and 0700 keeps every other
    // user out of it whatever the umask.
    if (::mkdir(QFile::encodeName(qsPath).constData(), 0700) != 0) {
        *pError = KX_SystemError::fromErrno(errno);
        removeInterruptCleanup(qbaCleanupPath);
        return false;
    }
    return true;
}

int linkCount(const QString &qsPath)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(qsPath).constData(), &info) != 0)
        return 0;
    return int(qMin<nlink_t>(info.st_nlink, 1 << 30));
}

bool keepEntry(const QString &qsFrom, const QString &qsTo, KX_SystemError *pError)
{
    const QByteArray qbaFrom = QFile::encodeName(qsFrom);
    const QByteArray qbaTo = QFile::encodeName(qsTo);
    // link() never follows qsFrom if it is a link, and never replaces qsTo.
    if (::link(qbaFrom.constData(), qbaTo.constData()) == 0)
        return true;
    const int iLinkError = errno;
#ifdef Q_OS_LINUX
    // File systems without hard links say so in several ways.
    if (iLinkError == EPERM || iLinkError == EXDEV || iLinkError == EOPNOTSUPP || iLinkError == EMLINK
        || iLinkError == ENOSYS) {
        if (::renameat2(AT_FDCWD, qbaFrom.constData(), AT_FDCWD, qbaTo.constData(), RENAME_NOREPLACE) == 0)
            return true;
        *pError = KX_SystemError::fromErrno(errno == EINVAL ? iLinkError : errno);
        return false;
    }
#endif
    *pError = KX_SystemError::fromErrno(iLinkError);
    return false;
}

qintptr holdFolder(const QString &qsPath, KX_SystemError *pError)
{
    const int iFolder = ::open(QFile::encodeName(qsPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (iFolder < 0) {
        *pError = KX_SystemError::fromErrno(errno);
        return -1;
    }
    // A lock of the open file, not of the process: another run's attempt
    // fails while this one lives, and the lock goes with the process.
    if (::flock(iFolder, LOCK_EX | LOCK_NB) != 0) {
        *pError = KX_SystemError::fromErrno(errno);
        (void)::close(iFolder);
        return -1;
    }
    return iFolder;
}

void releaseFolder(qintptr iHold)
{
    if (iHold >= 0)
        (void)::close(int(iHold));
}

bool removeFile(const QString &qsPath, KX_SystemError *pError)
{
    if (::unlink(QFile::encodeName(qsPath).constData()) == 0)
        return true;
    *pError = KX_SystemError::fromErrno(errno);
    return false;
}

bool removeFolder(const QString &qsPath, KX_SystemError *pError)
{
    if (::rmdir(QFile::encodeName(qsPath).constData()) == 0)
        return true;
    *pError = KX_SystemError::fromErrno(errno);
    return false;
}

QByteArray libraryFileName(const QString &qsPath)
{
    return QFile::encodeName(qsPath);
}

QByteArray cleanupPath(const QString &qsPath)
{
    return QFile::encodeName(qsPath);
}

qint64 detail::writeSome(int iDescriptor, const char *pData, qint64 iSize)
{
    ssize_t iWritten;
    do
        iWritten = ::write(iDescriptor, pData, size_t(iSize));
    while (iWritten < 0 && errno == EINTR);
    return iWritten;
}

bool isTerminal(int iDescriptor)
{
    return ::isatty(iDescriptor) == 1;
}

void installInterruptCleanup()
{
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
}

QByteArray fileIdentity(const QString &qsPath, bool bFollowLinks)
{
    if (qsPath.isEmpty())
        return QByteArray();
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
}

namespace {

KX_FileState fileState(int iDescriptor)
{
    struct stat status = {};
    if (::fstat(iDescriptor, &status) != 0)
        return KX_FileState();
#if defined(Q_OS_DARWIN)
    const struct timespec modified = status.st_mtimespec;
    const struct timespec changed = status.st_ctimespec;
#else
    const struct timespec modified = status.st_mtim;
    const struct timespec changed = status.st_ctim;
#endif
    KX_FileState state;
    state.bValid = true;
    state.iDevice = quint64(status.st_dev);
    state.iFile = quint64(status.st_ino);
    state.iSize = qint64(status.st_size);
    state.iModified = qint64(modified.tv_sec) * 1000000000 + modified.tv_nsec;
    state.iChanged = qint64(changed.tv_sec) * 1000000000 + changed.tv_nsec;
    return state;
}

} // namespace

KX_FileState openFileState(const QFileDevice &file)
{
    return fileState(file.handle());
}

bool isStandardStreamFile(const QFileDevice &file)
{
    const KX_FileState list = fileState(file.handle());
    for (const int iStream : {STDOUT_FILENO, STDERR_FILENO}) {
        if (list.isSameFile(fileState(iStream)))
            return true;
    }
    return false;
}

Writers openForWriting(const QFileDevice &file)
{
#ifdef F_SETLEASE
    const int iHandle = file.handle();
    if (::fcntl(iHandle, F_SETLEASE, F_RDLCK) == 0) {
        (void)::fcntl(iHandle, F_SETLEASE, F_UNLCK);
        return Writers::NotWritten;
    }
    // EAGAIN: open for writing somewhere; EACCES: not ours to lease; EINVAL:
    // a file system without leases.
    return errno == EAGAIN ? Writers::Written : Writers::Unknown;
#else
    Q_UNUSED(file)
    return Writers::Unknown;
#endif
}

} // namespace KX_Platform

