#ifndef KX_PLATFORM_H
#define KX_PLATFORM_H

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "KX_SystemError.h"

class QFile;
class QFileDevice;
class QTextCodec;

// What the system tells of an open file. Times count nanoseconds since 1970;
// a change time of 0 is one the file system does not keep. Not valid where
// the system could not say.
struct KX_FileState
{
    bool bValid = false;
    quint64 iDevice = 0;
    quint64 iFile = 0;
    qint64 iSize = 0;
    qint64 iModified = 0;
    qint64 iChanged = 0;

    // One file by device and number: numbers repeat across file systems.
    bool isSameFile(const KX_FileState &other) const
    {
        return bValid && other.bValid && iDevice == other.iDevice && iFile == other.iFile;
    }
    bool operator==(const KX_FileState &other) const
    {
        return bValid == other.bValid && iDevice == other.iDevice && iFile == other.iFile && iSize == other.iSize
            && iModified == other.iModified && iChanged == other.iChanged;
    }
    bool operator!=(const KX_FileState &other) const { return !(*this == other); }
};

// The few operating-system calls that Qt does not offer, kept in one place.
// Failures come back as the failed call's own error, code and kind; its text
// is made where it is shown.
namespace KX_Platform {

// --- Standard streams and the console ---

#ifdef Q_OS_UNIX
// Opens /dev/null on any of standard input, output and error that the
// caller left closed, before anything else opens a file, so that no file of
// the program's can take their place and receive console text.
void ensureStandardStreams();

// A closed standard output or the file size limit end a process by default;
// with this they are write errors like any other.
void ignoreWriteSignals();
#else
inline void ensureStandardStreams() {}
inline void ignoreWriteSignals() {}
#endif

// Writes all of the bytes to the file with that descriptor (as fileno()
// gives it), with nothing in between: standard output may take millions of
// messages, and a QFile's layers for each write cost more than the system
// call. A descriptor below 0 takes nothing.
bool writeAll(int iDescriptor, const char *pData, qint64 iSize);

// Standard output as messages go to it. Where it is a file or a pipe (no
// terminal, no console), writeOutput() keeps the bytes in a buffer of its
// own and writes them in large pieces: when it fills, at flushOutput(),
// before the retries and the wait for Enter that may keep the program a
// while, and from the interrupt handler, after the clean-up, before the
// process ends. Elsewhere each message is written at once.
void setOutput(int iDescriptor);
bool writeOutput(const char *pData, qint64 iSize);
void flushOutput();
// Whether the descriptor is a terminal or a console, where a person reads
// each message as it comes.
bool isTerminal(int iDescriptor);

#ifdef Q_OS_WIN
// Whether standard output is a console, and writing text there in the
// console's own characters, whatever its code page.
bool isConsoleOutput();
bool writeConsole(const QString &qsText);
#else
// Elsewhere the console takes bytes like any file.
inline bool isConsoleOutput() { return false; }
inline bool writeConsole(const QString &) { return false; }
#endif

// --- The sheet on disk ---

#ifdef Q_OS_LINUX
// Starts writing the given range of an open file to disk without waiting, so
// that a later sync has less left to wait for.
void startWriteback(QFileDevice &file, qint64 iOffset, qint64 iLength);
#else
// Elsewhere there is no such call; the sync waits for it all.
inline void startWriteback(QFileDevice &, qint64, qint64) {}
#endif

// Writes to an open file as QFile would, but keeps the system's error: the
// bytes written, which are fewer than iSize only where the disk filled up on
// the way (the next write says why), or -1 with the reason.
qint64 writeFile(QFileDevice &file, const char *pData, qint64 iSize, KX_SystemError *pError);

// Waits until the file's data is on disk.
bool syncFile(QFileDevice &file, KX_SystemError *pError);

// Opens an existing file for reading (iMode ReadOnly), writing (WriteOnly)
// or both (ReadWrite), never creating one, with the system's reason where
// that fails. On Unix only a regular file: a pipe at the name by then is
// refused, not waited on.
bool openExistingFile(QFile &file, const QString &qsPath, QIODevice::OpenMode iMode, KX_SystemError *pError);

// Puts qsFrom in the place of the directory entry qsTo, in one step. A link
// at qsTo is replaced as an entry, never written through.
// Windows: a file held by another program (an indexer, a sync client, a
// virus scanner, a spreadsheet) makes the replacement fail; it is tried again
// for about a second before the failure is reported.
bool replaceFile(const QString &qsFrom, const QString &qsTo, KX_SystemError *pError);

#ifdef Q_OS_WIN
// replaceFile() writes the rename through: there is no folder to sync.
inline int openDirectory(const QString &, KX_SystemError *) { return 0; }
inline bool syncDirectory(int, KX_SystemError *) { return true; }
#else
// Opens a directory for syncDirectory(): -1, with the reason, where it cannot
// be opened, as a folder one may write to but not list.
int openDirectory(const QString &qsDirectory, KX_SystemError *pError);
// Waits until the directory's entries (a rename into it) are on disk, and
// closes it.
bool syncDirectory(int iDirectory, KX_SystemError *pError);
#endif

// Creates and opens a new file for writing, never an existing one nor a link
// planted at the name. On Windows the file can be deleted while open, so that
// an interrupt can take it away, and it is opened with delete access, so that
// no other program can open it without allowing its rename and removal.
// qbaCleanupPath, from cleanupPath(), is registered with
// addInterruptCleanup() in the same step, with interrupts held back in
// between: whenever one comes, the file is either not there yet or removed.
bool createNewFile(QFile &file, const QString &qsPath, const QByteArray &qbaCleanupPath, KX_SystemError *pError);

// Creates a new folder that no other user can put anything in (Unix: mode
// 0700; Windows: an access list of the owner alone), never an existing one
// nor through a link, registered with addInterruptCleanup() in the same step
// as createNewFile() registers its file. For a library that opens its output
// by name: a name in this folder is nobody else's to take over.
bool createPrivateFolder(const QString &qsPath, const QByteArray &qbaCleanupPath, KX_SystemError *pError);

// How many names (hard links) the file that the entry names has, the entry
// itself included; 0 where the system cannot say.
int linkCount(const QString &qsPath);

// Gives the file that the entry qsFrom names a second name, qsTo, never
// replacing anything there: a hard link, or where the file system has none
// (FAT, some shares), a rename that replaces nothing, which takes qsFrom's
// name away. False, with the reason, where nothing changed; where qsTo is
// taken, the caller sees it there.
bool keepEntry(const QString &qsFrom, const QString &qsTo, KX_SystemError *pError);

// Holds a folder open until releaseFolder(), so that another run's
// removeLeftoverFolder() leaves it alone (Unix: an exclusive lock on it;
// Windows: a handle that lets no one else open it for removal, which the
// interrupt handler closes before it removes the folder). One at a time.
// -1, with the reason, where the folder cannot be held: gone, not a folder,
// or held by another process.
qintptr holdFolder(const QString &qsPath, KX_SystemError *pError);
void releaseFolder(qintptr iHold);

// Removes a file, or an empty folder. On Windows a program that holds the
// file (an indexer, a virus scanner) makes that fail for a moment, so it is
// tried again for about a second, as replaceFile() is.
bool removeFile(const QString &qsPath, KX_SystemError *pError);
bool removeFolder(const QString &qsPath, KX_SystemError *pError);

// Removes what an earlier run of this program left of a folder of its own:
// the named files in it, then the folder, unless another process holds it
// (holdFolder) or it holds anything else. True when it is gone.
bool removeLeftoverFolder(const QString &qsPath, const QStringList &qslFiles);

#ifdef Q_OS_WIN
// A file moved out of a private folder keeps the folder's access list; this
// gives it the one its new folder hands down instead.
void inheritPermissions(const QString &qsPath);
#else
// Elsewhere a file's mode does not come from its folder.
inline void inheritPermissions(const QString &) {}
#endif

#ifdef Q_OS_WIN
// Gives qsTo the attributes of qsFrom that a user chose (hidden, system, not
// indexed), so that a replaced file keeps them.
void copyFileAttributes(const QString &qsFrom, const QString &qsTo);
#else
// Elsewhere the caller copies the permissions, which is all there is.
inline void copyFileAttributes(const QString &, const QString &) {}
#endif

// A path as a C library that opens files by name takes it: the name's bytes
// on Unix; on Windows bytes of the ANSI code page, since MinGW builds of the
// libraries used here open files through the C runtime's ANSI calls: the
// path relative to the current folder, or else the absolute one, or else
// with its folders' short names, whichever the code page can spell. Empty
// where none can.
QByteArray libraryFileName(const QString &qsPath);

// Standard error sent nowhere while this lives: a library that prints lines
// of its own there (the workbook library does, in English, with internal
// paths) says nothing the program's own messages do not. Not for a hot
// path: each costs a few system calls.
class QuietStandardError
{
public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError &) = delete;
    QuietStandardError &operator=(const QuietStandardError &) = delete;

private:
    int m_iSaved = -1;
};

