#include "KX_Platform.h"
#include "KX_SystemError.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <csignal>
#endif
#ifdef Q_OS_WIN
#include <QTextCodec>

#include <algorithm>
#include <cstring>
#include <memory>

#include <windows.h>
#endif

// The platform layer's answers to how Windows users start programs: the pure
// parts on every system, their use where it is Windows-only; the ANSI code
// page's codec; the interrupt handler's reach.
class tst_KX_Platform : public QObject
{
    Q_OBJECT

private slots:
    void ownConsole_data();
    void ownConsole();
    void expandWildcard_data();
    void expandWildcard();
    void expandArguments();
    void longFileName();
    void portsGiveTheirOwnKind();
    void cleanupRegistrationFailsLoudly();
    void newFileNeverThroughALink_data();
    void newFileNeverThroughALink();
#ifdef Q_OS_WIN
    void wildcardsMatchAsTheSystemDoes_data();
    void wildcardsMatchAsTheSystemDoes();
    void ansiCodecCarriesACharacterAcrossPieces();
    void ansiCodecCountsWhatIsNoCharacter_data();
    void ansiCodecCountsWhatIsNoCharacter();
#endif
#ifdef Q_OS_UNIX
    void interruptCleanupCoversSignal_data();
    void interruptCleanupCoversSignal();
    void fileStateAsTheSystemTellsIt();
#endif
};

// The interrupt handler knows of a few paths at once: a run needs a sheet, a
// workbook and its folder. Past that, nothing is made that an interrupt
// would leave behind, and the caller hears why.
void tst_KX_Platform::cleanupRegistrationFailsLoudly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<QByteArray> qlTaken;
    for (int i = 0; i < 64; ++i) {
        QByteArray qbaPath = KX_Platform::cleanupPath(dir.filePath(QStringLiteral("taken%1").arg(i)));
        if (!KX_Platform::addInterruptCleanup(qbaPath))
            break;
        qlTaken.append(qbaPath);
    }
    QVERIFY2(qlTaken.size() >= 3 && qlTaken.size() < 64, qPrintable(QString::number(qlTaken.size())));

    const QString qsFile = dir.filePath(QStringLiteral("new"));
    const QByteArray qbaFileCleanup = KX_Platform::cleanupPath(qsFile);
    QFile file;
    KX_SystemError error;
    QVERIFY(!KX_Platform::createNewFile(file, qsFile, qbaFileCleanup, &error));
    QCOMPARE(error.kind(), KX_SystemError::Errno);
    QCOMPARE(error.code(), qint64(ENOBUFS));
    const QString qsFolder = dir.filePath(QStringLiteral("folder"));
    const QByteArray qbaFolderCleanup = KX_Platform::cleanupPath(qsFolder);
    error = KX_SystemError();
    QVERIFY(!KX_Platform::createPrivateFolder(qsFolder, qbaFolderCleanup, &error));
    QCOMPARE(error.code(), qint64(ENOBUFS));
    QCOMPARE(folderEntries(dir.path()), QStringList());

    // A place set free takes the next one.
    KX_Platform::removeInterruptCleanup(qlTaken.takeLast());
    QVERIFY(KX_Platform::createNewFile(file, qsFile, qbaFileCleanup, &error));
    file.close();
    KX_Platform::removeInterruptCleanup(qbaFileCleanup);
    for (const QByteArray &qbaPath : qAsConst(qlTaken))
        KX_Platform::removeInterruptCleanup(qbaPath);
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("new")}));
}

void tst_KX_Platform::ownConsole_data()
{
    QTest::addColumn<int>("processes");
    QTest::addColumn<bool>("inputIsConsole");
    QTest::addColumn<bool>("outputIsConsole");
    QTest::addColumn<bool>("ownConsole");

    QTest::newRow("Explorer: alone on a console of its own") << 1 << true << true << true;
    QTest::newRow("cmd or PowerShell: the shell shares the console") << 2 << true << true << false;
    QTest::newRow("a batch file run from cmd") << 3 << true << true << false;
    QTest::newRow("input from a file or a pipe") << 1 << false << true << false;
    QTest::newRow("output to a file or a pipe") << 1 << true << false << false;
    QTest::newRow("shared console, output to a pipe") << 2 << true << false << false;
    QTest::newRow("no console at all") << 0 << false << false << false;
    QTest::newRow("no console, console handles inherited") << 0 << true << true << false;
}

