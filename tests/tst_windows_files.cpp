#include "KX_WorkbookReader.h"
#include "support/tool_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>
#include <xlsxwriter.h>

// The promise of every run where Windows is unkind: names that spell one
// file in many ways, files that other programs hold open, devices behind file
// names, attributes a user gave the old sheet, wildcards, lists in the ANSI
// code page, and a console nobody sees.
class tst_WindowsFiles : public QObject
{
    Q_OBJECT

private slots:
    void listNamedBySpelling_data();
    void listNamedBySpelling();
    void listNamedWithTrailingDotsOrSpaces_data();
    void listNamedWithTrailingDotsOrSpaces();
    void namesEndingInDotsOrSpacesOnDisk_data();
    void namesEndingInDotsOrSpacesOnDisk();
    void starDotStarTakesNamesWithoutADot();
    void ansiCodePageBytes_data();
    void ansiCodePageBytes();
    void consoleWithoutAWindowDoesNotWait();
    void hardLinkIsAnEntryOfItsOwn();
    void fileHeldByAnotherProgram_data();
    void fileHeldByAnotherProgram();
    void listHeldForWriting_data();
    void listHeldForWriting();
    void workbookHeldByAnotherProgram_data();
    void workbookHeldByAnotherProgram();
    void newWorkbookHeldByAnotherProgram_data();
    void newWorkbookHeldByAnotherProgram();
    void workbookForEveryName_data();
    void workbookForEveryName();
    void marksFollowTheirCodes_data();
    void marksFollowTheirCodes();
    void fullTemporaryFolderLeavesNothing();
    void devicePathsAreRefused_data();
    void devicePathsAreRefused();
    void attributesOfTheOldSheetStay_data();
    void attributesOfTheOldSheetStay();
};

namespace {

const QByteArray qbaListNamedInRun("该文件是本次命令行中的码表, 不予覆盖");

const wchar_t *wide(const QString &qsText)
{
    return reinterpret_cast<const wchar_t *>(qsText.utf16());
}

// A file_holder, its messages on standard output; ended when it goes.
class Holder : public TestProcess
{
public:
    Holder()
        : TestProcess(QStringLiteral(FILE_HOLDER_EXE), mergedChannels())
    {
    }

    bool start(const QStringList &qslArgs) { return TestProcess::start(QString(), qslArgs); }
    // Everything it printed.
    QByteArray stop()
    {
        kill();
        return finish().qbaOut;
    }

private:
    static RunOptions mergedChannels()
    {
        RunOptions options;
        options.bMergedChannels = true;
        return options;
    }
};

} // namespace

void tst_WindowsFiles::listNamedBySpelling_data()
{
    QTest::addColumn<QString>("list");
    // How the second argument names the list's sheet; "short" asks Windows
    // for its 8.3 name.
    QTest::addColumn<QString>("spelling");

    QTest::newRow("trailing dot") << "a.txt" << "KX_a.txt.";
    QTest::newRow("trailing space") << "a.txt" << "KX_a.txt ";
    QTest::newRow("trailing dots and spaces") << "a.txt" << "KX_a.txt . .";
    QTest::newRow("other case") << "a.txt" << "kx_A.TXT";
    QTest::newRow("8.3 short name") << "longlistname.txt" << "short";
    QTest::newRow("full path with a trailing dot") << "a.txt" << "full:KX_a.txt.";
}

void tst_WindowsFiles::listNamedBySpelling()
{
    QFETCH(QString, list);
    QFETCH(QString, spelling);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsSheetName = QStringLiteral("KX_") + list;
    const QString qsSheet = dir.filePath(qsSheetName);
    const QByteArray qbaOtherList = "B1\r\nB2\r\n";
    QVERIFY(writeBytes(dir.filePath(list), "A1\r\nA2\r\n"));
    QVERIFY(writeBytes(qsSheet, qbaOtherList));
    if (spelling == QLatin1String("short")) {
        wchar_t awcShort[MAX_PATH];
        const DWORD dwLength = GetShortPathNameW(wide(QDir::toNativeSeparators(qsSheet)), awcShort, MAX_PATH);
        QVERIFY(dwLength > 0 && dwLength < MAX_PATH);
        spelling = QFileInfo(QString::fromWCharArray(awcShort, int(dwLength))).fileName();
        if (spelling.compare(qsSheetName, Qt::CaseInsensitive) == 0)
            QSKIP("this file system makes no 8.3 short names");
    } else if (spelling.startsWith(QLatin1String("full:"))) {
        spelling = QDir::toNativeSeparators(dir.filePath(spelling.mid(5)));
    }

    // The list whose sheet it would be comes first, then the same list spelt
    // another way: its codes must stay.
    const Run run = runTool(dir.path(), {list, spelling});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QCOMPARE(run.iExitCode, 0);
    QVERIFY2(run.qbaOut.startsWith(writeFailure(qsSheetName.toUtf8(), qbaListNamedInRun)), qPrintable(failureText(run)));
    QCOMPARE(readBytes(qsSheet), qbaOtherList);
    QCOMPARE(readBytes(dir.filePath(list)), QByteArray("A1\r\nA2\r\n"));
    // No temporary file stays behind.
    const QRegularExpression temporary(QStringLiteral("^KX_.*\\.[A-Za-z0-9]{6}$"));
    for (const QString &qsEntry : folderEntries(dir.path()))
        QVERIFY2(!temporary.match(qsEntry).hasMatch(), qPrintable(qsEntry));
}

