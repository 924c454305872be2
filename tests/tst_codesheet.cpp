#include "support/tool_runner.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

const QByteArray qbaBom("\xEF\xBB\xBF");

} // namespace

class tst_codesheet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void convertOneList_data();
    void convertOneList();
    void noArguments();
    void severalFilesInOrder();
    void sameNameFromTwoDirectories();
    void wildcards();
    void runOutputIsNeverReadAsList();
    void shortNameGetsTheLongName();
    void versionInformation();
    void writeFailures_data();
    void writeFailures();
    void markedSheetIsKept_data();
    void markedSheetIsKept();
};

void tst_codesheet::initTestCase()
{
#ifdef Q_OS_UNIX
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty(), "python3 reads the sheets back");
#endif
}

void tst_codesheet::convertOneList_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("sheetName");
    // A null sheet means that nothing may be written.
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<QStringList>("codes");

    const QString qsFile = QStringLiteral("file");
    const QString qsCodes = QStringLiteral("codes.txt");
    const QString qsSheet = QStringLiteral("KX_codes.txt");
    const QByteArray qbaName("codes.txt");

    QTest::newRow("zero bytes") << qsFile << qsCodes << QByteArray("") << emptyMessage(qbaName) << qsSheet
                                << QByteArray() << QStringList();
    QTest::newRow("byte-order mark only") << qsFile << qsCodes << qbaBom << emptyMessage(qbaName) << qsSheet
                                          << QByteArray() << QStringList();
    QTest::newRow("missing path") << "none" << "missing.txt" << QByteArray() << emptyMessage("missing.txt")
                                  << "KX_missing.txt" << QByteArray() << QStringList();
    QTest::newRow("directory") << "directory" << qsCodes << QByteArray() << emptyMessage(qbaName) << qsSheet
                               << QByteArray() << QStringList();
    // Folders named as a shell completes them, or with no name of their own,
    // are named as typed.
    QTest::newRow("directory with a trailing slash") << "directory" << "lists/" << QByteArray() << emptyMessage("lists/")
                                                     << "KX_lists" << QByteArray() << QStringList();
    QTest::newRow("the current folder") << "none" << "." << QByteArray() << emptyMessage(".") << "KX_." << QByteArray()
                                        << QStringList();
    QTest::newRow("the folder above") << "none" << ".." << QByteArray() << emptyMessage("..") << "KX_.."
                                      << QByteArray() << QStringList();
#ifdef Q_OS_UNIX
    QTest::newRow("FIFO is refused, not waited for")
        << "fifo" << qsCodes << QByteArray() << emptyMessage(qbaName) << qsSheet << QByteArray() << QStringList();
    QTest::newRow("character device is refused, not read for ever")
        << "none" << "/dev/zero" << QByteArray() << emptyMessage("zero") << "KX_zero" << QByteArray() << QStringList();
    QTest::newRow("dangling symbolic link") << "dangling-link" << qsCodes << QByteArray() << emptyMessage(qbaName)
                                            << qsSheet << QByteArray() << QStringList();
#endif
#ifdef Q_OS_LINUX
    QTest::newRow("size that disagrees with the content") << "none" << "/proc/version" << QByteArray()
                                                           << emptyMessage("version") << "KX_version" << QByteArray()
                                                           << QStringList();