void tst_KX_Platform::ownConsole()
{
    QFETCH(int, processes);
    QFETCH(bool, inputIsConsole);
    QFETCH(bool, outputIsConsole);
    QFETCH(bool, ownConsole);

    QCOMPARE(KX_Platform::isOwnConsole(processes, inputIsConsole, outputIsConsole), ownConsole);
}

void tst_KX_Platform::expandWildcard_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("expected");

    // "@" stands for the temporary folder's absolute path.
    const QStringList qslAllTxt{".h.txt", "1.txt", "a.txt", "ab.txt", "a_b.txt", "b.TXT", "c.txt", "[x].txt"};
    QTest::newRow("*.txt: sorted by name in upper case, sheets and folders left out") << "*.txt" << qslAllTxt;
    QTest::newRow("? is one character, case aside") << "?.txt" << QStringList{"1.txt", "a.txt", "b.TXT", "c.txt"};
    QTest::newRow("folder part kept, upper-case pattern") << "dir/*.TXT" << QStringList{"dir/lower.txt", "dir/Upper.TXT"};
    QTest::newRow("absolute folder kept") << "@/dir/?ower.txt" << QStringList{"@/dir/lower.txt"};
    QTest::newRow("sheets when asked for") << "KX_*" << QStringList{"KX_a.txt"};
    QTest::newRow("sheets when asked for in lower case") << "kx_*.TXT" << QStringList{"KX_a.txt"};
    QTest::newRow("sheets in a folder when asked for") << "dir/KX_*" << QStringList{"dir/KX_s.txt"};
    QTest::newRow("workbooks when asked for") << "kxw_*" << QStringList{"KXW_a.txt.xlsx"};
    QTest::newRow("a sheet's prefix is not a workbook's") << "KX*.xlsx" << QStringList{"KX*.xlsx"};
    QTest::newRow("* is every file but the sheets and workbooks")
        << "*" << QStringList{".h.txt", "1.txt", "a.txt", "ab.txt", "a_b.txt", "b.TXT", "c.txt", "x.csv", "[x].txt"};
    QTest::newRow("brackets stand for themselves") << "[x]*" << QStringList{"[x].txt"};
    QTest::newRow("no match: kept as it is") << "*.none" << QStringList{"*.none"};
    QTest::newRow("only sheets match: kept as it is") << "KX*.txt" << QStringList{"KX*.txt"};
    QTest::newRow("missing folder: kept as it is") << "missing/*.txt" << QStringList{"missing/*.txt"};
    QTest::newRow("wildcard in the folder part: kept as it is") << "d*r/lower.txt" << QStringList{"d*r/lower.txt"};
    QTest::newRow("no wildcard: as it is") << "a.txt" << QStringList{"a.txt"};
    QTest::newRow("no wildcard, missing: as it is") << "gone.txt" << QStringList{"gone.txt"};
    QTest::newRow("empty argument: as it is") << "" << QStringList{""};
#ifdef Q_OS_WIN
    QTest::newRow("backslash folder kept") << "dir\\*.txt" << QStringList{"dir\\lower.txt", "dir\\Upper.TXT"};
#endif
}

void tst_KX_Platform::expandWildcard()
{
    QFETCH(QString, argument);
    QFETCH(QStringList, expected);

    TemporaryCurrentDir dir;
    QVERIFY(dir.isValid());
    for (const char *pszName : {".h.txt", "1.txt", "a.txt", "ab.txt", "a_b.txt", "b.TXT", "c.txt", "x.csv", "[x].txt",
                                "KX_a.txt", "KXW_a.txt.xlsx", "dir/Upper.TXT", "dir/lower.txt", "dir/KX_s.txt"})
        QVERIFY(writeBytes(QString::fromUtf8(pszName), "A1\n"));
    QVERIFY(QDir().mkdir(QStringLiteral("sub.txt")));

    const QString qsRoot = QDir::currentPath();
    argument.replace(QLatin1Char('@'), qsRoot);
    expected.replaceInStrings(QStringLiteral("@"), qsRoot);
    QCOMPARE(KX_Platform::expandWildcard(argument, {"KX_", "KXW_"}), expected);
}