void tst_WindowsFiles::listNamedWithTrailingDotsOrSpaces_data()
{
    QTest::addColumn<QString>("argument");
    // Null when the list is not there.
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("output");

    const QByteArray qbaList("A1\r\n");
    QTest::newRow("trailing space") << "a.txt " << qbaList << success("a.txt");
    QTest::newRow("trailing spaces") << "a.txt   " << qbaList << success("a.txt");
    QTest::newRow("trailing dot") << "a.txt." << qbaList << success("a.txt");
    QTest::newRow("trailing dots and spaces") << "a.txt . ." << qbaList << success("a.txt");
    QTest::newRow("in a folder, trailing space") << "sub\\a.txt " << qbaList << success("a.txt");
    QTest::newRow("missing list, trailing space") << "a.txt " << QByteArray() << emptyMessage("a.txt");
}

void tst_WindowsFiles::listNamedWithTrailingDotsOrSpaces()
{
    QFETCH(QString, argument);
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, output);

    // What Windows' own CreateFileW opens under that name, the tool opens;
    // its sheet and its messages name the file as it is on disk.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsList = dir.filePath(argument.startsWith(QLatin1String("sub")) ? QStringLiteral("sub/a.txt")
                                                                                  : QStringLiteral("a.txt"));
    if (!list.isNull())
        QVERIFY(writeBytes(qsList, list));
    const Run run = runTool(dir.path(), {argument});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QCOMPARE(run.iExitCode, 0);
    QCOMPARE(run.qbaOut, output);
    if (list.isNull()) {
        QCOMPARE(folderEntries(dir.path()), QStringList());
        return;
    }
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_a.txt"))), sheet("A1,\r\n"));
    // The sheet beside the list's folder entry, no other spelling of it.
    const QString qsListEntry = argument.startsWith(QLatin1String("sub")) ? QStringLiteral("sub") : QStringLiteral("a.txt");
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KX_a.txt"), qsListEntry}));
}

namespace {

// The path behind \\?\, where Windows takes a name as it is: the only way a
// Windows program reaches "n.txt." or "n.txt ".
QString verbatim(const QString &qsPath)
{
    return QStringLiteral("\\\\?\\") + QDir::toNativeSeparators(QFileInfo(qsPath).absoluteFilePath());
}

// Files made behind \\?\ and removed so when this goes: QTemporaryDir's
// clean-up cannot reach them.
class VerbatimFiles
{
public:
    bool write(const QString &qsPath, const QByteArray &qbaData)
    {
        const HANDLE hFile = CreateFileW(wide(verbatim(qsPath)), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile == INVALID_HANDLE_VALUE)
            return false;
        m_qslPaths.append(qsPath);
        DWORD dwWritten = 0;
        const bool bWritten = WriteFile(hFile, qbaData.constData(), DWORD(qbaData.size()), &dwWritten, nullptr)
            && dwWritten == DWORD(qbaData.size());
        CloseHandle(hFile);
        return bWritten;
    }
    ~VerbatimFiles()
    {
        for (const QString &qsPath : qAsConst(m_qslPaths))
            (void)DeleteFileW(wide(verbatim(qsPath)));
    }

private:
    QStringList m_qslPaths;
};

QByteArray readVerbatim(const QString &qsPath)
{
    const HANDLE hFile = CreateFileW(wide(verbatim(qsPath)), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return QByteArray();
    QByteArray qbaData(4096, '\0');
    DWORD dwRead = 0;
    const bool bRead = ReadFile(hFile, qbaData.data(), DWORD(qbaData.size()), &dwRead, nullptr);
    CloseHandle(hFile);
    return bRead ? qbaData.left(int(dwRead)) : QByteArray();
}

// Each list's one code tells the lists apart: "n.txt." holds n_txt_.
QByteArray codeOf(const QString &qsList)
{
    return QFileInfo(qsList).fileName().toLatin1().replace('.', '_').replace(' ', '-');
}

} // namespace

void tst_WindowsFiles::namesEndingInDotsOrSpacesOnDisk_data()
{
    // Made behind \\?\, as a zip archive, a Unix tool or a share leaves them.
    QTest::addColumn<QStringList>("lists");
    // "full:" makes the argument the full path Explorer hands on for a
    // dropped file, "verbatim:" the path behind \\?\.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("output");
    // The lists that get a sheet (and, asked for, a workbook).
    QTest::addColumn<QStringList>("converted");

    const QStringList qslBoth{QStringLiteral("n.txt"), QStringLiteral("n.txt.")};
    const QStringList qslDot{QStringLiteral("b.txt.")};
    const QStringList qslSpace{QStringLiteral("s.txt ")};
    const QByteArray qbaDotRefused = trailingDotOrSpaceMessage("b.txt.");
    const QByteArray qbaSpaceRefused = trailingDotOrSpaceMessage("s.txt ");

    // Each is itself: n.txt once, n.txt. never as n.txt.
    QTest::newRow("n.txt and n.txt., *.*") << qslBoth << QStringList{"*.*"}
                                           << success("n.txt") + trailingDotOrSpaceMessage("n.txt.")
                                           << QStringList{"n.txt"};
    QTest::newRow("n.txt. and n.txt by name") << qslBoth << QStringList{"n.txt.", "n.txt"}
                                              << trailingDotOrSpaceMessage("n.txt.") + success("n.txt")
                                              << QStringList{"n.txt"};
    QTest::newRow("n.txt and n.txt. dropped") << qslBoth << QStringList{"full:n.txt", "full:n.txt."}
                                              << success("n.txt") + trailingDotOrSpaceMessage("n.txt.")
                                              << QStringList{"n.txt"};
    // Never a message about b.txt, which is not there.
    QTest::newRow("b.txt. alone, *.*") << qslDot << QStringList{"*.*"} << qbaDotRefused << QStringList();
    QTest::newRow("b.txt. alone, b*") << qslDot << QStringList{"b*"} << qbaDotRefused << QStringList();
    QTest::newRow("b.txt. alone by name") << qslDot << QStringList{"b.txt."} << qbaDotRefused << QStringList();
    QTest::newRow("b.txt. alone dropped") << qslDot << QStringList{"full:b.txt."} << qbaDotRefused << QStringList();
    QTest::newRow("b.txt. alone behind \\\\?\\") << qslDot << QStringList{"verbatim:b.txt."} << qbaDotRefused
                                                 << QStringList();
    QTest::newRow("b.txt. in a folder") << QStringList{"sub/b.txt."} << QStringList{"sub\\b.txt."} << qbaDotRefused
                                        << QStringList();
    QTest::newRow("s.txt  alone, *") << qslSpace << QStringList{"*"} << qbaSpaceRefused << QStringList();
    QTest::newRow("s.txt  alone by name") << qslSpace << QStringList{"s.txt "} << qbaSpaceRefused << QStringList();
    QTest::newRow("s.txt  alone dropped") << qslSpace << QStringList{"full:s.txt "} << qbaSpaceRefused
                                          << QStringList();
    QTest::newRow("dots and spaces by name") << QStringList{"d.txt . ."} << QStringList{"d.txt . ."}
                                             << trailingDotOrSpaceMessage("d.txt . .") << QStringList();
    // Folders, as ever.
    QTest::newRow(". and ..") << QStringList() << QStringList{".", ".."} << emptyMessage(".") + emptyMessage("..")
                              << QStringList();
    // A sheet's name with a trailing dot is still a sheet's: *.* passes it by.
    QTest::newRow("a.txt and KX_a.txt., *.*") << QStringList{"a.txt", "KX_a.txt."} << QStringList{"*.*"}
                                              << success("a.txt") << QStringList{"a.txt"};
    QTest::newRow("KX_a.txt., KX_*") << QStringList{"KX_a.txt."} << QStringList{"KX_*"}
                                     << trailingDotOrSpaceMessage("KX_a.txt.") << QStringList();
}

void tst_WindowsFiles::namesEndingInDotsOrSpacesOnDisk()
{
    QFETCH(QStringList, lists);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, output);
    QFETCH(QStringList, converted);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    VerbatimFiles files;
    QStringList qslEntries;
    for (const QString &qsList : qAsConst(lists)) {
        const QString qsPath = dir.filePath(qsList);
        QVERIFY(QDir().mkpath(QFileInfo(qsPath).path()));
        QVERIFY2(files.write(qsPath, codeOf(qsList) + "\r\n"), qPrintable(qsList));
        qslEntries.append(qsList.section(QLatin1Char('/'), 0, 0));
    }
    for (QString &qsArgument : arguments) {
        if (qsArgument.startsWith(QLatin1String("full:")))
            qsArgument = QDir::toNativeSeparators(dir.filePath(qsArgument.mid(5)));
        else if (qsArgument.startsWith(QLatin1String("verbatim:")))
            qsArgument = verbatim(dir.filePath(qsArgument.mid(9)));
    }
    const Run run = runTool(dir.path(), arguments, workbookOptions());
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QCOMPARE(run.iExitCode, 0);
    QCOMPARE(run.qbaOut, output);