#endif
    QTest::newRow("empty argument") << "none" << "" << QByteArray() << emptyMessage("") << "KX_" << QByteArray()
                                    << QStringList();
    QTest::newRow("dash argument is a path") << "none" << "-v" << QByteArray() << emptyMessage("-v") << "KX_-v"
                                             << QByteArray() << QStringList();
    QTest::newRow("blank lines only") << qsFile << qsCodes << QByteArray("\r\n\r\n\n") << success(qbaName) << qsSheet
                                      << sheet("") << QStringList();
    QTest::newRow("white space only") << qsFile << qsCodes << QByteArray(" \t\r\n　\n") << success(qbaName)
                                      << qsSheet << sheet("") << QStringList();
    QTest::newRow("sheet fed back in") << qsFile << qsCodes << sheet("abc,\r\n") << convertedMessage(qbaName)
                                       << qsSheet << QByteArray() << QStringList();
    QTest::newRow("header with trailing text") << qsFile << qsCodes << QByteArray("  认证码,是否已使用,x\nabc\n")
                                               << convertedMessage(qbaName) << qsSheet << QByteArray() << QStringList();
    QTest::newRow("header on the second line is a code")
        << qsFile << qsCodes << QByteArray("abcdefghi\r\n认证码,是否已使用\r\n") << success(qbaName) << qsSheet
        << sheet("abcdefghi,\r\n\"认证码,是否已使用\",\r\n")
        << QStringList{QStringLiteral("abcdefghi"), QStringLiteral("认证码,是否已使用")};
    QTest::newRow("CR LF line ends") << qsFile << qsCodes << QByteArray("A1B2\r\nC3D4\r\n") << success(qbaName)
                                     << qsSheet << sheet("A1B2,\r\nC3D4,\r\n")
                                     << QStringList{QStringLiteral("A1B2"), QStringLiteral("C3D4")};
    QTest::newRow("lengths 6 6 5") << qsFile << qsCodes << QByteArray("aaaaaa\nbbbbbb\nccccc")
                                   << warning(2, "ccccc", qbaName) + success(qbaName) << qsSheet
                                   << sheet("aaaaaa,\r\nbbbbbb,\r\nccccc,\r\n")
                                   << QStringList{QStringLiteral("aaaaaa"), QStringLiteral("bbbbbb"), QStringLiteral("ccccc")};
    QTest::newRow("blank first line counts for positions")
        << qsFile << qsCodes << QByteArray("\nabcd\nab\nabcd\n") << warning(2, "ab", qbaName) + success(qbaName)
        << qsSheet << sheet("abcd,\r\nab,\r\nabcd,\r\n")
        << QStringList{QStringLiteral("abcd"), QStringLiteral("ab"), QStringLiteral("abcd")};
    QTest::newRow("commas, quotes and carriage returns are quoted")
        << qsFile << qsCodes << QByteArray("a,bc\na\"bc\n\"a,b\nab\rc\nab\"\"\n") << success(qbaName) << qsSheet
        << sheet("\"a,bc\",\r\n\"a\"\"bc\",\r\n\"\"\"a,b\",\r\n\"ab\rc\",\r\n\"ab\"\"\"\"\",\r\n")
        << QStringList{QStringLiteral("a,bc"), QStringLiteral("a\"bc"), QStringLiteral("\"a,b"), QStringLiteral("ab\rc"),
                       QStringLiteral("ab\"\"")};
    QTest::newRow("spaces around codes go, inner spaces stay")
        << qsFile << qsCodes << QByteArray("\t　ab c \xc2\xa0\r\n") << success(qbaName) << qsSheet
        << sheet("ab c,\r\n") << QStringList{QStringLiteral("ab c")};
    QTest::newRow("place markers in codes stay as they are")
        << qsFile << qsCodes << QByteArray("abcd\n%1%2%3\n") << warning(1, "%1%2%3", qbaName) + success(qbaName)
        << qsSheet << sheet("abcd,\r\n%1%2%3,\r\n") << QStringList{QStringLiteral("abcd"), QStringLiteral("%1%2%3")};
    QTest::newRow("UTF-16LE with CJK codes")
        << qsFile << qsCodes << utf16(QStringLiteral("中文码1\r\n中文码2\r\n"), true) << success(qbaName) << qsSheet
        << sheet("中文码1,\r\n中文码2,\r\n") << QStringList{QStringLiteral("中文码1"), QStringLiteral("中文码2")};
    QTest::newRow("UTF-16BE with an astral code")
        << qsFile << qsCodes << utf16(QStringLiteral("a😀b\n"), false) << success(qbaName) << qsSheet
        << sheet("a😀b,\r\n") << QStringList{QStringLiteral("a😀b")};
    QTest::newRow("UTF-8 with mark and CJK codes")
        << qsFile << qsCodes << qbaBom + "认证码一\r\n认证码二三\r\n" << warning(1, "认证码二三", qbaName) + success(qbaName)
        << qsSheet << sheet("认证码一,\r\n认证码二三,\r\n")
        << QStringList{QStringLiteral("认证码一"), QStringLiteral("认证码二三")};
    QTest::newRow("codes after a NUL byte are kept")
        << qsFile << qsCodes << QByteArray("ab\0c\nabcd\n", 10) << success(qbaName) << qsSheet
        << sheet(QByteArray("ab\0c,\r\nabcd,\r\n", 14)) << QStringList{QString::fromUtf16(u"ab\0c", 4), QStringLiteral("abcd")};
    QTest::newRow("path with a directory part") << qsFile << "sub/dir/codes.txt" << QByteArray("abc\n")
                                                << success(qbaName) << qsSheet << sheet("abc,\r\n")
                                                << QStringList{QStringLiteral("abc")};
    QTest::newRow("existing sheet is replaced") << "existing-sheet" << qsCodes << QByteArray("abc\n") << success(qbaName)
                                                << qsSheet << sheet("abc,\r\n") << QStringList{QStringLiteral("abc")};
    // On Windows the name reaches the program through the wide command line,
    // whatever the ANSI code page holds.
    QTest::newRow("Chinese file name") << qsFile << "清单.txt" << QByteArray("A1\n") << success("清单.txt")
                                       << "KX_清单.txt" << sheet("A1,\r\n") << QStringList{QStringLiteral("A1")};
    // Notepad and web exports save UTF-8 without a mark; on Windows too, the
    // list is written as these bytes.
    QTest::newRow("UTF-8 without a mark, title line")
        << "utf8-file" << qsCodes << QByteArray("兑换码\nA0001\nA0002\n")
        << warning(1, "A0001", qbaName) + warning(2, "A0002", qbaName) + success(qbaName) << qsSheet
        << sheet("兑换码,\r\nA0001,\r\nA0002,\r\n")
        << QStringList{QStringLiteral("兑换码"), QStringLiteral("A0001"), QStringLiteral("A0002")};
    QTest::newRow("UTF-8 without a mark, title line, CR LF")
        << "utf8-file" << qsCodes << QByteArray("兑换码\r\nA0001\r\n")
        << warning(1, "A0001", qbaName) + success(qbaName) << qsSheet << sheet("兑换码,\r\nA0001,\r\n")
        << QStringList{QStringLiteral("兑换码"), QStringLiteral("A0001")};
    // Every argument names a file, never one of Qt's resources.
    QTest::newRow("resource path is a path") << "none" << ":/qm/framework_chinese.qm" << QByteArray()
                                             << emptyMessage("framework_chinese.qm") << "KX_framework_chinese.qm"
                                             << QByteArray() << QStringList();