void tst_KX_Platform::expandArguments()
{
    TemporaryCurrentDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(QStringLiteral("b.txt"), "B\n"));
    QVERIFY(writeBytes(QStringLiteral("a.txt"), "A\n"));
    QVERIFY(writeBytes(QStringLiteral("KX_a.txt"), "S\n"));

    const QStringList qslArguments{"x.txt", "*.txt", "*.none", ""};
#ifdef Q_OS_WIN
    // Neither cmd nor PowerShell expands wildcards for a program.
    QCOMPARE(KX_Platform::expandArguments(qslArguments, {"KX_", "KXW_"}),
             QStringList({"x.txt", "a.txt", "b.txt", "*.none", ""}));
#else
    // The shell has expanded what it could; what reaches the program stays.
    QCOMPARE(KX_Platform::expandArguments(qslArguments, {"KX_", "KXW_"}), qslArguments);
#endif
}

void tst_KX_Platform::longFileName()
{
    TemporaryCurrentDir dir;
    QVERIFY(dir.isValid());
    const QString qsLongName = QStringLiteral("a list with a long name.txt");
    QVERIFY(writeBytes(QStringLiteral("sub/") + qsLongName, "A1\n"));
    QCOMPARE(KX_Platform::longFileName(QStringLiteral("sub/") + qsLongName), QStringLiteral("sub/") + qsLongName);
    QCOMPARE(KX_Platform::longFileName(QStringLiteral("missing.txt")), QStringLiteral("missing.txt"));
    QCOMPARE(KX_Platform::longFileName(QString()), QString());
#ifdef Q_OS_WIN
    const QString qsShortName = shortFileName(QDir(QStringLiteral("sub")).absoluteFilePath(qsLongName));
    QVERIFY(!qsShortName.isEmpty());
    if (qsShortName == qsLongName)
        QSKIP("this file system keeps no short names");
    // The folder part as given, the name in its long form.
    QCOMPARE(KX_Platform::longFileName(QStringLiteral("sub/") + qsShortName), QStringLiteral("sub/") + qsLongName);
    QCOMPARE(KX_Platform::longFileName(QStringLiteral("sub\\") + qsShortName), QStringLiteral("sub\\") + qsLongName);
    // A name that differs only in case stays as the user gave it.
    QCOMPARE(KX_Platform::longFileName(QStringLiteral("sub/") + qsLongName.toUpper()),
             QStringLiteral("sub/") + qsLongName.toUpper());
#endif
}

// Each port reports the failure of its own calls in its own kind: a C
// runtime's errno taken for a Windows code, or the other way round, reads as
// some other error.
void tst_KX_Platform::portsGiveTheirOwnKind()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsTaken = dir.filePath(QStringLiteral("taken"));
    QVERIFY(writeBytes(qsTaken, QByteArray()));

    QFile file;
    KX_SystemError error;
    QVERIFY(!KX_Platform::createNewFile(file, qsTaken, KX_Platform::cleanupPath(qsTaken), &error));
    QVERIFY(!file.isOpen());
#ifdef Q_OS_WIN
    QCOMPARE(error.kind(), KX_SystemError::Windows);
    QCOMPARE(error.code(), qint64(ERROR_FILE_EXISTS));
#else
    QCOMPARE(error.kind(), KX_SystemError::Errno);
    QCOMPARE(error.code(), qint64(EEXIST));
#endif

    const QString qsMissing = dir.filePath(QStringLiteral("missing/new"));
    error = KX_SystemError();
    QVERIFY(!KX_Platform::createNewFile(file, qsMissing, KX_Platform::cleanupPath(qsMissing), &error));
#ifdef Q_OS_WIN
    QCOMPARE(error.kind(), KX_SystemError::Windows);
    QCOMPARE(error.code(), qint64(ERROR_PATH_NOT_FOUND));
#else
    QCOMPARE(error.code(), qint64(ENOENT));
#endif

    // A folder at the target's name stays, and says why.
    const QString qsFolder = dir.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkdir(qsFolder));
    error = KX_SystemError();
    QVERIFY(!KX_Platform::replaceFile(qsTaken, qsFolder, &error));
    QVERIFY(QFileInfo(qsFolder).isDir());
    QVERIFY(QFileInfo(qsTaken).isFile());
#ifdef Q_OS_WIN
    QCOMPARE(error.kind(), KX_SystemError::Windows);
    QCOMPARE(error.code(), qint64(ERROR_ACCESS_DENIED));