    for (const QString &qsList : qAsConst(converted)) {
        QCOMPARE(readVerbatim(dir.filePath(QStringLiteral("KX_") + qsList)), sheet(codeOf(qsList) + ",\r\n"));
        QVERIFY(readVerbatim(dir.filePath(QStringLiteral("KXW_") + qsList + QStringLiteral(".xlsx"))).startsWith("PK"));
        qslEntries << QStringLiteral("KX_") + qsList << QStringLiteral("KXW_") + qsList + QStringLiteral(".xlsx");
    }
    // Nothing else written, and every list as it was.
    qslEntries.sort();
    QCOMPARE(folderEntries(dir.path()), qslEntries);
    for (const QString &qsList : qAsConst(lists))
        QCOMPARE(readVerbatim(dir.filePath(qsList)), codeOf(qsList) + "\r\n");
}

void tst_WindowsFiles::starDotStarTakesNamesWithoutADot()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The sheets of two of the lists, as an earlier run left them.
    for (const QString &qsName : wildcardFolder())
        QVERIFY(writeBytes(dir.filePath(qsName), qsName.startsWith(QLatin1String("KX_")) ? sheet("OLD,\r\n") : "A1\r\n"));

    // Every list, dotted or not, and none of the sheets.
    const Run run = runTool(dir.path(), {QStringLiteral("*.*")});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, success("a.b.txt") + success("a.txt") + success("a.txt.bak") + success("A1") + success("ab.txt")
                             + success("abc.txtx") + success("b") + success("noext") + success("x.tx"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_noext"))), sheet("A1,\r\n"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_a.txt"))), sheet("A1,\r\n"));
}