// --- Interrupts ---

// On an interrupt (Unix: every signal that would end the process and can be
// caught; Windows: Ctrl+C, Ctrl+Break, closing the console) the files
// registered with addInterruptCleanup() are removed, then the folders, and
// the process then ends as the interrupt would have ended it.
void installInterruptCleanup();
// The path in the form the interrupt handler hands to the system.
QByteArray cleanupPath(const QString &qsPath);
// qbaCleanupPath, from cleanupPath(), must stay alive and unchanged until it
// is removed again with removeInterruptCleanup(): the handler reads it. A
// path may be registered before anything is there. False when every place
// is taken (a run needs three at most: a sheet, a workbook and its folder),
// and then createNewFile() and createPrivateFolder() make nothing and fail
// with ENOBUFS rather than leave a file the handler does not know of.
bool addInterruptCleanup(const QByteArray &qbaCleanupPath);
void removeInterruptCleanup(const QByteArray &qbaCleanupPath);

// --- Names, text and the command line ---

// Whether the file system tells names apart by case, as the system's own
// file systems usually do.
Qt::CaseSensitivity fileNameCaseSensitivity();

#ifdef Q_OS_UNIX
// Qt reports UTF-8 as the locale's codec whatever the locale says, so the C
// library's codeset is taken instead where Qt knows it. Keeps Qt's choice
// for UTF-8, plain ASCII and unknown codesets.
// Names are bytes, and a name from a Windows zip or another locale need not
// be valid in this one: Qt's locale codec then becomes KX_NameCodec, which
// keeps each byte it cannot decode as a character of its own (U+DC80 to
// U+DCFF) and writes it back unchanged, so that every name opens as given.
void adoptSystemLocaleCodec();
#else
// Windows names are characters, and Qt's codec is the ANSI code page's.
inline void adoptSystemLocaleCodec() {}
#endif