#else
    QCOMPARE(error.code(), qint64(EISDIR));
    QCOMPARE(KX_Platform::openDirectory(dir.filePath(QStringLiteral("missing")), &error), -1);
    QCOMPARE(error.code(), qint64(ENOENT));
#endif
    QVERIFY(!error.text().isEmpty());
}

void tst_KX_Platform::newFileNeverThroughALink_data()
{
    QTest::addColumn<QString>("leadsTo");
    QTest::addColumn<bool>("exists");

    QTest::newRow("a link to a file") << "file" << true;
    QTest::newRow("a dangling link") << "gone" << false;
    QTest::newRow("a link to a folder") << "folder" << true;
}

// A link planted at the new file's name is a name taken: the call fails as
// for any existing entry, and what the link leads to is neither made nor
// written.
void tst_KX_Platform::newFileNeverThroughALink()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, leadsTo);
    QFETCH(bool, exists);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsFile = dir.filePath(QStringLiteral("file"));
    QVERIFY(writeBytes(qsFile, "codes"));
    QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("folder"))));
    const QString qsLink = dir.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(dir.filePath(leadsTo), qsLink));

    QFile file;
    KX_SystemError error;
    QVERIFY(!KX_Platform::createNewFile(file, qsLink, KX_Platform::cleanupPath(qsLink), &error));
    QVERIFY(!file.isOpen());
    QCOMPARE(error.kind(), KX_SystemError::Errno);
    QCOMPARE(error.code(), qint64(EEXIST));
    QCOMPARE(QFileInfo(qsLink).symLinkTarget(), dir.filePath(leadsTo));
    QCOMPARE(QFileInfo::exists(dir.filePath(leadsTo)), exists);
    QCOMPARE(readBytes(qsFile), QByteArray("codes"));
#else
    QSKIP("links need a privilege on Windows");
#endif
}

#ifdef Q_OS_WIN
namespace {

const wchar_t *wide(const QString &qsText)
{
    return reinterpret_cast<const wchar_t *>(qsText.utf16());
}

// What the C runtime's expansion makes of the pattern: the files that
// FindFirstFileW finds, by name in upper case, the sheets only where the
// pattern asks for them, the pattern itself where nothing is left.
QStringList systemExpansion(const QString &qsPattern)
{
    WIN32_FIND_DATAW data;
    const HANDLE hFind = FindFirstFileW(wide(QDir::toNativeSeparators(qsPattern)), &data);
    QStringList qslNames;
    for (bool bMore = hFind != INVALID_HANDLE_VALUE; bMore; bMore = FindNextFileW(hFind, &data)) {
        const QString qsName = QString::fromWCharArray(data.cFileName);
        const bool bSheet = qsName.startsWith(QLatin1String("KX_"), Qt::CaseInsensitive)
            && !qsPattern.startsWith(QLatin1String("KX_"), Qt::CaseInsensitive);
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !bSheet)
            qslNames.append(qsName);
    }
    if (hFind != INVALID_HANDLE_VALUE)
        FindClose(hFind);
    std::sort(qslNames.begin(), qslNames.end(),
              [](const QString &qsLeft, const QString &qsRight) { return qsLeft.toUpper() < qsRight.toUpper(); });
    return qslNames.isEmpty() ? QStringList{qsPattern} : qslNames;
}

} // namespace

void tst_KX_Platform::wildcardsMatchAsTheSystemDoes_data()
{
    QTest::addColumn<QString>("pattern");

    // Windows and Wine differ on some of these ("*." and "a?.txt" against
    // a.txt); the tool follows whichever system it runs on.
    for (const char *pszPattern : {"*.*", "*.", "*", "?", "??", "a?.txt", "?.txt", "*.txt", "a.*", "*.b*", "*.tx?",
                                   "*.*.*", "KX_*", "*.none"})
        QTest::newRow(pszPattern) << QString::fromLatin1(pszPattern);
}

void tst_KX_Platform::wildcardsMatchAsTheSystemDoes()
{
    QFETCH(QString, pattern);

    TemporaryCurrentDir dir;
    QVERIFY(dir.isValid());
    for (const QString &qsName : wildcardFolder())
        QVERIFY(writeBytes(qsName, "A1\r\n"));
    QVERIFY(QDir().mkdir(QStringLiteral("sub.txt")));
    QCOMPARE(KX_Platform::expandWildcard(pattern, {"KX_", "KXW_"}), systemExpansion(pattern));
}