#ifdef Q_OS_UNIX
    QTest::newRow("name that begins with a colon") << qsFile << ":codes.txt" << QByteArray("abc\n")
                                                   << success(":codes.txt") << "KX_:codes.txt" << sheet("abc,\r\n")
                                                   << QStringList{QStringLiteral("abc")};
#endif
    // Files dropped by mistake: refused, nothing written. The bytes are
    // each format's own first bytes, as a workbook or a PDF starts.
    const QByteArray qbaSaveAsText(" 工作簿请先在 Excel 或 WPS 中另存为文本文件 (*.txt)");
    QTest::newRow("xlsx workbook")
        << "bytes" << "codes.xlsx" << QByteArray("PK\x03\x04\x14\0\x06\0\x08\0\0\0!\0[Content_Types].xml", 33)
        << notTextMessage("codes.xlsx", "Excel 工作簿 (.xlsx) 或 zip 压缩文件;" + qbaSaveAsText) << "KX_codes.xlsx"
        << QByteArray() << QStringList();
    QTest::newRow("xls workbook")
        << "bytes" << "codes.xls" << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") + QByteArray(504, '\0')
        << notTextMessage("codes.xls", "Excel 97-2003 工作簿 (.xls) 或其他 Office 文件;" + qbaSaveAsText)
        << "KX_codes.xls" << QByteArray() << QStringList();
    QTest::newRow("PDF") << "bytes" << qsCodes << QByteArray("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n")
                         << notTextMessage(qbaName, "PDF 文件") << qsSheet << QByteArray() << QStringList();
    QTest::newRow("PNG image") << "bytes" << "codes.png" << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)
                               << notTextMessage("codes.png", "图片") << "KX_codes.png" << QByteArray()
                               << QStringList();
    QTest::newRow("xz archive of a list") << "bytes" << "codes.txt.xz" << QByteArray("\xFD" "7zXZ\0\0\x04\xE6\xD6\xB4\x46", 12)
                                          << notTextMessage("codes.txt.xz", "压缩文件") << "KX_codes.txt.xz"
                                          << QByteArray() << QStringList();
    QTest::newRow("UTF-32 with its mark") << "bytes" << qsCodes << QByteArray("\xFF\xFE\0\0A\0\0\0" "1\0\0\0\n\0\0\0", 16)
                                          << notTextMessage(qbaName, "UTF-32 编码的文本; 请先在记事本中另存为 UTF-8")
                                          << qsSheet << QByteArray() << QStringList();
    QTest::newRow("program, NUL bytes throughout")
        << "bytes" << qsCodes << QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(57, '\0') + QByteArray(64, 'A')
        << notTextMessage(qbaName, "二进制文件 (NUL 字节太多)") << qsSheet << QByteArray() << QStringList();
    // zlib's stream of a list, with no header this program knows: its bytes
    // as random as compressed data is.
    QByteArray qbaVaried;
    for (quint32 i = 0, iCode = 11; i < 3000; ++i, iCode = iCode * 1103515245u + 12345u)
        qbaVaried += "K" + QByteArray::number(iCode, 36).toUpper() + "\r\n";
    QTest::newRow("compressed list of no format known")
        << "bytes" << qsCodes << qCompress(qbaVaried).mid(4)
        << notTextMessage(qbaName, "二进制文件 (控制字符或无效字节太多)") << qsSheet << QByteArray() << QStringList();
    // Every other byte NUL: UTF-16 without a mark, as some exports write it.
    QTest::newRow("UTF-16 LE without a mark")
        << "bytes" << qsCodes << QByteArray::fromHex("515162630178" "0d000a00" "41003100" "0d000a00" "42003200" "0d000a00")
        << warning(1, "A1", qbaName) + warning(2, "B2", qbaName) + success(qbaName) << qsSheet
        << sheet("兑换码,\r\nA1,\r\nB2,\r\n")
        << QStringList{QStringLiteral("兑换码"), QStringLiteral("A1"), QStringLiteral("B2")};
    QTest::newRow("UTF-16 BE without a mark")
        << "bytes" << qsCodes << QByteArray::fromHex("00410031000a" "00420032000a") << success(qbaName) << qsSheet
        << sheet("A1,\r\nB2,\r\n") << QStringList{QStringLiteral("A1"), QStringLiteral("B2")};
    // Chinese codes, few NUL bytes: the line feeds tell UTF-16.
    QTest::newRow("UTF-16 LE without a mark, Chinese codes")
        << "bytes" << qsCodes << QByteArray::fromHex("2d4e87650178688832750a00" "2d4e876501786888594e0a00")
        << success(qbaName) << qsSheet << sheet("中文码表甲,\r\n中文码表乙,\r\n")
        << QStringList{QStringLiteral("中文码表甲"), QStringLiteral("中文码表乙")};
    QTest::newRow("input already named KX_") << qsFile << "KX_list.txt" << QByteArray("abc\n") << success("KX_list.txt")
                                             << "KX_KX_list.txt" << sheet("abc,\r\n") << QStringList{QStringLiteral("abc")};
}