void tst_WindowsFiles::ansiCodePageBytes_data()
{
    QTest::addColumn<QByteArray>("list");
    // The sheet's rows in code page 936 and in 1252, fixed by hand from the
    // published tables: in 936 0x81 is no character alone and starts a pair;
    // 1252 has no character for 81, 8D, 8F, 90 and 9D.
    QTest::addColumn<QByteArray>("rows936");
    QTest::addColumn<QByteArray>("rows1252");

    QTest::newRow("lead byte before a digit")
        << QByteArray("A\x81" "12\r\nB\x81" "34\r\n") << QByteArray("A\xEF\xBF\xBD" "12,\r\nB\xEF\xBF\xBD" "34,\r\n")
        << QByteArray("A\xEF\xBF\xBD" "12,\r\nB\xEF\xBF\xBD" "34,\r\n");
    QTest::newRow("lead byte before CR") << QByteArray("AB\x81\r\nCDE\r\n") << QByteArray("AB\xEF\xBF\xBD,\r\nCDE,\r\n")
                                         << QByteArray("AB\xEF\xBF\xBD,\r\nCDE,\r\n");
    QTest::newRow("lead byte before LF") << QByteArray("AB\x81\nCDE\n") << QByteArray("AB\xEF\xBF\xBD,\r\nCDE,\r\n")
                                         << QByteArray("AB\xEF\xBF\xBD,\r\nCDE,\r\n");
    QTest::newRow("lead byte at the end of the list") << QByteArray("CDE\r\nAB\x81") << QByteArray("CDE,\r\nAB\xEF\xBF\xBD,\r\n")
                                                      << QByteArray("CDE,\r\nAB\xEF\xBF\xBD,\r\n");
    // Windows' own table gives 0xFF the private-use U+F8F5 in 936.
    QTest::newRow("byte FF") << QByteArray("12\xFF" "34\r\nAB\xFF" "CD\r\n")
                             << QByteArray("12\xEF\xBF\xBD" "34,\r\nAB\xEF\xBF\xBD" "CD,\r\n")
                             << QByteArray("12\xC3\xBF" "34,\r\nAB\xC3\xBF" "CD,\r\n");
    QTest::newRow("character, lead byte, digit") << QByteArray("\xD6\xD0\x81" "1\r\n")
                                                 << QByteArray("\xE4\xB8\xAD\xEF\xBF\xBD" "1,\r\n")
                                                 << QByteArray("\xC3\x96\xC3\x90\xEF\xBF\xBD" "1,\r\n");
    // Each of 1252's unassigned bytes, each before a digit, which no pair of
    // 936 ends with.
    QTest::newRow("1252's unassigned bytes")
        << QByteArray("A\x81" "1\x8D" "2\x8F" "3\x90" "4\x9D" "5\r\n")
        << QByteArray("A\xEF\xBF\xBD" "1\xEF\xBF\xBD" "2\xEF\xBF\xBD" "3\xEF\xBF\xBD" "4\xEF\xBF\xBD" "5,\r\n")
        << QByteArray("A\xEF\xBF\xBD" "1\xEF\xBF\xBD" "2\xEF\xBF\xBD" "3\xEF\xBF\xBD" "4\xEF\xBF\xBD" "5,\r\n");
}

void tst_WindowsFiles::ansiCodePageBytes()
{
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, rows936);
    QFETCH(QByteArray, rows1252);

    // Every byte that is no character becomes one U+FFFD and takes nothing
    // with it; the lines of each row have the same length, so no warning.
    const UINT uCodePage = GetACP();
    if (uCodePage != 936 && uCodePage != 1252)
        QSKIP("rows for code pages 936 and 1252 only");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("l.txt")), list));
    const Run run = runTool(dir.path(), {QStringLiteral("l.txt")});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, success("l.txt"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_l.txt"))), sheet(uCodePage == 936 ? rows936 : rows1252));
}

void tst_WindowsFiles::consoleWithoutAWindowDoesNotWait()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), "A1\r\n"));
    // Alone on a console of its own that nobody sees: the program converts
    // and ends without waiting for Enter.
    const QString qsExe = QDir::toNativeSeparators(QFileInfo(QStringLiteral(CODESHEET_EXE)).absoluteFilePath());
    RunOptions options;
    options.bMergedChannels = true;
    options.iTimeoutMs = 90000;
    const Run launcher = runProgram(QStringLiteral(HIDDEN_CONSOLE_LAUNCHER_EXE), dir.path(),
                                    {QStringLiteral("30"), qsExe, QStringLiteral("a.txt")}, options);
    QVERIFY2(launcher.bFinished, qPrintable(failureText(launcher)));
    QCOMPARE(launcher.qbaOut.trimmed(), QByteArray("ended 0"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_a.txt"))), sheet("A1,\r\n"));
}

void tst_WindowsFiles::hardLinkIsAnEntryOfItsOwn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray qbaOtherList = "B1\r\nB2\r\n";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), "A1\r\nA2\r\n"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KX_a.txt")), qbaOtherList));
    QVERIFY(CreateHardLinkW(wide(QDir::toNativeSeparators(dir.filePath(QStringLiteral("other.txt")))),
                            wide(QDir::toNativeSeparators(dir.filePath(QStringLiteral("KX_a.txt")))), nullptr));

    // The list is read through other.txt, which stays: the entry KX_a.txt
    // may be replaced like any other link at the sheet's name.
    const Run run = runTool(dir.path(), {QStringLiteral("a.txt"), QStringLiteral("other.txt")});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, success("a.txt") + success("other.txt"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_a.txt"))), sheet("A1,\r\nA2,\r\n"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("other.txt"))), qbaOtherList);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_other.txt"))), sheet("B1,\r\nB2,\r\n"));
}

void tst_WindowsFiles::fileHeldByAnotherProgram_data()
{
    QTest::addColumn<QString>("held");
    // What the holder lets others do: r, w, d for reading, writing, deleting.
    QTest::addColumn<QString>("sharing");
    // How long it holds on once the new sheet exists; -1 for good.
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<bool>("written");
    // Whether the old sheet holds a mark, and so is kept before it is replaced.
    QTest::addColumn<bool>("marked");

    // As a virus scanner or an indexer looks at a changed file for a moment.
    QTest::newRow("old sheet held for a moment") << "old" << "r" << 300 << true << false;
    QTest::newRow("marked old sheet held for a moment") << "old" << "r" << 300 << true << true;
    // As a spreadsheet holds the sheet it shows.
    QTest::newRow("old sheet held for good") << "old" << "r" << -1 << false << false;
    QTest::newRow("marked old sheet held for good") << "old" << "r" << -1 << false << true;
    QTest::newRow("old sheet held for good, all shared") << "old" << "rwd" << -1 << false << false;
    QTest::newRow("marked old sheet held for good, all shared") << "old" << "rwd" << -1 << false << true;
    // As a sync client or an indexer opens a new file while it is written.
    QTest::newRow("new sheet held, reading and writing shared") << "new" << "rw" << -1 << true << false;
    QTest::newRow("new sheet held, all shared") << "new" << "rwd" << -1 << true << false;
    // The rename fails for good while another program holds the new sheet,
    // which must still go once that program lets go.
    QTest::newRow("old sheet held for good, new sheet held, all shared") << "both" << "rwd" << -1 << false << false;
}