void tst_KX_Platform::ansiCodecCarriesACharacterAcrossPieces()
{
    const UINT uCodePage = GetACP();
    if (uCodePage != 936 && uCodePage != 1252)
        QSKIP("rows for code pages 936 and 1252 only");
    // A stream cut inside a pair, after a lead byte whose pair is none, and
    // after a lead byte that has yet to meet its pair: in 936 it waits for
    // the next piece.
    const std::unique_ptr<QTextDecoder> pDecoder(KX_Platform::systemTextCodec()->makeDecoder());
    QString qsText;
    for (const char *pszPiece : {"\xD6", "\xD0\x81", "1", "\x81"})
        qsText += pDecoder->toUnicode(pszPiece, int(strlen(pszPiece)));
    // 1252 has no character for 0x81 either.
    QCOMPARE(qsText, uCodePage == 936 ? QString::fromUtf8("\xE4\xB8\xAD\xEF\xBF\xBD" "1")
                                      : QString::fromUtf8("\xC3\x96\xC3\x90\xEF\xBF\xBD" "1\xEF\xBF\xBD"));
    QVERIFY(pDecoder->hasFailure());
}

void tst_KX_Platform::ansiCodecCountsWhatIsNoCharacter_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // How many bytes are no character, in 936 and in 1252; the line
    // decoder goes character by character only where the count says so.
    QTest::addColumn<int>("invalid936");
    QTest::addColumn<int>("invalid1252");
    // A lead byte at the end of a piece waits for the next one in 936.
    QTest::addColumn<int>("pending936");

    // 0x81 is no character in 1252's published table either, though
    // Windows' own call gives it U+0081.
    QTest::newRow("characters") << QByteArray("A\xD6\xD0" "1") << 0 << 0 << 0;
    QTest::newRow("a lead byte before a digit") << QByteArray("A\x81" "1") << 1 << 1 << 0;
    QTest::newRow("two lead bytes before digits") << QByteArray("\x81" "1\x81" "2") << 2 << 2 << 0;
    QTest::newRow("byte FF twice") << QByteArray("\xFF\xFF") << 2 << 0 << 0;
    QTest::newRow("a lead byte at the end") << QByteArray("\x81" "1AB\x81") << 1 << 2 << 1;
    // In 936 three pairs of its third GBK region.
    QTest::newRow("1252's C1 stand-ins among its characters")
        << QByteArray("\x8D\x8E\x8F\x90\x9D\x9E" "1") << 0 << 4 << 0;
}

void tst_KX_Platform::ansiCodecCountsWhatIsNoCharacter()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, invalid936);
    QFETCH(int, invalid1252);
    QFETCH(int, pending936);

    const UINT uCodePage = GetACP();
    if (uCodePage != 936 && uCodePage != 1252)
        QSKIP("rows for code pages 936 and 1252 only");
    QTextCodec::ConverterState state;
    const QString qsText = KX_Platform::systemTextCodec()->toUnicode(bytes.constData(), bytes.size(), &state);
    const int iInvalid = uCodePage == 936 ? invalid936 : invalid1252;
    QCOMPARE(state.invalidChars, iInvalid);
    QCOMPARE(int(qsText.count(QChar(QChar::ReplacementCharacter))), iInvalid);
    QCOMPARE(state.remainingChars, uCodePage == 936 ? pending936 : 0);
}
#endif

#ifdef Q_OS_UNIX
namespace {

// Every signal at its default action, as a program starts, for as long as
// this lives; the test's own handlers come back afterwards.
class DefaultSignals
{
public:
    DefaultSignals()
    {
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        for (int iSignal = 1; iSignal < NSIG; ++iSignal) {
            if (iSignal != SIGKILL && iSignal != SIGSTOP && ::sigaction(iSignal, &fallback, &m_saved[iSignal]) == 0)
                m_bSaved[iSignal] = true;
        }
    }
    ~DefaultSignals()
    {
        for (int iSignal = 1; iSignal < NSIG; ++iSignal) {
            if (m_bSaved[iSignal])
                (void)::sigaction(iSignal, &m_saved[iSignal], nullptr);
        }
    }
    DefaultSignals(const DefaultSignals &) = delete;
    DefaultSignals &operator=(const DefaultSignals &) = delete;

private:
    struct sigaction m_saved[NSIG] = {};
    bool m_bSaved[NSIG] = {};
};

} // namespace