void tst_codesheet::convertOneList()
{
    QFETCH(QString, setup);
    QFETCH(QString, argument);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, output);
    QFETCH(QString, sheetName);
    QFETCH(QByteArray, sheet);
    QFETCH(QStringList, codes);

#ifdef Q_OS_WIN
    // A list without a mark is read in the ANSI code page there: the test's
    // UTF-8 text becomes that code page's bytes, where it can hold them.
    const bool bMarked = content.startsWith("\xEF\xBB\xBF") || content.startsWith("\xFF\xFE") || content.startsWith("\xFE\xFF");
    if (!bMarked && !content.isEmpty() && setup != QLatin1String("utf8-file") && setup != QLatin1String("bytes")) {
        QTextCodec *pLocale = QTextCodec::codecForLocale();
        const QString qsContent = QString::fromUtf8(content.constData(), content.size());
        content = pLocale->fromUnicode(qsContent);
        if (pLocale->toUnicode(content) != qsContent)
            QSKIP("the ANSI code page cannot hold this list");
    }
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // QDir takes a leading colon for a resource.
    const QString qsInput = argument.startsWith(QLatin1Char(':')) ? dir.path() + QLatin1Char('/') + argument
                                                                 : QDir(dir.path()).filePath(argument);
    const QString qsSheet = dir.filePath(sheetName);
    if (setup == QLatin1String("file") || setup == QLatin1String("existing-sheet") || setup == QLatin1String("utf8-file")
        || setup == QLatin1String("bytes"))
        QVERIFY(writeBytes(qsInput, content));
    if (setup == QLatin1String("existing-sheet"))
        QVERIFY(writeBytes(qsSheet, ::sheet(QByteArray(5000, 'x') + ",\r\n\"q\"\"u,o\"\"\",\r\n")));
    if (setup == QLatin1String("directory"))
        QVERIFY(QDir().mkpath(qsInput));