void tst_WindowsFiles::fileHeldByAnotherProgram()
{
    QFETCH(QString, held);
    QFETCH(QString, sharing);
    QFETCH(int, milliseconds);
    QFETCH(bool, written);
    QFETCH(bool, marked);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsSheet = dir.filePath(QStringLiteral("KX_x.txt"));
    const QString qsNewSheet = QDir::toNativeSeparators(qsSheet) + QStringLiteral(".*");
    // Long enough to write that the holder finds the new sheet on its way.
    QByteArray qbaList;
    const int iCodes = held == QLatin1String("new") ? 1000000 : 2;
    for (int i = 0; i < iCodes; ++i)
        qbaList += QByteArray::number(10000000 + i) + "\r\n";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("x.txt")), qbaList));
    const QByteArray qbaOldSheet = sheet(marked ? "OLD,x\r\n" : "OLD,\r\n");
    QVERIFY(writeBytes(qsSheet, qbaOldSheet));

    Holder holder;
    Holder newSheetHolder;
    if (held == QLatin1String("both")) {
        QVERIFY(holder.start({QStringLiteral("hold"), QDir::toNativeSeparators(qsSheet), QStringLiteral("r"),
                              QStringLiteral("-1")}));
        QVERIFY(holder.waitForOutput("held"));
        QVERIFY(newSheetHolder.start({QStringLiteral("hold"), qsNewSheet, sharing, QString::number(milliseconds)}));
    } else if (held == QLatin1String("old")) {
        QVERIFY(holder.start({QStringLiteral("hold"), QDir::toNativeSeparators(qsSheet), sharing,
                              QString::number(milliseconds), qsNewSheet}));
        QVERIFY(holder.waitForOutput("held"));
    } else {
        QVERIFY(holder.start({QStringLiteral("hold"), qsNewSheet, sharing, QString::number(milliseconds)}));
    }
    const Run run = runTool(dir.path(), {QStringLiteral("x.txt")});
    const QByteArray qbaHolder = holder.stop();
    const QByteArray qbaNewSheetHolder = newSheetHolder.stop();
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QCOMPARE(run.iExitCode, 0);

    QStringList qslEntries = {QStringLiteral("KX_x.txt"), QStringLiteral("x.txt")};
    if (written) {
        const QString qsKept = QStringLiteral("KX_x.txt.old-1.csv");
        QCOMPARE(run.qbaOut, success("x.txt") + (marked ? sheetKept(qsKept.toUtf8(), "KX_x.txt") : QByteArray()));
        QCOMPARE(QFileInfo(qsSheet).size(), qint64(sheet("").size() + iCodes * 11));
        if (marked) {
            QCOMPARE(readBytes(dir.filePath(qsKept)), qbaOldSheet);
            qslEntries.prepend(qsKept);
            qslEntries.sort();
        }
    } else {
        // The system's own reason, after a short wait in vain. A marked
        // sheet's second name goes again, unless its holder keeps that from
        // being removed too: then the message names it.
        QByteArray qbaExpected = writeFailure("KX_x.txt", systemErrorText(EACCES, iWinAccessDenied).toUtf8());
        if (marked && !sharing.contains(QLatin1Char('d'))) {
            const QString qsKept = QStringLiteral("KX_x.txt.old-1.csv");
            qbaExpected += sheetKept(qsKept.toUtf8(), "KX_x.txt");
            QCOMPARE(readBytes(dir.filePath(qsKept)), qbaOldSheet);
            qslEntries.prepend(qsKept);
            qslEntries.sort();
        }
        QCOMPARE(run.qbaOut, qbaExpected);
        QCOMPARE(readBytes(qsSheet), qbaOldSheet);
    }
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("x.txt"))), qbaList);
    // The new sheet is gone once its holder has let go, whatever happened.
    QTRY_COMPARE_WITH_TIMEOUT(folderEntries(dir.path()), qslEntries, 5000);
    if (held != QLatin1String("new"))
        QVERIFY2(qbaHolder.contains("held"), qbaHolder.constData());
    if (held == QLatin1String("both"))
        QVERIFY2(qbaNewSheetHolder.contains("held"), qbaNewSheetHolder.constData());
}

void tst_WindowsFiles::listHeldForWriting_data()
{
    // How the holder opens the list (file_holder's sharing, "W" to write),
    // for how long, and whether the list is converted.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<bool>("converted");

    QTest::newRow("open for writing past the wait") << "rw" "W" << 6000 << false;
    QTest::newRow("open for writing a moment") << "rw" "W" << 1000 << true;
    QTest::newRow("open for reading") << "rw" << 6000 << true;
}

// A list another program still has open for writing may be half written:
// it is read once that program lets go, or refused.
void tst_WindowsFiles::listHeldForWriting()
{
    QFETCH(QString, how);
    QFETCH(int, milliseconds);
    QFETCH(bool, converted);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("x.txt")), "A1\r\nB2\r\n"));
    Holder holder;
    QVERIFY(holder.start({QStringLiteral("hold"), QDir::toNativeSeparators(dir.filePath(QStringLiteral("x.txt"))), how,
                          QString::number(milliseconds)}));
    QVERIFY(holder.waitForOutput("held"));
    const Run run = runTool(dir.path(), {QStringLiteral("x.txt")});
    (void)holder.stop();
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    if (converted) {
        QCOMPARE(run.qbaOut, success("x.txt"));
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_x.txt"))), sheet("A1,\r\nB2,\r\n"));
    } else {
        QCOMPARE(run.qbaOut, beingWrittenMessage("x.txt"));
        QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("x.txt")});
    }
}

