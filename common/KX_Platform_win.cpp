// The platform layer on Windows.
#include "KX_Platform.h"
#include "KX_Platform_p.h"
#include "KX_Encoding.h"
#include "KX_STRING.h"
#include "KX_SystemError.h"

#include <QCoreApplication>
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
#include <memory>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace KX_Platform {

namespace {

// Held while a new file is created and registered, and by the interrupt
// handler: an interrupt in between waits until the file is registered.
SRWLOCK g_createLock = SRWLOCK_INIT;

// Removes a registered file. A sheet was opened with delete sharing, so it
// goes as soon as the process has closed it, which ending does; a workbook
// is held without it while its library writes it, for a few seconds at most,
// and is removed once the library lets go (or has been renamed into place
// by then, which leaves nothing to remove).
void removeFileWhenFree(const char *pszPath)
{
    const wchar_t *pwszPath = reinterpret_cast<const wchar_t *>(pszPath);
    for (int iTry = 0; iTry < 1000; ++iTry) {
        if (DeleteFileW(pwszPath) || GetLastError() != ERROR_SHARING_VIOLATION)
            return;
        Sleep(10);
    }
}

// The folder holdFolder() keeps open, which the handler lets go of before it
// removes the folder: the handle lets no one open it for removal, this
// process included.
std::atomic<HANDLE> g_hHeldFolder{INVALID_HANDLE_VALUE};

BOOL WINAPI removeCleanupFileOnInterrupt(DWORD /*dwEvent*/)
{
    // Runs on a thread of its own, while the main thread goes on.
    AcquireSRWLockExclusive(&g_createLock);
    const HANDLE hHeld = g_hHeldFolder.exchange(INVALID_HANDLE_VALUE);
    if (hHeld != INVALID_HANDLE_VALUE)
        CloseHandle(hHeld);
    detail::removeCleanupPaths(removeFileWhenFree, [](const char *pszPath) {
        (void)RemoveDirectoryW(reinterpret_cast<const wchar_t *>(pszPath));
    });
    ReleaseSRWLockExclusive(&g_createLock);
    detail::writePendingOutput();
    // Not handled: the default handler ends the process the usual way.
    return FALSE;
}

const wchar_t *wideText(const QString &qsText)
{
    return reinterpret_cast<const wchar_t *>(qsText.utf16());
}

HANDLE osHandle(const QFileDevice &file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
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

// What Windows gives for a single byte that its code page has no character
// for: a private-use stand-in (KX_STRING::isStandIn), or in the Windows-125x
// code pages the C1 control of the byte's own number (1252's 81, 8D, 8F, 90
// and 9D), which no ANSI code page has as a character of its own.
bool isNoCharacter(QChar c)
{
    return KX_STRING::isStandIn(c) || (c.unicode() >= 0x80 && c.unicode() <= 0x9F);
}

bool hasNoCharacter(const QChar *pText, int iLength)
{
    return std::any_of(pText, pText + iLength, isNoCharacter);
}

// Errors of a file that another program holds open for a moment.
bool isHeldByAnotherProgram(DWORD dwError)
{
    return dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_LOCK_VIOLATION || dwError == ERROR_ACCESS_DENIED;
}

// Indexers, sync clients and virus scanners open a new or changed file for a
// moment, and renaming or removing it fails while they hold it; careful
// savers try again for a while. About a second in all, waits doubling, as
// long as bRetry(error) says the failure is such a moment's.
template <typename Attempt, typename Retry>
bool tryWhileHeld(Attempt bAttempt, Retry bRetry, KX_SystemError *pError)
{
    const DWORD dwPatience = 1000;
    DWORD dwWaited = 0;
    for (DWORD dwWait = 10;; dwWait *= 2) {
        if (bAttempt())
            return true;
        const DWORD dwError = GetLastError();
        if (!bRetry(dwError) || dwWaited >= dwPatience) {
            *pError = KX_SystemError::fromWindows(dwError);
            return false;
        }
        // What was said so far is out before the program waits.
        if (dwWaited == 0)
            flushOutput();
        const DWORD dwSleep = qMin(dwWait, dwPatience - dwWaited);
        Sleep(dwSleep);
        dwWaited += dwSleep;
    }
}

} // namespace

QStringList commandLineArguments(int argc, char **argv)
{
    // arguments() leaves out Qt's debugger option just as argc and argv do.
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    return QCoreApplication::arguments();
}

bool openExistingFile(QFile &file, const QString &qsPath, QIODevice::OpenMode iMode, KX_SystemError *pError)
{
    const bool bRead = iMode & QIODevice::ReadOnly;
    const bool bWrite = iMode & QIODevice::WriteOnly;
    // Only reading, it lets the file be renamed or removed meanwhile, as
    // Unix does.
    const HANDLE hFile = CreateFileW(wideText(QDir::toNativeSeparators(qsPath)),
                                     (bWrite ? GENERIC_WRITE : 0) | (bRead ? GENERIC_READ : 0),
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | (bWrite ? 0 : FILE_SHARE_DELETE), nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        *pError = KX_SystemError::fromWindows(GetLastError());
        return false;
    }
    const int iHandle = _open_osfhandle(reinterpret_cast<intptr_t>(hFile),
                                           (bRead && bWrite ? _O_RDWR : bWrite ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    if (iHandle < 0) {
        *pError = KX_SystemError::fromErrno(errno);
        CloseHandle(hFile);
        return false;
    }
    file.setFileName(qsPath);
    if (!file.open(iHandle, iMode, QFileDevice::AutoCloseHandle)) {
        *pError = KX_SystemError::fromErrno(errno);
        _close(iHandle);
        return false;
    }
    return true;
}

bool syncFile(QFileDevice &file, KX_SystemError *pError)
{
    const HANDLE hFile = osHandle(file);
    if (hFile != INVALID_HANDLE_VALUE && FlushFileBuffers(hFile))
        return true;
    *pError = KX_SystemError::fromWindows(GetLastError());
    return false;
}

bool replaceFile(const QString &qsFrom, const QString &qsTo, KX_SystemError *pError)
{
    // Write-through: the rename is on disk when the call returns.
    const QString qsNativeFrom = QDir::toNativeSeparators(qsFrom);
    const QString qsNativeTo = QDir::toNativeSeparators(qsTo);
    return tryWhileHeld(
        [&] {
            return MoveFileExW(wideText(qsNativeFrom), wideText(qsNativeTo),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                != 0;
        },
        [&](DWORD dwError) {
            // A folder at the name is refused the same way, and stays.
            const DWORD dwTarget = GetFileAttributesW(wideText(qsNativeTo));
            const bool bFolder = dwTarget != INVALID_FILE_ATTRIBUTES && (dwTarget & FILE_ATTRIBUTE_DIRECTORY);
            return isHeldByAnotherProgram(dwError) && !bFolder;
        },
        pError);
}

Qt::CaseSensitivity fileNameCaseSensitivity()
{
    return Qt::CaseInsensitive;
}

namespace {

// The ANSI code page, read exactly: a byte that is no character of it
// becomes one U+FFFD and takes nothing with it. Qt's local codec reads a bad
// lead byte and the byte after it as one character and drops both, a line
// feed among them. Text is written as the system's codec writes it.
class KX_AnsiCodec : public QTextCodec
{
public:
    KX_AnsiCodec(QTextCodec *pSystem, UINT uCodePage);

    QByteArray name() const override { return QByteArrayLiteral("x-codesheet-ansi"); }
    int mibEnum() const override { return -4701; }

protected:
    QString convertToUnicode(const char *pIn, int iLength, ConverterState *pState) const override;
    QByteArray convertFromUnicode(const QChar *pIn, int iLength, ConverterState *pState) const override
    {
        return m_pSystem->fromUnicode(pIn, iLength, pState);
    }

private:
    // Appends the decoded bytes to qsOut at iOut; false, with nothing
    // appended, where they are not all characters.
    bool decode(const char *pBegin, const char *pEnd, QString &qsOut, int &iOut) const;
    // The same for one character of one or two bytes, asking Windows only
    // the first time those bytes come.
    bool decodeCharacter(const char *pChar, int iLength, QString &qsOut, int &iOut) const;

    QTextCodec *m_pSystem;
    UINT m_uCodePage;
    bool m_abLead[256] = {};
    // What Windows made of each single byte and pair asked about: 0 not
    // asked yet, iNoCharacter, iAskAgain where it gave more than one unit,
    // otherwise iUnit plus the unit. The program decodes on one thread.
    static const quint32 iNoCharacter = 1;
    static const quint32 iAskAgain = 2;
    static const quint32 iUnit = 0x10000;
    mutable std::unique_ptr<quint32[]> m_piSingles;
    mutable std::unique_ptr<std::unique_ptr<quint32[]>[]> m_ppiPairs;
};

KX_AnsiCodec::KX_AnsiCodec(QTextCodec *pSystem, UINT uCodePage)
    : m_pSystem(pSystem)
    , m_uCodePage(uCodePage)
{
    // The lead bytes once, as ranges, rather than a call for every byte.
    CPINFO info = {};
    if (GetCPInfo(uCodePage, &info)) {
        for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
            for (int c = info.LeadByte[i]; c <= info.LeadByte[i + 1]; ++c)
                m_abLead[c] = true;
        }
    }
}

bool KX_AnsiCodec::decode(const char *pBegin, const char *pEnd, QString &qsOut, int &iOut) const
{
    const int iSize = int(pEnd - pBegin);
    for (;;) {
        auto *pOut = reinterpret_cast<wchar_t *>(qsOut.data()) + iOut;
        const int iRoom = qsOut.size() - iOut;
        const int iDone = MultiByteToWideChar(m_uCodePage, MB_ERR_INVALID_CHARS, pBegin, iSize, pOut, iRoom);
        if (iDone > 0) {
            iOut += iDone;
            return true;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return false;
        qsOut.resize(qsOut.size() + iSize * 2 + 16);
    }
}

bool KX_AnsiCodec::decodeCharacter(const char *pChar, int iLength, QString &qsOut, int &iOut) const
{
    const uchar cFirst = uchar(pChar[0]);
    quint32 *piKnown;
    if (iLength == 1) {
        if (!m_piSingles)
            m_piSingles.reset(new quint32[256]());
        piKnown = &m_piSingles[cFirst];
    } else {
        if (!m_ppiPairs)
            m_ppiPairs.reset(new std::unique_ptr<quint32[]>[256]);
        std::unique_ptr<quint32[]> &piRow = m_ppiPairs[cFirst];
        if (!piRow)
            piRow.reset(new quint32[256]());
        piKnown = &piRow[uchar(pChar[1])];
    }
    if (*piKnown == 0) {
        QString qsOne(4, Qt::Uninitialized);
        int iOne = 0;
        if (!decode(pChar, pChar + iLength, qsOne, iOne))
            *piKnown = iNoCharacter;
        else
            *piKnown = iOne == 1 ? iUnit + qsOne.at(0).unicode() : iAskAgain;
    }
    if (*piKnown == iNoCharacter)
        return false;
    if (*piKnown == iAskAgain)
        return decode(pChar, pChar + iLength, qsOut, iOut);
    if (iOut == qsOut.size())
        qsOut.resize(qsOut.size() + 16);
    qsOut[iOut++] = QChar(ushort(*piKnown - iUnit));
    return true;
}

QString KX_AnsiCodec::convertToUnicode(const char *pIn, int iLength, ConverterState *pState) const
{
    const QChar cInvalid = pState && (pState->flags & ConvertInvalidToNull) ? QChar(QChar::Null)
                                                                           : QChar(QChar::ReplacementCharacter);
    // A lead byte that the last piece of a stream ended with.
    QByteArray qbaJoined;
    if (pState && pState->remainingChars > 0) {
        qbaJoined.reserve(iLength + 1);
        qbaJoined.append(char(pState->state_data[0])).append(pIn, iLength);
        pIn = qbaJoined.constData();
        iLength = qbaJoined.size();
        pState->remainingChars = 0;
    }
    // One character at most for each byte, in every ANSI code page.
    QString qsText(iLength, Qt::Uninitialized);
    int iOut = 0;
    int i = 0;
    while (i < iLength) {
        // Whole characters as the lead bytes cut them, in one call where
        // they all decode: the common case.
        const int iLimit = i + qMin(iLength - i, 1 << 16);
        int iCut = i;
        while (iCut < iLimit)
            iCut += m_abLead[uchar(pIn[iCut])] ? 2 : 1;
        if (iCut > iLength)
            iCut -= 2;
        const int iOutBefore = iOut;
        if (iCut > i && decode(pIn + i, pIn + iCut, qsText, iOut)) {
            // A stand-in may be a single byte's that is no character.
            if (!hasNoCharacter(qsText.constData() + iOutBefore, iOut - iOutBefore)) {
                i = iCut;
                continue;
            }
            iOut = iOutBefore;
        }
        // Character by character where one of them does not: a lead byte
        // whose pair is no character is one invalid byte, and the byte after
        // it is read again on its own.
        do {
            const bool bLead = m_abLead[uchar(pIn[i])];
            if (bLead && i + 1 == iLength && pState) {
                pState->state_data[0] = uchar(pIn[i]);
                pState->remainingChars = 1;
                ++i;
                break;
            }
            const int iChar = bLead && i + 1 < iLength ? 2 : 1;
            const int iOutBefore = iOut;
            if ((!bLead || iChar == 2) && decodeCharacter(pIn + i, iChar, qsText, iOut)) {
                if (iChar == 2 || !isNoCharacter(qsText.at(iOutBefore))) {
                    i += iChar;
                    continue;
                }
                iOut = iOutBefore;
            }
            if (iOut == qsText.size())
                qsText.resize(qsText.size() + 16);
            qsText[iOut++] = cInvalid;
            if (pState)
                ++pState->invalidChars;
            ++i;
        } while (i < iCut);
    }
    qsText.resize(iOut);
    return qsText;
}

} // namespace

QTextCodec *systemTextCodec()
{
    // Qt's codec of the ANSI code page ("System"), unless another was set on
    // purpose, as tests do.
    QTextCodec *pLocale = QTextCodec::codecForLocale();
    if (pLocale->mibEnum() != 0 || pLocale->name() != "System")
        return pLocale;
    // Made once; Qt owns every codec made, and deletes them when the
    // program ends. A system whose code page is UTF-8 reads lists as UTF-8.
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
    static QTextCodec *const pExact = GetACP() == CP_UTF8 ? QTextCodec::codecForMib(KX_Encoding::iUtf8Mib)
                                                          : new KX_AnsiCodec(pLocale, GetACP());
    return pExact;
}

namespace {

bool createAndOpen(QFile &file, const QString &qsPath, KX_SystemError *pError)
{
    const QString qsNative = QDir::toNativeSeparators(qsPath);
    // With delete access held, another program can open the file only if it
    // lets it be renamed and removed: one that does not cannot make the
    // sheet's rename fail, nor keep the file after a failure.
    const HANDLE hFile = CreateFileW(wideText(qsNative), GENERIC_WRITE | DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        *pError = KX_SystemError::fromWindows(GetLastError());
        return false;
    }
    const int iHandle = _open_osfhandle(reinterpret_cast<intptr_t>(hFile), _O_WRONLY | _O_BINARY);
    if (iHandle < 0) {
        // The C runtime's call: its error is in errno (EMFILE when its
        // table of descriptors is full).
        *pError = KX_SystemError::fromErrno(errno);
        CloseHandle(hFile);
        (void)DeleteFileW(wideText(qsNative));
        return false;
    }
    file.setFileName(qsPath);
    if (!file.open(iHandle, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        *pError = KX_SystemError::fromErrno(errno);
        _close(iHandle);
        (void)DeleteFileW(wideText(qsNative));
        return false;
    }
    return true;
}

} // namespace

bool createNewFile(QFile &file, const QString &qsPath, const QByteArray &qbaCleanupPath, KX_SystemError *pError)
{
    AcquireSRWLockExclusive(&g_createLock);
    // Registered first: a file the handler would not know of is never made.
    bool bCreated = false;
    if (!addInterruptCleanup(qbaCleanupPath)) {
        *pError = KX_SystemError::fromErrno(ENOBUFS);
    } else {
        bCreated = createAndOpen(file, qsPath, pError);
        if (!bCreated)
            removeInterruptCleanup(qbaCleanupPath);
    }
    ReleaseSRWLockExclusive(&g_createLock);
    return bCreated;
}

namespace {

// An access list that lets the user running the program alone in, and that
// the folder's own parent does not widen.
bool ownerOnlyDescriptor(PSECURITY_DESCRIPTOR *ppDescriptor)
{
    HANDLE hToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken))
        return false;
    DWORD dwSize = 0;
    (void)GetTokenInformation(hToken, TokenUser, nullptr, 0, &dwSize);
    QByteArray qbaUser(int(dwSize), Qt::Uninitialized);
    const bool bUser = dwSize > 0 && GetTokenInformation(hToken, TokenUser, qbaUser.data(), dwSize, &dwSize);
    CloseHandle(hToken);
    LPWSTR pwszSid = nullptr;
    if (!bUser || !ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER *>(qbaUser.constData())->User.Sid, &pwszSid))
        return false;
    // Protected (P): nothing inherited from the parent. The files made in it
    // inherit the user's entry alone until they leave it.
    const QString qsSddl = QStringLiteral("D:P(A;OICI;FA;;;%1)").arg(QString::fromWCharArray(pwszSid));
    LocalFree(pwszSid);
    return ConvertStringSecurityDescriptorToSecurityDescriptorW(wideText(qsSddl), SDDL_REVISION_1, ppDescriptor,
                                                                nullptr);
}

} // namespace

bool createPrivateFolder(const QString &qsPath, const QByteArray &qbaCleanupPath, KX_SystemError *pError)
{
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (!ownerOnlyDescriptor(&pDescriptor)) {
        *pError = KX_SystemError::fromWindows(GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), pDescriptor, FALSE};
    AcquireSRWLockExclusive(&g_createLock);
    const bool bRegistered = addInterruptCleanup(qbaCleanupPath);
    const bool bCreated = bRegistered && CreateDirectoryW(wideText(QDir::toNativeSeparators(qsPath)), &attributes);
    const DWORD dwError = GetLastError();
    if (bRegistered && !bCreated)
        removeInterruptCleanup(qbaCleanupPath);
    ReleaseSRWLockExclusive(&g_createLock);
    LocalFree(pDescriptor);
    if (!bRegistered)
        *pError = KX_SystemError::fromErrno(ENOBUFS);
    else if (!bCreated)
        *pError = KX_SystemError::fromWindows(dwError);
    return bCreated;
}

void inheritPermissions(const QString &qsPath)
{
    // An empty list, no longer protected: the entries the new parent hands
    // down are all it has, as for any file made there.
    ACL emptyAcl;
    if (!InitializeAcl(&emptyAcl, sizeof emptyAcl, ACL_REVISION))
        return;
    QString qsNative = QDir::toNativeSeparators(qsPath);
    (void)SetNamedSecurityInfoW(reinterpret_cast<wchar_t *>(qsNative.data()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                &emptyAcl, nullptr);
}

int linkCount(const QString &qsPath)
{
    // Opened for its details only: no other program's sharing mode refuses
    // that.
    const HANDLE hFile = CreateFileW(wideText(QDir::toNativeSeparators(qsPath)), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool bKnown = GetFileInformationByHandle(hFile, &info);
    CloseHandle(hFile);
    return bKnown ? int(qMin<DWORD>(info.nNumberOfLinks, 1 << 30)) : 0;
}

bool keepEntry(const QString &qsFrom, const QString &qsTo, KX_SystemError *pError)
{
    const QString qsNativeFrom = QDir::toNativeSeparators(qsFrom);
    const QString qsNativeTo = QDir::toNativeSeparators(qsTo);
    if (CreateHardLinkW(wideText(qsNativeTo), wideText(qsNativeFrom), nullptr))
        return true;
    DWORD dwError = GetLastError();
    // FAT and some shares have no hard links: a rename without
    // MOVEFILE_REPLACE_EXISTING replaces nothing either.
    if (dwError == ERROR_INVALID_FUNCTION || dwError == ERROR_NOT_SUPPORTED || dwError == ERROR_INVALID_PARAMETER
        || dwError == ERROR_TOO_MANY_LINKS) {
        if (MoveFileExW(wideText(qsNativeFrom), wideText(qsNativeTo), MOVEFILE_WRITE_THROUGH))
            return true;
        dwError = GetLastError();
    }
    *pError = KX_SystemError::fromWindows(dwError);
    return false;
}

Writers openForWriting(const QFileDevice &file)
{
    // Reading only, and sharing reads and deletes but not writes: refused
    // while any handle may write the file. Ours only reads.
    const HANDLE hProbe = CreateFileW(wideText(QDir::toNativeSeparators(file.fileName())), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hProbe != INVALID_HANDLE_VALUE) {
        CloseHandle(hProbe);
        return Writers::NotWritten;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION ? Writers::Written : Writers::Unknown;
}

bool isTerminal(int iDescriptor)
{
    // A console, or a device such as NUL that takes characters.
    const HANDLE hOutput = reinterpret_cast<HANDLE>(_get_osfhandle(iDescriptor));
    return hOutput != INVALID_HANDLE_VALUE && GetFileType(hOutput) == FILE_TYPE_CHAR;
}

qintptr holdFolder(const QString &qsPath, KX_SystemError *pError)
{
    // Delete access, not shared: another run asks for the same to remove a
    // leftover, and is refused while this handle is open. The folder itself,
    // never where a link there leads.
    const HANDLE hFolder = CreateFileW(wideText(QDir::toNativeSeparators(qsPath)), DELETE | SYNCHRONIZE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (hFolder == INVALID_HANDLE_VALUE) {
        *pError = KX_SystemError::fromWindows(GetLastError());
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(hFolder, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        *pError = KX_SystemError::fromWindows(ERROR_DIRECTORY);
        CloseHandle(hFolder);
        return -1;
    }
    HANDLE hFree = INVALID_HANDLE_VALUE;
    if (!g_hHeldFolder.compare_exchange_strong(hFree, hFolder)) {
        // One at a time: the handler knows of one.
        *pError = KX_SystemError::fromWindows(ERROR_BUSY);
        CloseHandle(hFolder);
        return -1;
    }
    return reinterpret_cast<qintptr>(hFolder);
}

void releaseFolder(qintptr iHold)
{
    HANDLE hHeld = reinterpret_cast<HANDLE>(iHold);
    // The interrupt handler may have closed it already.
    if (iHold != -1 && g_hHeldFolder.compare_exchange_strong(hHeld, INVALID_HANDLE_VALUE))
        CloseHandle(hHeld);
}

bool removeFile(const QString &qsPath, KX_SystemError *pError)
{
    const QString qsNative = QDir::toNativeSeparators(qsPath);
    return tryWhileHeld([&] { return DeleteFileW(wideText(qsNative)) != 0; }, isHeldByAnotherProgram, pError);
}

bool removeFolder(const QString &qsPath, KX_SystemError *pError)
{
    const QString qsNative = QDir::toNativeSeparators(qsPath);
    // A file removed while another program holds it open is gone only once
    // that program lets go; until then its folder is not empty.
    return tryWhileHeld([&] { return RemoveDirectoryW(wideText(qsNative)) != 0; },
                        [](DWORD dwError) { return isHeldByAnotherProgram(dwError) || dwError == ERROR_DIR_NOT_EMPTY; },
                        pError);
}

namespace {

// The text in the ANSI code page, or empty where the code page has no
// character for some of it (Windows would put '?' or a look-alike there).
QByteArray ansiText(const QString &qsText)
{
    if (qsText.isEmpty())
        return QByteArray();
    const UINT uCodePage = GetACP();
    // UTF-8 and UTF-7 take no flags, and spell everything.
    const bool bUnicode = uCodePage == CP_UTF8 || uCodePage == CP_UTF7;
    BOOL bDefaultUsed = FALSE;
    const DWORD dwFlags = bUnicode ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL *pbDefaultUsed = bUnicode ? nullptr : &bDefaultUsed;
    const int iSize = WideCharToMultiByte(uCodePage, dwFlags, wideText(qsText), qsText.size(), nullptr, 0, nullptr,
                                          pbDefaultUsed);
    if (iSize <= 0 || bDefaultUsed)
        return QByteArray();
    QByteArray qbaText(iSize, Qt::Uninitialized);
    if (WideCharToMultiByte(uCodePage, dwFlags, wideText(qsText), qsText.size(), qbaText.data(), iSize, nullptr,
                            pbDefaultUsed)
            != iSize
        || bDefaultUsed)
        return QByteArray();
    return qbaText;
}

} // namespace

QByteArray libraryFileName(const QString &qsPath)
{
    const QFileInfo path(qsPath);
    const QString qsAbsolute = QDir::toNativeSeparators(path.absoluteFilePath());
    // Relative where it is inside the current folder: short, and ASCII where
    // the caller chose ASCII names, whatever the folders above are called.
    const QString qsRelative = QDir::current().relativeFilePath(path.absoluteFilePath());
    if (!qsRelative.startsWith(QLatin1String(".."))) {
        const QByteArray qbaRelative = ansiText(QDir::toNativeSeparators(qsRelative));
        if (!qbaRelative.isEmpty())
            return qbaRelative;
    }
    const QByteArray qbaAbsolute = ansiText(qsAbsolute);
    if (!qbaAbsolute.isEmpty())
        return qbaAbsolute;
    // The folder's 8.3 name, where the volume keeps them; the file need not
    // exist yet.
    const QString qsFolder = QDir::toNativeSeparators(path.absolutePath());
    const DWORD dwLength = GetShortPathNameW(wideText(qsFolder), nullptr, 0);
    if (dwLength == 0)
        return QByteArray();
    QVarLengthArray<wchar_t, MAX_PATH> buffer;
    buffer.resize(int(dwLength));
    const DWORD dwDone = GetShortPathNameW(wideText(qsFolder), buffer.data(), dwLength);
    if (dwDone == 0 || dwDone >= dwLength)
        return QByteArray();
    const QByteArray qbaFolder = ansiText(QString::fromWCharArray(buffer.data(), int(dwDone)));
    const QByteArray qbaName = ansiText(path.fileName());
    if (qbaFolder.isEmpty() || qbaName.isEmpty())
        return QByteArray();
    return qbaFolder + '\\' + qbaName;
}

QByteArray cleanupPath(const QString &qsPath)
{
    // Absolute: the handler runs on a thread of its own, and Windows lets
    // no one move a folder that is a process's working folder anyway.
    const QString qsNative = QDir::toNativeSeparators(QFileInfo(qsPath).absoluteFilePath());
    // UTF-16 with its terminating zero, as DeleteFileW takes it.
    return QByteArray(reinterpret_cast<const char *>(qsNative.utf16()), int((qsNative.size() + 1) * sizeof(char16_t)));
}

qint64 detail::writeSome(int iDescriptor, const char *pData, qint64 iSize)
{
    // The C runtime's write, as QFile uses for a descriptor: the same line
    // ends in text mode.
    return _write(iDescriptor, pData, unsigned(qMin<qint64>(iSize, 1 << 30)));
}

bool isConsoleOutput()
{
    DWORD dwMode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &dwMode) != 0;
}

bool writeConsole(const QString &qsText)
{
    const HANDLE hOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    const wchar_t *pwszText = wideText(qsText);
    for (int iDone = 0; iDone < qsText.size();) {
        DWORD dwWritten = 0;
        // The console takes a limited amount at a time.
        const DWORD dwChunk = DWORD(qMin(qsText.size() - iDone, 8192));
        if (!WriteConsoleW(hOutput, pwszText + iDone, dwChunk, &dwWritten, nullptr) || dwWritten == 0)
            return false;
        iDone += int(dwWritten);
    }
    return true;
}

void installInterruptCleanup()
{
    (void)SetConsoleCtrlHandler(removeCleanupFileOnInterrupt, TRUE);
}

QByteArray fileIdentity(const QString &qsPath, bool bFollowLinks)
{
    if (qsPath.isEmpty())
        return QByteArray();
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
}

bool isDevicePath(const QString &qsPath)
{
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
}

bool isDiskFile(const QFileDevice &file)
{
    const HANDLE hFile = osHandle(file);
    return hFile != INVALID_HANDLE_VALUE && GetFileType(hFile) == FILE_TYPE_DISK;
}

namespace {

// FILETIME counts 100 ns steps since 1601; 0 stays 0, a time not kept.
qint64 unixTime(qint64 iFileTime)
{
    return iFileTime == 0 ? 0 : (iFileTime - Q_INT64_C(116444736000000000)) * 100;
}

KX_FileState fileState(HANDLE hFile)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    FILE_BASIC_INFO basic = {};
    if (hFile == nullptr || hFile == INVALID_HANDLE_VALUE || GetFileType(hFile) != FILE_TYPE_DISK
        || !GetFileInformationByHandle(hFile, &info)
        || !GetFileInformationByHandleEx(hFile, FileBasicInfo, &basic, sizeof basic))
        return KX_FileState();
    KX_FileState state;
    state.bValid = true;
    state.iDevice = info.dwVolumeSerialNumber;
    state.iFile = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    state.iSize = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    state.iModified = unixTime(basic.LastWriteTime.QuadPart);
    state.iChanged = unixTime(basic.ChangeTime.QuadPart);
    return state;
}

} // namespace

KX_FileState openFileState(const QFileDevice &file)
{
    return fileState(osHandle(file));
}

bool isStandardStreamFile(const QFileDevice &file)
{
    const KX_FileState list = fileState(osHandle(file));
    for (const DWORD dwStream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        if (list.isSameFile(fileState(GetStdHandle(dwStream))))
            return true;
    }
    return false;
}

void copyFileAttributes(const QString &qsFrom, const QString &qsTo)
{
    // Read-only is not among them: such a sheet is not replaced at all.
    const DWORD dwKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const QString qsNativeFrom = QDir::toNativeSeparators(qsFrom);
    const QString qsNativeTo = QDir::toNativeSeparators(qsTo);
    const DWORD dwFrom = GetFileAttributesW(wideText(qsNativeFrom));
    const DWORD dwTo = GetFileAttributesW(wideText(qsNativeTo));
    if (dwFrom == INVALID_FILE_ATTRIBUTES || dwTo == INVALID_FILE_ATTRIBUTES || !(dwFrom & dwKept))
        return;
    (void)SetFileAttributesW(wideText(qsNativeTo), (dwTo & ~DWORD(FILE_ATTRIBUTE_NORMAL)) | (dwFrom & dwKept));
}

bool hasOwnConsole()
{
    DWORD adwProcesses[2] = {};
    // The number of processes on the console, whatever fits in the array;
    // 0 without a console.
    const DWORD dwCount = GetConsoleProcessList(adwProcesses, 2);
    DWORD dwMode = 0;
    const bool bInput = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &dwMode) != 0;
    const bool bOutput = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &dwMode) != 0;
    // A console made without a window (CREATE_NO_WINDOW, as task schedulers,
    // script hosts and graphical front ends start programs) has nobody to
    // press Enter. Whether the window shows is no sign: under Windows
    // Terminal it is a hidden stand-in for the terminal the user sees.
    return GetConsoleWindow() != nullptr && isOwnConsole(int(dwCount), bInput, bOutput);
}

void waitForEnter()
{
    flushOutput();
    const HANDLE hInput = GetStdHandle(STD_INPUT_HANDLE);
    DWORD dwMode = 0;
    if (!GetConsoleMode(hInput, &dwMode))
        return;
    // Whole lines, echoed, and Ctrl+C still ends the program.
    (void)SetConsoleMode(hInput, dwMode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    // A key pressed while the lists were converted must not end the wait.
    (void)FlushConsoleInputBuffer(hInput);
    wchar_t awcLine[256];
    for (;;) {
        DWORD dwRead = 0;
        if (!ReadConsoleW(hInput, awcLine, DWORD(sizeof awcLine / sizeof *awcLine), &dwRead, nullptr) || dwRead == 0)
            return;
        if (std::find(awcLine, awcLine + dwRead, L'\n') != awcLine + dwRead
            || std::find(awcLine, awcLine + dwRead, L'\r') != awcLine + dwRead)
            return;
    }
}

QStringList expandArguments(const QStringList &qslArguments, const QStringList &qslReservedPrefixes)
{
    QStringList qslExpanded;
    for (const QString &qsArgument : qslArguments) {
        for (const QString &qsPath : expandWildcard(qsArgument, qslReservedPrefixes))
            qslExpanded.append(longFileName(qsPath));
    }
    return qslExpanded;
}

QStringList detail::matchingFiles(const QString &qsFolder, const QString &qsPattern)
{
    // The system's own matching, on which the C runtime's expansion is
    // built: "*.*" is every name, and a file's 8.3 name matches as well.
    const QString qsNative = QDir::toNativeSeparators(qsFolder + qsPattern);
    WIN32_FIND_DATAW data;
    const HANDLE hFind = FindFirstFileW(wideText(qsNative), &data);
    if (hFind == INVALID_HANDLE_VALUE)
        return {};
    QStringList qslNames;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            qslNames.append(QString::fromWCharArray(data.cFileName));
    } while (FindNextFileW(hFind, &data));
    FindClose(hFind);
    return qslNames;
}

namespace {

// The path with its folder as Windows resolves it and its last component as
// given: behind \\?\ a name is taken as it is, trailing dots and spaces
// included. Empty where there is no such form.
QString verbatimPath(const QString &qsPath)
{
    const QString qsNative = QDir::toNativeSeparators(qsPath);
    if (qsNative.startsWith(QLatin1String("\\\\?\\")))
        return qsNative;
    const int iNameAt = detail::lastComponentAt(qsNative);
    QString qsFolder = fullPathName(iNameAt > 0 ? qsNative.left(iNameAt) : QStringLiteral("."));
    if (qsFolder.isEmpty() || qsFolder.startsWith(QLatin1String("\\\\.\\")))
        return QString();
    if (!qsFolder.endsWith(QLatin1Char('\\')))
        qsFolder += QLatin1Char('\\');
    if (qsFolder.startsWith(QLatin1String("\\\\")))
        return QLatin1String("\\\\?\\UNC\\") + qsFolder.mid(2) + qsNative.mid(iNameAt);
    return QLatin1String("\\\\?\\") + qsFolder + qsNative.mid(iNameAt);
}

} // namespace

bool isTrailingDotOrSpaceEntry(const QString &qsPath)
{
    const QString qsName = qsPath.mid(detail::lastComponentAt(qsPath));
    if (!qsName.endsWith(QLatin1Char('.')) && !qsName.endsWith(QLatin1Char(' ')))
        return false;
    const QString qsVerbatim = verbatimPath(qsPath);
    return !qsVerbatim.isEmpty() && GetFileAttributesW(wideText(qsVerbatim)) != INVALID_FILE_ATTRIBUTES;
}

QString longFileName(const QString &qsGivenPath)
{
    const int iNameAt = detail::lastComponentAt(qsGivenPath);
    // A device name such as COM1.txt has no long name, only the device's.
    if (iNameAt == qsGivenPath.size() || isDevicePath(qsGivenPath))
        return qsGivenPath;
    // The file of that very name, which only a program that reaches it
    // behind \\?\ can open, is no other file's spelling.
    if (isTrailingDotOrSpaceEntry(qsGivenPath))
        return qsGivenPath;
    // Otherwise Windows opens "a.txt.", "a.txt " and "a.txt . ." as a.txt
    // (but not behind \\?\, which takes names as they are): the list, its
    // sheet and every message go by that name.
    QString qsPath = qsGivenPath;
    QString qsTrimmed = qsPath.mid(iNameAt);
    while (qsTrimmed.endsWith(QLatin1Char('.')) || qsTrimmed.endsWith(QLatin1Char(' ')))
        qsTrimmed.chop(1);
    if (!qsTrimmed.isEmpty() && iNameAt + qsTrimmed.size() < qsPath.size()
        && !QDir::toNativeSeparators(qsPath).startsWith(QLatin1String("\\\\?\\"))) {
        const QString qsFull = fullPathName(qsPath);
        if (qsFull.mid(detail::lastComponentAt(qsFull)) == qsTrimmed)
            qsPath = qsPath.left(iNameAt) + qsTrimmed;
    }
    const QString qsName = qsPath.mid(iNameAt);
    const QString qsNative = QDir::toNativeSeparators(qsPath);
    const auto *pwszNative = wideText(qsNative);
    const DWORD dwNeeded = GetLongPathNameW(pwszNative, nullptr, 0);
    if (dwNeeded == 0)
        return qsPath;
    QVector<wchar_t> qvLong(static_cast<int>(dwNeeded));
    const DWORD dwLength = GetLongPathNameW(pwszNative, qvLong.data(), dwNeeded);
    if (dwLength == 0 || dwLength >= dwNeeded)
        return qsPath;
    const QString qsLong = QString::fromWCharArray(qvLong.constData(), int(dwLength));
    const QString qsLongName = qsLong.mid(detail::lastComponentAt(qsLong));
    // The same name in another case is the name as the user gave it.
    if (qsLongName.isEmpty() || QString::compare(qsLongName, qsName, Qt::CaseInsensitive) == 0)
        return qsPath;
    return qsPath.left(iNameAt) + qsLongName;
}

} // namespace KX_Platform