// The command line as text, without Qt's own debugger option: on Unix argc
// and argv as QCoreApplication left them, decoded as names are; on Windows
// the wide command line, since argv holds the ANSI code page's rendering,
// where a name outside that code page has already become question marks.
QStringList commandLineArguments(int argc, char **argv);

// The codec of the system's text (lists without a byte-order mark, console
// output): the locale's codec, without the byte keeping of names. On Windows
// the ANSI code page, read exactly: a byte that is no character of it
// becomes one U+FFFD and takes no neighbour with it.
QTextCodec *systemTextCodec();

// A name as the console can show it: a byte that no character stands for
// shows as U+FFFD.
QString displayName(const QString &qsName);

// --- What a path is ---

// What makes every spelling of one directory entry the same: the file's
// identity (device and inode; volume serial number and file index), and for a
// file with several names (hard links) the name it was reached through as the
// system resolves it. Empty when nothing is there, and on Windows for a
// device. With bFollowLinks false a link is the entry itself, not what it
// leads to.
QByteArray fileIdentity(const QString &qsPath, bool bFollowLinks);

#ifdef Q_OS_WIN
// Whether the path names a device rather than a file on a disk (\\.\COM1,
// \\.\pipe\NAME, CON, NUL, CONIN$...), so that it is never opened as a
// list.
bool isDevicePath(const QString &qsPath);