void tst_WindowsFiles::workbookHeldByAnotherProgram_data()
{
    // How long the holder keeps the old workbook once the sheet is in place,
    // just before the workbook is; -1 for good.
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<bool>("written");

    QTest::newRow("old workbook held for a moment") << 300 << true;
    QTest::newRow("old workbook held for good") << -1 << false;
}

// The workbook is retried as the sheet is; held for good, it is a warning,
// and the sheet stands.
void tst_WindowsFiles::workbookHeldByAnotherProgram()
{
    QFETCH(int, milliseconds);
    QFETCH(bool, written);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsBook = dir.filePath(QStringLiteral("KXW_x.txt.xlsx"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("x.txt")), "A1\r\nB2\r\n"));
    const QByteArray qbaOldBook = "an older workbook";
    QVERIFY(writeBytes(qsBook, qbaOldBook));

    Holder holder;
    QVERIFY(holder.start({QStringLiteral("hold"), QDir::toNativeSeparators(qsBook), QStringLiteral("r"),
                          QString::number(milliseconds),
                          QDir::toNativeSeparators(dir.filePath(QStringLiteral("KX_x.txt")))}));
    QVERIFY(holder.waitForOutput("held"));
    const Run run = runTool(dir.path(), {QStringLiteral("x.txt")}, workbookOptions());
    const QByteArray qbaHolder = holder.stop();
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    QVERIFY2(qbaHolder.contains("held"), qbaHolder.constData());
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_x.txt"))), sheet("A1,\r\nB2,\r\n"));
    if (written) {
        // What stood there was no workbook: it is kept, held or not.
        QCOMPARE(run.qbaOut, success("x.txt")
                                 + workbookKept("KXW_x.txt.xlsx.old-1.xlsx", "KXW_x.txt.xlsx", "不是能读的工作簿"));
        QVERIFY(readBytes(qsBook).startsWith("PK\x03\x04"));
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_x.txt.xlsx.old-1.xlsx"))), qbaOldBook);
        QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KXW_x.txt.xlsx"), QStringLiteral("KXW_x.txt.xlsx.old-1.xlsx"),
                                                         QStringLiteral("KX_x.txt"), QStringLiteral("x.txt")}));
        return;
    }
    // It was kept by a second name, which the holder keeps from being taken
    // back: whole under both, and the warning says so.
    QCOMPARE(run.qbaOut, success("x.txt")
                             + workbookKept("KXW_x.txt.xlsx.old-1.xlsx", "KXW_x.txt.xlsx", "不是能读的工作簿")
                             + workbookFailure("KXW_x.txt.xlsx", systemErrorText(EACCES, iWinAccessDenied).toUtf8()));
    QCOMPARE(readBytes(qsBook), qbaOldBook);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_x.txt.xlsx.old-1.xlsx"))), qbaOldBook);
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KXW_x.txt.xlsx"), QStringLiteral("KXW_x.txt.xlsx.old-1.xlsx"),
                                                     QStringLiteral("KX_x.txt"), QStringLiteral("x.txt")}));
}

void tst_WindowsFiles::workbookForEveryName_data()
{
    // The folder the lists are in and the program runs in, and the list.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");

    // Names that 936, 1252 or both cannot spell: the workbook library opens
    // its file through the ANSI code page.
    QTest::newRow("Chinese") << QString() << QStringLiteral("清单.txt");
    QTest::newRow("Korean") << QString() << QStringLiteral("목록.txt");
    QTest::newRow("accented") << QString() << QStringLiteral("Zoë.txt");
    QTest::newRow("beyond the BMP") << QString() << QStringLiteral("\U00020000码.txt");
    QTest::newRow("in a folder named in Chinese") << QStringLiteral("清单") << QStringLiteral("a.txt");
    QTest::newRow("in a folder named with an accent") << QStringLiteral("Zoë") << QStringLiteral("a.txt");
}

// Every list whose sheet is written gets its workbook, whatever its name,
// its folder's and the code page; the console checks read such workbooks
// back.
void tst_WindowsFiles::workbookForEveryName()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);

    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QDir dir(temporary.filePath(folder));
    if (!writeBytes(dir.filePath(name), "000123\r\n")) {
        // Wine keeps names as Unix names in its locale's encoding, where
        // this one may have no spelling; Windows itself takes every name.
        if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
            QSKIP("Wine cannot store this name under this locale");
        QFAIL("the list could not be made");
    }
    const Run run = runTool(dir.path(), {name}, workbookOptions());
    QVERIFY2(run.bFinished && run.qbaOut == success(name.toUtf8()), qPrintable(failureText(run)));
    const QString qsBook = QStringLiteral("KXW_") + name + QStringLiteral(".xlsx");
    QStringList qslExpected = {qsBook, QStringLiteral("KX_") + name, name};
    qslExpected.sort();
    QCOMPARE(folderEntries(dir.path()), qslExpected);
    QVERIFY(readBytes(dir.filePath(qsBook)).startsWith("PK\x03\x04"));
}

void tst_WindowsFiles::marksFollowTheirCodes_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("Chinese") << QStringLiteral("清单.txt");
    QTest::newRow("accented") << QStringLiteral("Zoë.txt");
}