#ifdef Q_OS_UNIX
    if (setup == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(qsInput).constData(), 0600), 0);
#endif
    if (setup == QLatin1String("dangling-link"))
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.txt")), qsInput));

    const Run run = runTool(dir.path(), {argument});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QVERIFY2(run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaErr, QByteArray());
    QCOMPARE(run.qbaOut, output);

    if (sheet.isNull()) {
        QVERIFY2(!QFileInfo::exists(qsSheet), "a refused list must not write a sheet");
        return;
    }
    QCOMPARE(readBytes(qsSheet), sheet);
#ifdef Q_OS_UNIX
    // Python's csv module, a reader that shares no code with the tool; there
    // is none for Windows programs under Wine.
    QString qsError;
    QCOMPARE(readBackWithPython(qsSheet, &qsError), codes);
    QCOMPARE(qsError, QString());
#else
    Q_UNUSED(codes)
#endif
}

void tst_codesheet::noArguments()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Run run = runTool(dir.path(), {});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QVERIFY2(run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, QByteArray());
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void tst_codesheet::severalFilesInOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), "AAA\nBB\n"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("done.txt")), sheet("X,\r\n")));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("c.txt")), "CCC\n"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    const Run run = runTool(dir.path(), {QStringLiteral("a.txt"), QStringLiteral("missing.txt"), QStringLiteral("done.txt"),
                                         QStringLiteral("folder"), QStringLiteral("c.txt"), QStringLiteral("a.txt")});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QVERIFY2(run.iExitCode == 0, qPrintable(failureText(run)));
    const QByteArray qbaFirst = warning(1, "BB", "a.txt") + success("a.txt");
    QCOMPARE(run.qbaOut, qbaFirst + emptyMessage("missing.txt") + convertedMessage("done.txt") + emptyMessage("folder")
                             + success("c.txt") + qbaFirst);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_a.txt"))), sheet("AAA,\r\nBB,\r\n"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_c.txt"))), sheet("CCC,\r\n"));
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("KX_*")}, QDir::Files),
             QStringList({QStringLiteral("KX_a.txt"), QStringLiteral("KX_c.txt")}));
}

void tst_codesheet::sameNameFromTwoDirectories()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("one/codes.txt")), "first\n"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("two/codes.txt")), "second\n"));

    const Run run = runTool(dir.path(), {QStringLiteral("one/codes.txt"), dir.filePath(QStringLiteral("two/codes.txt"))});
    QVERIFY2(run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, success("codes.txt") + success("codes.txt"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_codes.txt"))), sheet("second,\r\n"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("one/KX_codes.txt"))));
}

void tst_codesheet::wildcards()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("b.TXT")), "B1\n"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), "A1\n"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KX_a.txt")), sheet("old,\r\n")));

    const Run run = runTool(dir.path(), {QStringLiteral("*.txt"), QStringLiteral("*.none")});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QVERIFY2(run.iExitCode == 0, qPrintable(failureText(run)));