// Whether an open file is a file on a disk, not a pipe, a console or another
// device, whose reading may never end.
bool isDiskFile(const QFileDevice &file);
#else
// Elsewhere a file's type tells, before it is opened.
inline bool isDevicePath(const QString &) { return false; }
inline bool isDiskFile(const QFileDevice &) { return true; }
#endif

// What an open file's details say of it: its identity, size, and
// modification and change times.
KX_FileState openFileState(const QFileDevice &file);

// Whether an open file is the file standard output or standard error is
// written to: read as a list, it would grow with the run's own messages.
bool isStandardStreamFile(const QFileDevice &file);

// Whether another program holds the open file open for writing: Written,
// NotWritten, or Unknown where the system cannot tell. Linux asks for a read
// lease, which is refused while anyone has the file open for writing, and
// gives it back at once, so that no writer waits on it; it needs the file's
// owner or CAP_LEASE and a file system that has leases. Windows opens the
// file once more without sharing writes, which a writer's handle refuses.
enum class Writers { NotWritten, Written, Unknown };
Writers openForWriting(const QFileDevice &file);

// --- Windows as its users start programs ---

// Whether the program has a console window of its own, as Explorer gives it
// (a double-click, or files dropped on the program): it is the only process
// on its console, and standard input and output are that console. Started
// from cmd, PowerShell, a script or through a pipe, it is not.
bool isOwnConsole(int iConsoleProcesses, bool bInputIsConsole, bool bOutputIsConsole);
#ifdef Q_OS_WIN
// isOwnConsole() for this process, whose console must have a window as well
// (shown or not): one made with CREATE_NO_WINDOW has nobody to read it.
bool hasOwnConsole();
// Waits for Enter on the console (keys pressed before are dropped); returns
// at once where there is no console input.
void waitForEnter();
#else
// Elsewhere a terminal outlives the program.
inline bool hasOwnConsole() { return false; }
inline void waitForEnter() {}
#endif

// An argument whose last component holds '*' or '?' becomes the regular
// files of its folder whose names match it (on Windows by the system's own
// rules, as the C runtime's expansion does; elsewhere by name, case aside),
// in the order an NTFS folder lists them (by name in upper case), each with
// the argument's folder part as given.
// A name that starts with one of qslReservedPrefixes matches only a pattern
// that starts with the same one. Any other argument, or a pattern that matches nothing, comes
// back as it is.
QStringList expandWildcard(const QString &qsArgument, const QStringList &qslReservedPrefixes);
#ifdef Q_OS_WIN
// The arguments with their wildcards expanded (expandWildcard) and each name
// as Windows opens it (longFileName), since neither cmd nor PowerShell does
// either for a program.
QStringList expandArguments(const QStringList &qslArguments, const QStringList &qslReservedPrefixes);
// The path with its last component as Windows opens it, without trailing
// dots and spaces and in its long form, the rest as given; the path as it is
// where that fails, or where isTrailingDotOrSpaceEntry().
QString longFileName(const QString &qsPath);
// Whether the path's last component ends in a dot or a space and an entry of
// just that name is there, as zip archives, Unix tools and network shares
// make them: Windows programs, Explorer and Qt among them, open such a name
// without its trailing dots and spaces, as another file or none.
bool isTrailingDotOrSpaceEntry(const QString &qsPath);
#else
// Elsewhere the shell has done what is wanted, and a name is what it says.
inline QStringList expandArguments(const QStringList &qslArguments, const QStringList &)
{
    return qslArguments;
}
inline QString longFileName(const QString &qsPath)
{
    return qsPath;
}
inline bool isTrailingDotOrSpaceEntry(const QString &)
{
    return false;
}
#endif

} // namespace KX_Platform

#endif // KX_PLATFORM_H