// A workbook marked by another writer (libxlsxwriter driven here, as a
// spreadsheet would save it: rows in another order, marks in B and C) gives
// its marks to the new one, read back by the reader the Linux tests hold to
// openpyxl.
void tst_WindowsFiles::marksFollowTheirCodes()
{
    QFETCH(QString, name);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!writeBytes(dir.filePath(name), "C1\r\nC2\r\nC3\r\n")) {
        if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
            QSKIP("Wine cannot store this name under this locale");
        QFAIL("the list could not be made");
    }
    const QString qsBook = dir.filePath(QStringLiteral("KXW_") + name + QStringLiteral(".xlsx"));
    {
        // Made under an ASCII name: the library opens it in the ANSI code page.
        const QByteArray qbaMade = QFile::encodeName(dir.filePath(QStringLiteral("made.xlsx")));
        lxw_workbook *pBook = workbook_new(qbaMade.constData());
        QVERIFY(pBook);
        lxw_doc_properties properties = {};
        properties.author = const_cast<char *>("codesheet");
        workbook_set_properties(pBook, &properties);
        lxw_worksheet *pSheet = workbook_add_worksheet(pBook, nullptr);
        worksheet_write_string(pSheet, 0, 0, "认证码", nullptr);
        worksheet_write_string(pSheet, 0, 1, "是否已使用", nullptr);
        worksheet_write_string(pSheet, 1, 0, "C3", nullptr);
        worksheet_write_string(pSheet, 1, 1, "是", nullptr);
        worksheet_write_number(pSheet, 1, 2, 7, nullptr);
        worksheet_write_string(pSheet, 2, 0, "C1", nullptr);
        worksheet_write_string(pSheet, 3, 0, "C2", nullptr);
        worksheet_write_string(pSheet, 3, 1, "否", nullptr);
        QCOMPARE(int(workbook_close(pBook)), int(LXW_NO_ERROR));
        QVERIFY(QFile::rename(dir.filePath(QStringLiteral("made.xlsx")), qsBook));
    }
    const Run run = runTool(dir.path(), {name}, workbookOptions());
    QVERIFY2(run.bFinished && run.qbaOut == success(name.toUtf8()), qPrintable(failureText(run)));
    QStringList qslExpected = {QStringLiteral("KXW_") + name + QStringLiteral(".xlsx"), QStringLiteral("KX_") + name, name};
    qslExpected.sort();
    QCOMPARE(folderEntries(dir.path()), qslExpected);

    QFile book(qsBook);
    QVERIFY(book.open(QIODevice::ReadOnly));
    KX_WorkbookReader reader(book);
    QVERIFY2(reader.open(), qPrintable(reader.error()));
    QVERIFY(reader.loadSharedStrings(nullptr));
    QStringList qslRows;
    QVERIFY(reader.readSheet(0, [&](int, KX_WorkbookReader::Row &row) {
        QStringList qslCells;
        for (KX_WorkbookReader::Cell &cell : row) {
            reader.resolve(cell);
            qslCells.append(cell.qsText);
        }
        qslRows.append(qslCells.join(QLatin1Char(',')));
        return true;
    }));
    QCOMPARE(qslRows, QStringList({"认证码,是否已使用", "C1", "C2,否", "C3,是,7"}));
}

// The library keeps its worksheets in the temporary folder and ignores the
// failed writes when that fills up; the workbook is then refused as
// incomplete, and its own folder goes with it. scripts/windows.sh names a
// folder on a file system of 192 KiB, where it may make one.
void tst_WindowsFiles::fullTemporaryFolderLeavesNothing()
{
    const QString qsSmallTemp = qEnvironmentVariable("CODESHEET_TEST_SMALL_TEMP");
    if (qsSmallTemp.isEmpty())
        QSKIP("no small folder for %TEMP% (CODESHEET_TEST_SMALL_TEMP)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("t.txt")), numberedCodes(200000)));
    const QByteArray qbaOldBook = "an older workbook";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KXW_t.txt.xlsx")), qbaOldBook));

    RunOptions options = workbookOptions();
    options.qslEnvironment << QStringLiteral("TEMP=") + qsSmallTemp << QStringLiteral("TMP=") + qsSmallTemp;
    const Run run = runTool(dir.path(), {QStringLiteral("t.txt")}, options);
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    const QByteArray qbaReason = "写入的工作簿不完整, 临时文件夹 " + QDir::toNativeSeparators(qsSmallTemp).toUtf8() + " 可能已满";
    QVERIFY2(run.qbaOut == success("t.txt") + workbookFailure("KXW_t.txt.xlsx", qbaReason), qPrintable(failureText(run)));
    QCOMPARE(run.qbaErr, QByteArray());
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_t.txt.xlsx"))), qbaOldBook);
    QCOMPARE(folderEntries(dir.path()),
             QStringList({QStringLiteral("KXW_t.txt.xlsx"), QStringLiteral("KX_t.txt"), QStringLiteral("t.txt")}));
    // Nothing of the library's is left in the temporary folder either.
    QCOMPARE(folderEntries(qsSmallTemp), QStringList());
}

void tst_WindowsFiles::newWorkbookHeldByAnotherProgram_data()
{
    // How long the holder keeps the new workbook, in the writer's own folder,
    // from the moment the library made it: past the rename's second of
    // retries, and past the removal's as well.
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<bool>("leftover");

    QTest::newRow("held past the rename") << 2000 << false;
    QTest::newRow("held past the removal") << 5000 << true;
}

// A program that opens the new workbook without letting it be removed (as
// scanners and indexers do) fails it; whatever it held is removed once it
// lets go, by this run or, where it held on longer, by the next.
void tst_WindowsFiles::newWorkbookHeldByAnotherProgram()
{
    QFETCH(int, milliseconds);
    QFETCH(bool, leftover);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Long enough to pack that the holder finds the new workbook on its way.
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("x.txt")), numberedCodes(100000)));
    const QString qsBook = dir.filePath(QStringLiteral("KXW_x.txt.xlsx"));
    const QByteArray qbaOldBook = "an older workbook";
    QVERIFY(writeBytes(qsBook, qbaOldBook));

    Holder holder;
    QVERIFY(holder.start({QStringLiteral("hold"),
                          QDir::toNativeSeparators(dir.filePath(QStringLiteral("KXW_~*.tmp/book.xlsx"))),
                          QStringLiteral("rw"), QString::number(milliseconds)}));
    const Run run = runTool(dir.path(), {QStringLiteral("x.txt")}, workbookOptions());
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    QStringList qslLeft = folderEntries(dir.path());
    QVERIFY(holder.waitForOutput("released"));
    const QByteArray qbaHolder = holder.stop();
    QVERIFY2(qbaHolder.contains("held"), qbaHolder.constData());

    const QByteArray qbaHeld = systemErrorText(0, ERROR_SHARING_VIOLATION).toUtf8();
    QByteArray qbaExpected = success("x.txt") + workbookFailure("KXW_x.txt.xlsx", qbaHeld);
    const QStringList qslFiles = {QStringLiteral("KXW_x.txt.xlsx"), QStringLiteral("KX_x.txt"), QStringLiteral("x.txt")};
    if (leftover) {
        const QStringList qslFolders = qslLeft.filter(QStringLiteral("KXW_~"));
        QCOMPARE(qslFolders.size(), 1);
        qbaExpected += workbookLeftover(qslFolders.first().toUtf8(), qbaHeld);
        QStringList qslExpected = QStringList(qslFiles) << qslFolders.first();
        qslExpected.sort();
        QCOMPARE(qslLeft, qslExpected);
    } else {
        QCOMPARE(qslLeft, qslFiles);
    }
    QVERIFY2(run.qbaOut == qbaExpected, qPrintable(failureText(run)));
    QCOMPARE(readBytes(qsBook), qbaOldBook);

    // The next run finds nobody holding what is left, removes it and writes
    // the workbook.
    const Run again = runTool(dir.path(), {QStringLiteral("x.txt")}, workbookOptions());
    QVERIFY2(again.bFinished
                 && again.qbaOut
                     == success("x.txt")
                         + workbookKept("KXW_x.txt.xlsx.old-1.xlsx", "KXW_x.txt.xlsx", "不是能读的工作簿"),
             qPrintable(failureText(again)));
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KXW_x.txt.xlsx"), QStringLiteral("KXW_x.txt.xlsx.old-1.xlsx"),
                                                     QStringLiteral("KX_x.txt"), QStringLiteral("x.txt")}));
    QVERIFY(readBytes(qsBook).startsWith("PK\x03\x04"));
}