#ifdef Q_OS_WIN
    // The program expands what no Windows shell does, leaving the sheets out;
    // a pattern that matches nothing is named as it is.
    QCOMPARE(run.qbaOut, success("a.txt") + success("b.TXT") + emptyMessage("*.none"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_a.txt"))), sheet("A1,\r\n"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_b.TXT"))), sheet("B1,\r\n"));
#else
    // A pattern reaches the program only where the shell matched nothing.
    QCOMPARE(run.qbaOut, emptyMessage("*.txt") + emptyMessage("*.none"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_a.txt"))), sheet("old,\r\n"));
#endif
}

namespace {

// The tool with its standard output or error sent to a file, as a shell's >
// or >>, and 2>> would.
RunOptions outputTo(const QString &qsOut, bool bAppend, const QString &qsErr = QString())
{
    RunOptions options;
    options.qsOutputFile = qsOut;
    options.qsErrorFile = qsErr;
    options.bAppend = bAppend;
    return options;
}

} // namespace

// A list that is the run's own output would grow with every warning: it is
// refused before it is read, and left as the redirection made it.
void tst_codesheet::runOutputIsNeverReadAsList()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), "A1\nA22\n"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("b.txt")), "B1\n"));
    const QString qsLog = dir.filePath(QStringLiteral("log.txt"));

    // `codesheet *.txt > log.txt` twice in one folder: the second run is
    // handed the log of the first.
    Run run = runTool(dir.path(), {QStringLiteral("a.txt"), QStringLiteral("b.txt")}, outputTo(qsLog, false));
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    run = runTool(dir.path(), {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("log.txt")},
                  outputTo(qsLog, false));
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(readBytes(qsLog), warning(1, "A22", "a.txt") + success("a.txt") + success("b.txt") + runOutputMessage("log.txt"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("KX_log.txt"))));

    // `codesheet b.txt >> b.txt` and `codesheet b.txt 2>> b.txt`.
    const QString qsList = dir.filePath(QStringLiteral("b.txt"));
    run = runTool(dir.path(), {QStringLiteral("b.txt")}, outputTo(qsList, true));
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(readBytes(qsList), "B1\n" + runOutputMessage("b.txt"));
    QVERIFY(writeBytes(qsList, "B1\n"));
    run = runTool(dir.path(), {QStringLiteral("b.txt")}, outputTo(QString(), true, qsList));
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, runOutputMessage("b.txt"));
    QCOMPARE(readBytes(qsList), QByteArray("B1\n"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_b.txt"))), sheet("B1,\r\n"));
}

void tst_codesheet::shortNameGetsTheLongName()
{
#ifdef Q_OS_WIN
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsLongName = QStringLiteral("a list with a long name.txt");
    QVERIFY(writeBytes(dir.filePath(qsLongName), "A1\n"));
    const QString qsShortName = shortFileName(dir.filePath(qsLongName));
    QVERIFY(!qsShortName.isEmpty());
    if (qsShortName == qsLongName)
        QSKIP("this file system keeps no short names");

    const Run run = runTool(dir.path(), {qsShortName});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, success(qsLongName.toUtf8()));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_") + qsLongName)), sheet("A1,\r\n"));
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KX_") + qsLongName, qsLongName}));
#else
    QSKIP("short 8.3 names are Windows' own");
#endif
}

