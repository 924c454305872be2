#ifndef TEST_FILES_H
#define TEST_FILES_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>

// Files as bytes, for tests of every layer.

// Makes missing folders on the way.
bool writeBytes(const QString &qsPath, const QByteArray &qbaData);
// A list of iCodes codes of one length, C0000000 onwards, a line each:
// large enough that its workbook takes a while to pack and fills a small
// folder.
QByteArray numberedCodes(int iCodes);
// A file that cannot be read gives a null array.
QByteArray readBytes(const QString &qsPath);

// Every entry of the folder, hidden ones too, sorted: what a run left
// behind, a temporary file included.
QStringList folderEntries(const QString &qsDir);

// The bytes every sheet starts with, followed by the given rows.
QByteArray sheet(const QByteArray &qbaRows);

// The text in UTF-16 behind its byte-order mark.
QByteArray utf16(const QString &qsText, bool bLittleEndian);

// Text as a program's standard output carries it to a file or a pipe: in the
// locale's codec (UTF-8 where the tests run programs on Unix, the ANSI code
// page on Windows), with Windows' CR LF line ends there.
QByteArray consoleBytes(const QByteArray &qbaUtf8);
// And back: a program's standard output as text with LF line ends.
QString fromConsole(const QByteArray &qbaOutput);

// The system's own text for an error, as Qt gives it: the errno on Unix, the
// Windows error code on Windows (in the system's language there).
QString systemErrorText(int iErrno, int iWindowsError);
const int iWinFileNotFound = 2; // ERROR_FILE_NOT_FOUND
const int iWinPathNotFound = 3; // ERROR_PATH_NOT_FOUND
const int iWinAccessDenied = 5; // ERROR_ACCESS_DENIED

#ifdef Q_OS_WIN
// The 8.3 name Windows gives an existing file (its long name where the file
// system keeps none), or an empty string.
QString shortFileName(const QString &qsPath);

// A folder's names for wildcards to tell apart: dotted and not, extensions
// longer and shorter than three letters, and sheets.
QStringList wildcardFolder();
#endif

// Every kind of UTF-16 unit at every place in a run of four: ASCII, two and
// three UTF-8 bytes, surrogate pairs, and halves of pairs (Qt writes '?').
QString utf8EdgeText();

// Qt's locale codec set for as long as it lives, then Qt's own choice again.
class LocaleCodecGuard
{
public:
    explicit LocaleCodecGuard(const QByteArray &qbaCodec);
    ~LocaleCodecGuard();
    LocaleCodecGuard(const LocaleCodecGuard &) = delete;
    LocaleCodecGuard &operator=(const LocaleCodecGuard &) = delete;

    // False when Qt has no codec of that name; nothing was set then.
    bool isValid() const { return m_bValid; }

private:
    bool m_bValid = false;
};

// A fresh temporary folder as the current directory for as long as it lives;
// the previous one comes back afterwards.
class TemporaryCurrentDir
{
public:
    TemporaryCurrentDir();
    ~TemporaryCurrentDir();
    TemporaryCurrentDir(const TemporaryCurrentDir &) = delete;
    TemporaryCurrentDir &operator=(const TemporaryCurrentDir &) = delete;

    bool isValid() const { return m_bValid; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_qsSaved;
    bool m_bValid = false;
};

#endif // TEST_FILES_H