void tst_WindowsFiles::devicePathsAreRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("name");

    // The holder makes the pipe and never writes into it.
    QTest::newRow("named pipe with a silent writer") << "pipe" << QByteArray("codesheet-silent");
    QTest::newRow("\\\\.\\NUL") << "\\\\.\\NUL" << QByteArray("NUL");
    QTest::newRow("NUL") << "NUL" << QByteArray("NUL");
    QTest::newRow("\\\\.\\CON") << "\\\\.\\CON" << QByteArray("CON");
    QTest::newRow("CON") << "CON" << QByteArray("CON");
    QTest::newRow("CONIN$") << "CONIN$" << QByteArray("CONIN$");
    QTest::newRow("\\\\.\\CONIN$") << "\\\\.\\CONIN$" << QByteArray("CONIN$");
    QTest::newRow("\\\\.\\AUX") << "\\\\.\\AUX" << QByteArray("AUX");
    QTest::newRow("\\\\.\\COM1") << "\\\\.\\COM1" << QByteArray("COM1");
    QTest::newRow("COM1.txt") << "COM1.txt" << QByteArray("COM1.txt");
}

void tst_WindowsFiles::devicePathsAreRefused()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, name);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Holder holder;
    if (path == QLatin1String("pipe")) {
        const QString qsName = QString::fromLatin1(name) + QString::number(QCoreApplication::applicationPid());
        name = qsName.toLatin1();
        path = QStringLiteral("\\\\.\\pipe\\") + qsName;
        QVERIFY(holder.start({QStringLiteral("pipe"), qsName}));
        QVERIFY(holder.waitForOutput("ready"));
    }

    // Refused with the empty-list message at once, never read or waited for.
    RunOptions options;
    options.iTimeoutMs = 30000;
    const Run run = runTool(dir.path(), {path}, options);
    QVERIFY2(run.bFinished, "the run waited on a device");
    QCOMPARE(run.iExitCode, 0);
    QCOMPARE(run.qbaOut, emptyMessage(name));
    QCOMPARE(folderEntries(dir.path()), QStringList());
}

void tst_WindowsFiles::attributesOfTheOldSheetStay_data()
{
    QTest::addColumn<int>("attributes");

    QTest::newRow("hidden") << int(FILE_ATTRIBUTE_HIDDEN);
    QTest::newRow("system") << int(FILE_ATTRIBUTE_SYSTEM);
    QTest::newRow("hidden and system") << int(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

void tst_WindowsFiles::attributesOfTheOldSheetStay()
{
    QFETCH(int, attributes);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsSheet = QDir::toNativeSeparators(dir.filePath(QStringLiteral("KX_x.txt")));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("x.txt")), "X1\r\n"));
    QVERIFY(writeBytes(qsSheet, sheet("OLD,\r\n")));
    QVERIFY(SetFileAttributesW(wide(qsSheet), DWORD(attributes)));
    if ((GetFileAttributesW(wide(qsSheet)) & DWORD(attributes)) != DWORD(attributes))
        QSKIP("this file system does not keep these attributes");

    const Run run = runTool(dir.path(), {QStringLiteral("x.txt")});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, success("x.txt"));
    QCOMPARE(readBytes(qsSheet), sheet("X1,\r\n"));
    const DWORD dwAfter = GetFileAttributesW(wide(qsSheet));
    QCOMPARE(dwAfter & DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), DWORD(attributes));
    QVERIFY(!(dwAfter & FILE_ATTRIBUTE_READONLY));
    QVERIFY(SetFileAttributesW(wide(qsSheet), FILE_ATTRIBUTE_NORMAL));
}

QTEST_GUILESS_MAIN(tst_WindowsFiles)
#include "tst_windows_files.moc"