void tst_KX_Platform::interruptCleanupCoversSignal_data()
{
    QTest::addColumn<int>("signal");

    struct Named
    {
        const char *pszName;
        int iSignal;
    };
    QVector<Named> qvSignals = {{"SIGQUIT", SIGQUIT}, {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},
                                {"SIGALRM", SIGALRM}, {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
                                {"SIGXCPU", SIGXCPU}, {"SIGPOLL", SIGPOLL},     {"SIGSTKFLT", SIGSTKFLT},
                                {"SIGPWR", SIGPWR}};
    for (const Named &named : qAsConst(qvSignals))
        QTest::newRow(named.pszName) << named.iSignal;
    for (int iSignal = SIGRTMIN; iSignal <= SIGRTMAX; ++iSignal)
        QTest::addRow("SIGRTMIN+%d", iSignal - SIGRTMIN) << iSignal;
    // A sanitizer keeps its own handlers for the faults it reports.
#ifndef CODESHEET_SANITIZED
    qvSignals = {{"SIGILL", SIGILL}, {"SIGTRAP", SIGTRAP}, {"SIGABRT", SIGABRT}, {"SIGBUS", SIGBUS},
                 {"SIGFPE", SIGFPE}, {"SIGSEGV", SIGSEGV}, {"SIGSYS", SIGSYS}};
    for (const Named &named : qAsConst(qvSignals))
        QTest::newRow(named.pszName) << named.iSignal;
#endif
}

// tst_safety_signals interrupts the program with SIGINT, SIGTERM and SIGHUP
// while a sheet is half written: the unfinished sheet goes, and the program
// ends the signal's way. Any other signal that would end the program must
// get that same handler, installed the same way.
void tst_KX_Platform::interruptCleanupCoversSignal()
{
    QFETCH(int, signal);

    const DefaultSignals defaults;
    KX_Platform::installInterruptCleanup();
    struct sigaction interrupt = {};
    struct sigaction action = {};
    QCOMPARE(::sigaction(SIGINT, nullptr, &interrupt), 0);
    QVERIFY(interrupt.sa_handler != SIG_DFL && interrupt.sa_handler != SIG_IGN);
    QCOMPARE(::sigaction(signal, nullptr, &action), 0);
    QVERIFY2(action.sa_handler == interrupt.sa_handler, "not the interrupt's handler");
    QCOMPARE(action.sa_flags, interrupt.sa_flags);
}
#endif

#ifdef Q_OS_UNIX
// What tells a list's change: its device and number (numbers repeat across
// file systems) and its times to the nanosecond (a rewrite within the same
// second), as coreutils' stat reads them.
void tst_KX_Platform::fileStateAsTheSystemTellsIt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsFile = dir.filePath(QStringLiteral("list.txt"));
    QVERIFY(writeBytes(qsFile, "A1\nA2\n"));
    QCOMPARE(QProcess::execute(QStringLiteral("touch"), {QStringLiteral("-d"),
                                                         QStringLiteral("2026-01-02 03:04:05.123456789"), qsFile}),
             0);
    QProcess stat;
    stat.start(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%d %i %s %.9Y %.9Z"), qsFile});
    QVERIFY(stat.waitForFinished());
    const QList<QByteArray> fields = stat.readAllStandardOutput().trimmed().split(' ');
    QCOMPARE(fields.size(), 5);
    const auto nanoseconds = [](const QByteArray &qbaTime) {
        const QList<QByteArray> parts = qbaTime.split('.');
        return parts.at(0).toLongLong() * 1000000000 + parts.value(1).leftJustified(9, '0').toLongLong();
    };

    QFile file(qsFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const KX_FileState state = KX_Platform::openFileState(file);
    QVERIFY(state.bValid);
    QCOMPARE(state.iDevice, fields.at(0).toULongLong());
    QCOMPARE(state.iFile, fields.at(1).toULongLong());
    QCOMPARE(state.iSize, fields.at(2).toLongLong());
    QCOMPARE(state.iModified, nanoseconds(fields.at(3)));
    QCOMPARE(state.iModified % 1000000000, Q_INT64_C(123456789));
    QCOMPARE(state.iChanged, nanoseconds(fields.at(4)));
}
#endif

QTEST_GUILESS_MAIN(tst_KX_Platform)
#include "tst_kx_platform.moc"