void tst_codesheet::versionInformation()
{
#ifdef Q_OS_WIN
    const QString qsExe = QDir::toNativeSeparators(QFileInfo(QStringLiteral(CODESHEET_EXE)).absoluteFilePath());
    const auto *pwszExe = reinterpret_cast<const wchar_t *>(qsExe.utf16());
    DWORD dwHandle = 0;
    const DWORD dwSize = GetFileVersionInfoSizeW(pwszExe, &dwHandle);
    QVERIFY2(dwSize > 0, "the program carries no version information");
    QByteArray qbaInfo(int(dwSize), '\0');
    QVERIFY(GetFileVersionInfoW(pwszExe, 0, dwSize, qbaInfo.data()));
    const auto value = [&](const QString &qsName) {
        const QString qsKey = QStringLiteral("\\StringFileInfo\\") + qsName;
        void *pValue = nullptr;
        UINT uLength = 0;
        if (!VerQueryValueW(qbaInfo.constData(), reinterpret_cast<const wchar_t *>(qsKey.utf16()), &pValue, &uLength)
            || uLength == 0)
            return QString();
        // The length counts the terminating zero.
        return QString::fromWCharArray(static_cast<const wchar_t *>(pValue), int(uLength) - 1);
    };
    QCOMPARE(value(QStringLiteral("040904b0\\ProductName")), QStringLiteral("codesheet"));
    QCOMPARE(value(QStringLiteral("040904b0\\ProductVersion")), QStringLiteral(CODESHEET_VERSION));
    QCOMPARE(value(QStringLiteral("040904b0\\FileVersion")), QStringLiteral(CODESHEET_VERSION));
    QCOMPARE(value(QStringLiteral("040904b0\\FileDescription")),
             QStringLiteral("codesheet: turns code lists into CSV sheets"));
    QCOMPARE(value(QStringLiteral("080404b0\\FileDescription")), QStringLiteral("codesheet: 把码表转换为 CSV 表格"));
    QCOMPARE(value(QStringLiteral("080404b0\\ProductVersion")), QStringLiteral(CODESHEET_VERSION));
    void *pFixed = nullptr;
    UINT uLength = 0;
    QVERIFY(VerQueryValueW(qbaInfo.constData(), L"\\", &pFixed, &uLength) && uLength >= sizeof(VS_FIXEDFILEINFO));
    const auto *pInfo = static_cast<const VS_FIXEDFILEINFO *>(pFixed);
    const QString qsFixed = QStringLiteral("%1.%2.%3")
                                .arg(HIWORD(pInfo->dwProductVersionMS))
                                .arg(LOWORD(pInfo->dwProductVersionMS))
                                .arg(HIWORD(pInfo->dwProductVersionLS));
    QCOMPARE(qsFixed, QStringLiteral(CODESHEET_VERSION));

    // The manifest: long paths, no elevation, the Windows versions.
    const HMODULE hExe = LoadLibraryExW(pwszExe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    QVERIFY(hExe);
    const HRSRC hManifest = FindResourceW(hExe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    QVERIFY2(hManifest, "the program carries no manifest");
    const HGLOBAL hData = LoadResource(hExe, hManifest);
    const QByteArray qbaManifest(static_cast<const char *>(LockResource(hData)), int(SizeofResource(hExe, hManifest)));
    FreeLibrary(hExe);
    QVERIFY(qbaManifest.contains("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>"));
    QVERIFY(qbaManifest.contains("level=\"asInvoker\""));
    QVERIFY(qbaManifest.contains("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"));
#else
    QSKIP("version information and manifests are Windows' own");
#endif
}

void tst_codesheet::writeFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QByteArray>("reason");

#ifdef Q_OS_WIN
    QTest::newRow("output name taken by a directory")
        << "directory" << systemErrorText(EISDIR, iWinAccessDenied).toUtf8();
#else
    QTest::newRow("output name taken by a directory") << "directory" << QByteArray("Is a directory");
    // 1 KiB limit; the sheet is 30 bytes of mark and header and 2000 rows of 9.
    QTest::newRow("disk fills up") << "file-size-limit" << QByteArray("File too large");
#endif
}

void tst_codesheet::writeFailures()
{
    QFETCH(QString, failure);
    QFETCH(QByteArray, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray qbaBig;
    for (int i = 0; i < 2000; ++i)
        qbaBig += QByteArray::number(100000 + i) + "\r\n";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("big.txt")), qbaBig));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("small.txt")), "abc\n"));
    const bool bLimit = failure == QLatin1String("file-size-limit");
    // The sheet of an earlier run must survive a failed write whole.
    const QByteArray qbaEarlier = sheet("earlier,\r\n");
    if (bLimit)
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("KX_big.txt")), qbaEarlier));
    else
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("KX_big.txt")));

    RunOptions options;
    options.iFileSizeLimitKiB = bLimit ? 1 : 0;
    const Run run = runTool(dir.path(), {QStringLiteral("big.txt"), QStringLiteral("small.txt")}, options);
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QVERIFY2(run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, writeFailure("KX_big.txt", reason) + success("small.txt"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_small.txt"))), sheet("abc,\r\n"));
    if (bLimit)
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_big.txt"))), qbaEarlier);
    else
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("KX_big.txt"))).isDir());
    // No partial or temporary file is left behind.
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KX_big.txt"), QStringLiteral("KX_small.txt"), QStringLiteral("big.txt"),
                          QStringLiteral("small.txt")}));
}

void tst_codesheet::markedSheetIsKept_data()
{
    // What stands at KX_codes.txt before the run, and at the first kept
    // name; a null array where nothing does.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("earlierKept");
    // The name the old sheet is kept under, or empty where it is replaced.
    QTest::addColumn<QString>("kept");

    const QString qsFirst = QStringLiteral("KX_codes.txt.old-1.csv");
    QTest::newRow("untouched") << sheet("OLD1,\r\n\"O,2\",\r\n") << QByteArray() << QString();
    QTest::newRow("a mark") << sheet("A1,\xE6\x98\xAF\r\nB2,\r\n") << QByteArray() << qsFirst;
    QTest::newRow("a note in a third column") << sheet("A1,,\xE5\xBC\xA0\xE4\xB8\x89\r\n") << QByteArray() << qsFirst;
    QTest::newRow("saved again by a spreadsheet") << QByteArray("\xE8\xAE\xA4\xE8\xAF\x81\xE7\xA0\x81,used\nA1,\n")
                                                  << QByteArray() << qsFirst;
    QTest::newRow("not a sheet at all") << QByteArray("notes of my own\n") << QByteArray() << qsFirst;
    QTest::newRow("an earlier kept sheet stays") << sheet("A1,x\r\n") << QByteArray("EARLIER")
                                                 << QStringLiteral("KX_codes.txt.old-2.csv");
}

// Converting a list again never takes a person's work away: an old sheet
// that holds anything the program does not write stays whole under a name
// of its own, and only an untouched one is replaced without a word.
void tst_codesheet::markedSheetIsKept()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, earlierKept);
    QFETCH(QString, kept);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("codes.txt")), "A1\nB2\nC3\n"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KX_codes.txt")), before));
    QStringList qslEntries = {QStringLiteral("KX_codes.txt"), QStringLiteral("codes.txt")};
    if (!earlierKept.isNull()) {
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("KX_codes.txt.old-1.csv")), earlierKept));
        qslEntries << QStringLiteral("KX_codes.txt.old-1.csv");
    }
    const Run run = runTool(dir.path(), {QStringLiteral("codes.txt")});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QByteArray qbaExpected = success("codes.txt");
    if (!kept.isEmpty()) {
        qbaExpected += sheetKept(kept.toUtf8(), "KX_codes.txt");
        qslEntries << kept;
        QCOMPARE(readBytes(dir.filePath(kept)), before);
    }
    QCOMPARE(run.qbaOut, qbaExpected);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_codes.txt"))), sheet("A1,\r\nB2,\r\nC3,\r\n"));
    if (!earlierKept.isNull())
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_codes.txt.old-1.csv"))), earlierKept);
    qslEntries.sort();
    QCOMPARE(folderEntries(dir.path()), qslEntries);

    // Converted once more, the new sheet is untouched: replaced, nothing kept.
    const Run again = runTool(dir.path(), {QStringLiteral("codes.txt")});
    QVERIFY2(again.bFinished && again.qbaOut == success("codes.txt"), qPrintable(failureText(again)));
    QCOMPARE(folderEntries(dir.path()), qslEntries);
}

QTEST_GUILESS_MAIN(tst_codesheet)
#include "tst_codesheet.moc"
