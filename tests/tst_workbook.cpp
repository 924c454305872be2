/*
 * Runs the tool on small lists in temporary folders and compares its printed messages, the
 * folder's entries and the cells of the workbooks it leaves. initTestCase converts one list of
 * awkward codes and stores what both readers found; cellIsTheCode and layout look only at those
 * stored sheets, and workbookFedBackIsRefused copies the same workbook out of m_dir. The remaining
 * tests build a folder of their own and share no state. Expected folder listings are exact, so a
 * stray temporary folder fails a test as surely as a missing file.
 */
#include "support/tool_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

// The workbook beside the sheet, read back by openpyxl and by LibreOffice,
// neither of which shares code with the writer: every code a text cell equal
// to the code, whatever a spreadsheet would make of it in a CSV file.
class tst_Workbook : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots and runs none of them if it fails, so they may
    // rely on the members it fills.
    void initTestCase();
    void cellIsTheCode_data();
    void cellIsTheCode();
    void layout();
    void cellLimit_data();
    void cellLimit();
    void codesBeyondOneWorksheet();
    void whenWritten_data();
    void whenWritten();
    void namesAsBytes_data();
    void namesAsBytes();
    void workbookFedBackIsRefused();
    void leftoverFolders_data();
    void leftoverFolders();
    void runningWriterIsLeftAlone();
    void runsOwnWorkbookNamedAgain_data();
    void runsOwnWorkbookNamedAgain();

private:
    // Lives as long as the test object: the workbook made in initTestCase is copied from here by a
    // later test.
    QTemporaryDir m_dir;
    QVector<WorkbookSheet> m_openpyxl;
    QVector<WorkbookSheet> m_libreOffice;
    // Empty while LibreOffice can be used. Otherwise it holds the skip message, and m_libreOffice
    // stays empty and must not be indexed.
    QString m_qsLibreOfficeMissing;
};

namespace {

// One code of the shared list. Its place in shapes() is its line in the list and, counted behind
// the header, its row in the workbook.
struct Shape
{
    const char *pszName;
    // Raw bytes, since one case is not valid UTF-8; qsCode is the decoded text, with U+FFFD
    // standing for the bad byte.
    QByteArray qbaLine; // as the list holds it
    QString qsCode; // the cell every reader must give back
};

// Codes that a spreadsheet changes when it opens a CSV file (numbers,
// dates, formulas, separators), and text a workbook must escape.
QVector<Shape> shapes()
{
    // Entry i becomes cells.at(i + 1): "leading zeros" at index 0 is read back from cells.at(1),
    // as the header takes cells.at(0). An entry cannot hold a line feed, because listOf() ends
    // each code with one. Literals such as "A\x01" "B" are split because a hex escape takes in all
    // hex digits that follow, and B is one.
    return {
        {"leading zeros", "000123", QStringLiteral("000123")},
        {"20 digits", "12345678901234567890", QStringLiteral("12345678901234567890")},
        {"16 digits", "6222020200112233", QStringLiteral("6222020200112233")},
        {"decimal with trailing zero", "1.50", QStringLiteral("1.50")},
        {"decimal with leading zeros", "0012.5", QStringLiteral("0012.5")},
        {"thousands separator", "1,234", QStringLiteral("1,234")},
        {"decimal comma", "0,123", QStringLiteral("0,123")},
        {"trailing point", "5.", QStringLiteral("5.")},
        {"leading point", ".5", QStringLiteral(".5")},
        {"E notation", "1E5", QStringLiteral("1E5")},
        {"date", "2024-01-01", QStringLiteral("2024-01-01")},
        {"no date", "2024-13-45", QStringLiteral("2024-13-45")},
        {"time", "12:30", QStringLiteral("12:30")},
        {"boolean", "TRUE", QStringLiteral("TRUE")},
        {"formula", "=A1", QStringLiteral("=A1")},
        {"formula with a function", "=SUM(1,2)", QStringLiteral("=SUM(1,2)")},
        {"plus sign", "+8613800138000", QStringLiteral("+8613800138000")},
        {"minus sign", "-42", QStringLiteral("-42")},
        {"at sign", "@x", QStringLiteral("@x")},
        {"semicolon", "A;B", QStringLiteral("A;B")},
        {"tab inside", "A\tB", QStringLiteral("A\tB")},
        {"quote inside", "A\"B", QStringLiteral("A\"B")},
        {"carriage return inside", "A\rB", QStringLiteral("A\rB")},
        {"spaces inside", "A  B", QStringLiteral("A  B")},
        {"XML markup", "<t>&amp;</t>", QStringLiteral("<t>&amp;</t>")},
        {"escape-like text", "_x0041_", QStringLiteral("_x0041_")},
        {"escape-like text twice", "a_x005F_x0041_b", QStringLiteral("a_x005F_x0041_b")},
        {"control character", "A\x01" "B", QStringLiteral("A\u0001B")},
        {"Chinese", "认证码一二三", QStringLiteral("认证码一二三")},
        {"beyond the BMP", "\xf0\xa0\x80\x80\xf0\x9d\x84\x9e", QString::fromUcs4(U"\U00020000\U0001D11E")},
        {"byte that is no character", "A\xff" "B", QStringLiteral("A\uFFFDB")},
        {"255 characters", QByteArray(255, 'Z'), QString(255, QLatin1Char('Z'))},
    };
}

// Characters that OpenDocument's XML cannot hold either: LibreOffice drops
// them when it converts the workbook for reading.
bool libreOfficeCanShow(const QString &qsCode)
{
    for (const QChar c : qsCode) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\r'))
            return false;
    }
    return true;
}

// Failure text only. At most 40 cells of a sheet are shown, so that a worksheet with a million
// rows does not flood the log.
QString describe(const QVector<WorkbookSheet> &sheets)
{
    QStringList qslLines;
    for (const WorkbookSheet &sheet : sheets) {
        qslLines.append(QStringLiteral("#%1 (%2 rows)").arg(sheet.qsName).arg(sheet.cells.size()));
        for (int i = 0; i < qMin(sheet.cells.size(), 40); ++i)
            qslLines.append(sheet.cells.at(i).qsKind + QLatin1Char(' ') + sheet.cells.at(i).qsText);
    }
    return qslLines.join(QLatin1Char('\n'));
}

// The text of the codes of a list, one to a line.
QByteArray listOf(const QVector<Shape> &list)
{
    // The order of the shapes is kept and the last line ends with a line feed too, so line numbers
    // match indexes.
    QByteArray qbaList;
    for (const Shape &shape : list)
        qbaList += shape.qbaLine + "\n";
    return qbaList;
}

} // namespace

void tst_Workbook::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(writeBytes(m_dir.filePath(QStringLiteral("shapes.txt")), listOf(shapes())));
    const Run run = runTool(m_dir.path(), {QStringLiteral("shapes.txt")}, workbookOptions());
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    // Only the end of the output is compared; text printed ahead of the success message is
    // accepted here.
    QVERIFY2(run.qbaOut.endsWith(success("shapes.txt")), qPrintable(failureText(run)));
    // Names are expected in byte order: W (0x57) comes before the underscore (0x5F), and capitals
    // before small letters.
    QCOMPARE(folderEntries(m_dir.path()),
             QStringList({"KXW_shapes.txt.xlsx", "KX_shapes.txt", "shapes.txt"}));

    const QString qsBook = m_dir.filePath(QStringLiteral("KXW_shapes.txt.xlsx"));
    QString qsError;
    m_openpyxl = readWorkbook(qsBook, WorkbookReader::Openpyxl, &qsError);
    // An empty result means the reader failed, and qsError then says why; a workbook that was read
    // has at least one sheet.
    QVERIFY2(!m_openpyxl.isEmpty(), qPrintable(qsError));
    // No failure: the tests go on with openpyxl alone, and cellIsTheCode reports the other half as
    // skipped.
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        m_qsLibreOfficeMissing = QStringLiteral("LibreOffice (soffice) is not installed");
        return;
    }
    m_libreOffice = readWorkbook(qsBook, WorkbookReader::LibreOffice, &qsError);
    QVERIFY2(!m_libreOffice.isEmpty(), qPrintable(qsError));
}

void tst_Workbook::cellIsTheCode_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("code");
    const QVector<Shape> list = shapes();
    // The row number is i + 1 because the header stands in row 0 of the cells.
    for (int i = 0; i < list.size(); ++i)
        QTest::newRow(list.at(i).pszName) << i + 1 << list.at(i).qsCode;
}

// The openpyxl half comes first because QSKIP leaves the function: without LibreOffice, or with a
// code it cannot show, the first half has still been checked.
void tst_Workbook::cellIsTheCode()
{
    QFETCH(int, row);
    QFETCH(QString, code);

    QCOMPARE(m_openpyxl.size(), 1);
    const QVector<WorkbookCell> &cells = m_openpyxl.first().cells;
    // Guards at(row) below, which must not be called beyond the end; a short sheet is reported
    // with its contents instead.
    QVERIFY2(row < cells.size(), qPrintable(describe(m_openpyxl)));
    QCOMPARE(cells.at(row).qsText, code);
    // A number cell could show the same digits as the code, so the text alone proves too little;
    // "s" is openpyxl's letter for a string cell.
    QCOMPARE(cells.at(row).qsKind, QStringLiteral("s"));
    // Text: a code typed over it stays as typed.
    QCOMPARE(cells.at(row).qsFormat, QStringLiteral("@"));

    // Has to stand before the sheets of LibreOffice are touched, as there are none when it is
    // missing.
    if (!m_qsLibreOfficeMissing.isEmpty())
        QSKIP(qPrintable(m_qsLibreOfficeMissing));
    if (!libreOfficeCanShow(code))
        QSKIP("OpenDocument cannot hold this character either");
    QCOMPARE(m_libreOffice.size(), 1);
    const QVector<WorkbookCell> &shown = m_libreOffice.first().cells;
    QVERIFY2(row < shown.size(), qPrintable(describe(m_libreOffice)));
    QCOMPARE(shown.at(row).qsText, code);
    QCOMPARE(shown.at(row).qsKind, QStringLiteral("s"));
}

void tst_Workbook::layout()
{
    QCOMPARE(m_openpyxl.size(), 1);
    const WorkbookSheet &sheet = m_openpyxl.first();
    // One row for each of the 32 shapes and one for the header, 33 in all: a line that was
    // dropped, split or doubled shows here.
    QCOMPARE(sheet.cells.size(), shapes().size() + 1);
    QCOMPARE(sheet.cells.first().qsText, QStringLiteral("认证码"));
    // The header stays in view, and the widest code (255 characters, the
    // most a column takes) is readable.
    QCOMPARE(sheet.qsFrozen, QStringLiteral("A2"));
    // Compared with >= because a writer may add some room to the width of the text itself.
    QVERIFY2(sheet.dWidth >= 255, qPrintable(QString::number(sheet.dWidth)));
}

void tst_Workbook::cellLimit_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<bool>("fits");

    // A cell holds 32767 UTF-16 units.
    QTest::newRow("32767 ASCII characters") << QByteArray(32767, '7') << true;
    // One unit too many, the nearest case on the other side of the limit.
    QTest::newRow("32768 ASCII characters") << QByteArray(32768, '8') << false;
    // Three UTF-8 bytes each, 98301 bytes in all, yet one UTF-16 unit each: a limit counted in
    // bytes would turn this code down.
    QByteArray qbaCjk;
    for (int i = 0; i < 32767; ++i)
        qbaCjk += "码";
    QTest::newRow("32767 Chinese characters") << qbaCjk << true;
    // Four UTF-8 bytes and two UTF-16 units each, so 16384 of them make 32768 units, one too many.
    // A limit counted in code points would let them through.
    QByteArray qbaAstral;
    for (int i = 0; i < 16384; ++i)
        qbaAstral += "\xf0\xa0\x80\x80";
    QTest::newRow("16384 characters beyond the BMP: 32768 units") << qbaAstral << false;
}

// The long code stands between A and B, so a workbook that was written has four rows with the
// header, the code in cells.at(2) and B in cells.at(3). A file already stands at the workbook's
// name, to show what becomes of it in either case.
void tst_Workbook::cellLimit()
{
    QFETCH(QByteArray, code);
    QFETCH(bool, fits);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("long.txt")), "A\n" + code + "\nB\n"));
    const QByteArray qbaOldBook = "an older workbook";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KXW_long.txt.xlsx")), qbaOldBook));
    const Run run = runTool(dir.path(), {QStringLiteral("long.txt")}, workbookOptions());
    // The exit code is 0 in both cases: a workbook that could not be written does not make the run
    // fail.
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    // The sheet is written either way.
    QVERIFY2(run.qbaOut.contains(success("long.txt")), qPrintable(failureText(run)));
    // The long code is the second line of the list, yet the message names row 1 (第1行): its count
    // starts at 0. The exact folder listing also shows that the failed attempt left no .old-1 copy
    // and no temporary folder.
    if (!fits) {
        QCOMPARE(folderEntries(dir.path()), QStringList({"KXW_long.txt.xlsx", "KX_long.txt", "long.txt"}));
        // Cut short, the code would look whole and be wrong: no workbook,
        // and the one before stays.
        QVERIFY2(run.qbaOut.endsWith(workbookFailure("KXW_long.txt.xlsx", "第1行的码超过单元格能放的 32767 个字符")),
                 qPrintable(failureText(run)));
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_long.txt.xlsx"))), qbaOldBook);
        return;
    }
    // What stood at the workbook's name was no workbook: it is kept.
    QVERIFY2(run.qbaOut.endsWith(success("long.txt")
                                 + workbookKept("KXW_long.txt.xlsx.old-1.xlsx", "KXW_long.txt.xlsx", "不是能读的工作簿")),
             qPrintable(failureText(run)));
    // The old bytes have moved to the new name unchanged, while the new workbook took over the old
    // name.
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_long.txt.xlsx.old-1.xlsx"))), qbaOldBook);
    QString qsError;
    const QVector<WorkbookSheet> sheets =
        readWorkbook(dir.filePath(QStringLiteral("KXW_long.txt.xlsx")), WorkbookReader::Openpyxl, &qsError);
    QVERIFY2(sheets.size() == 1 && sheets.first().cells.size() == 4, qPrintable(qsError + describe(sheets)));
    QCOMPARE(sheets.first().cells.at(2).qsText, QString::fromUtf8(code));
    QCOMPARE(sheets.first().cells.at(3).qsText, QStringLiteral("B"));
}

void tst_Workbook::codesBeyondOneWorksheet()
{
    // 1,100,000 codes: a worksheet holds 1,048,576 rows, its header's among
    // them, so the rest goes on in a second one with a header of its own.
    const int iCodes = 1100000;
    // The first sheet takes the header and 1,048,575 codes. That leaves 1,100,000 - 1,048,575 =
    // 51,425 codes, which with the second header make 51,426 rows.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("many.txt")), numberedCodes(iCodes)));
    RunOptions options = workbookOptions();
    // Five minutes, as writing this many rows takes far longer than the small lists of the other
    // tests.
    options.iTimeoutMs = 300000;
    const Run run = runTool(dir.path(), {QStringLiteral("many.txt")}, options);
    QVERIFY2(run.bFinished && run.qbaOut == success("many.txt"), qPrintable(failureText(run)));

    QString qsError;
    const QVector<WorkbookSheet> sheets =
        readWorkbook(dir.filePath(QStringLiteral("KXW_many.txt.xlsx")), WorkbookReader::Openpyxl, &qsError);
    QVERIFY2(sheets.size() == 2, qPrintable(qsError + describe(sheets)));
    QCOMPARE(sheets.at(0).cells.size(), 1048576);
    QCOMPARE(sheets.at(1).cells.size(), 1 + iCodes - 1048575);
    // Runs on from sheet to sheet. The codes count from 0, so the second sheet must begin with
    // C1048575: none lost and none repeated at the seam.
    int iNext = 0;
    for (const WorkbookSheet &sheet : sheets) {
        QCOMPARE(sheet.cells.first().qsText, QStringLiteral("认证码"));
        for (int i = 1; i < sheet.cells.size(); ++i, ++iNext) {
            const WorkbookCell &cell = sheet.cells.at(i);
            // Padded to seven digits: 0 gives C0000000 and 1099999 gives C1099999.
            const QString qsCode = QLatin1Char('C') + QString::number(iNext).rightJustified(7, QLatin1Char('0'));
            // A plain test, so that the message is built for a failing cell only and not 1,100,000
            // times.
            if (cell.qsText != qsCode || cell.qsKind != QLatin1String("s"))
                QFAIL(qPrintable(QStringLiteral("%1 row %2: %3 %4, not %5")
                                     .arg(sheet.qsName)
                                     .arg(i + 1)
                                     .arg(cell.qsKind, cell.qsText, qsCode)));
        }
    }
    QCOMPARE(iNext, iCodes);
}

void tst_Workbook::whenWritten_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("written");

    // A command line has no console of the program's own: there only
    // CODESHEET_XLSX=1 asks for a workbook.
    QTest::newRow("not asked for") << QStringList() << false;
    // Only the exact value 1 turns workbooks on; the rows below show that 0, another word and an
    // empty value leave them off.
    QTest::newRow("CODESHEET_XLSX=1") << QStringList{"CODESHEET_XLSX=1"} << true;
    QTest::newRow("CODESHEET_XLSX=0") << QStringList{"CODESHEET_XLSX=0"} << false;
    QTest::newRow("CODESHEET_XLSX=yes") << QStringList{"CODESHEET_XLSX=yes"} << false;
    QTest::newRow("CODESHEET_XLSX empty") << QStringList{"CODESHEET_XLSX="} << false;
}

void tst_Workbook::whenWritten()
{
    QFETCH(QStringList, environment);
    QFETCH(bool, written);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), "000123\n000124\n"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("b.txt")), "x\n"));
    // Plain options rather than workbookOptions(), so that the variable comes from the data row
    // alone. Two lists go into one run to show that the answer holds for both.
    RunOptions options;
    options.qslEnvironment = environment;
    const Run run = runTool(dir.path(), {QStringLiteral("a.txt"), QStringLiteral("b.txt")}, options);
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    // The messages of a command line stay as they were.
    QCOMPARE(run.qbaOut, success("a.txt") + success("b.txt"));
    QStringList qslExpected{"KX_a.txt", "KX_b.txt", "a.txt", "b.txt"};
    // Put in front, not appended, because the KXW_ names sort before the KX_ names.
    if (written)
        qslExpected = QStringList{"KXW_a.txt.xlsx", "KXW_b.txt.xlsx"} + qslExpected;
    QCOMPARE(folderEntries(dir.path()), qslExpected);
}

void tst_Workbook::namesAsBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    // The library opens the workbook by the name's bytes, as the sheet is.
    QTest::newRow("beyond the BMP") << QByteArray("\xf0\xa0\x82\xa4.txt");
    QTest::newRow("Chinese") << QByteArray("\xe7\xa0\x81\xe8\xa1\xa8.txt");
}

void tst_Workbook::namesAsBytes()
{
    QFETCH(QByteArray, name);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The path is put together from bytes, so the name under test reaches the disk exactly as the
    // row gives it.
    const QByteArray qbaDir = QFile::encodeName(dir.path()) + '/';
    QFile list;
    // fopen() takes the bytes as they are, without a QString between. AutoCloseHandle makes
    // close() close the FILE as well.
    QVERIFY(list.open(fopen((qbaDir + name).constData(), "wb"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    QVERIFY(list.write("A1\n") == 3);
    // Closed before the run, or the three bytes might still be in a buffer when the tool reads the
    // list.
    list.close();
    const Run run = runTool(dir.path(), {QFile::decodeName(name)}, workbookOptions());
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    QString qsError;
    const QVector<WorkbookSheet> sheets =
        readWorkbook(QFile::decodeName(qbaDir + "KXW_" + name + ".xlsx"), WorkbookReader::Openpyxl, &qsError);
    QVERIFY2(sheets.size() == 1 && sheets.first().cells.size() == 2, qPrintable(qsError + describe(sheets)));
    QCOMPARE(sheets.first().cells.at(1).qsText, QStringLiteral("A1"));
    // The list, its sheet and its workbook. A workbook written under a differently encoded name
    // would leave the count right but fail the reading above; a leftover folder would make it
    // four.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
}

// A workbook dropped on the program by mistake, as codes often arrive.
void tst_Workbook::workbookFedBackIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsBook = QStringLiteral("codes.xlsx");
    // A real workbook from initTestCase, so the refusal is tried on the tool's own output under a
    // name that does not give it away.
    QVERIFY(QFile::copy(m_dir.filePath(QStringLiteral("KXW_shapes.txt.xlsx")), dir.filePath(qsBook)));
    const Run run = runTool(dir.path(), {qsBook}, workbookOptions());
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, notTextMessage("codes.xlsx", "Excel 工作簿 (.xlsx) 或 zip 压缩文件; 工作簿请先在 Excel 或 WPS "
                                                      "中另存为文本文件 (*.txt)"));
    // The input is all that stands there: a refused file gets neither a sheet nor a workbook.
    QCOMPARE(folderEntries(dir.path()), QStringList{qsBook});
}

void tst_Workbook::leftoverFolders_data()
{
    QTest::addColumn<QString>("folder");
    // What the folder holds: its files' names.
    QTest::addColumn<QStringList>("files");
    // Whether a running writer (here flock(1)) holds it.
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("workbooks");
    QTest::addColumn<bool>("removed");

    // The name of a folder that may be removed. The first two rows are removed; each row after
    // them changes one thing that must save the folder: a lock, a second file, six characters
    // instead of eight, capitals, or a run without workbooks.
    const QString qsOwn = QStringLiteral("KXW_~a1b2c3d4.tmp");
    const QStringList qslBook = {QStringLiteral("book.xlsx")};
    QTest::newRow("with its workbook") << qsOwn << qslBook << false << true << true;
    QTest::newRow("empty") << qsOwn << QStringList() << false << true << true;
    QTest::newRow("held by a running writer") << qsOwn << qslBook << true << true << false;
    // The inner parentheses build one list for the "files" column; without them notes.txt would be
    // taken as the next column's value.
    QTest::newRow("holding another file") << qsOwn << (QStringList(qslBook) << QStringLiteral("notes.txt")) << false
                                          << true << false;
    QTest::newRow("another name") << QStringLiteral("KXW_~a1b2c3.tmp") << qslBook << false << true << false;
    QTest::newRow("capitals in the name") << QStringLiteral("KXW_~A1B2C3D4.tmp") << qslBook << false << true << false;
    QTest::newRow("no workbooks asked for") << qsOwn << qslBook << false << false << false;
}

// A workbook's folder that an earlier run could not remove (another program
// held its file then, or the run was killed) goes with the next run that
// writes workbooks there, unless a running writer holds it or it is not
// only the writer's.
void tst_Workbook::leftoverFolders()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, files);
    QFETCH(bool, held);
    QFETCH(bool, workbooks);
    QFETCH(bool, removed);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsFolder = dir.filePath(folder);
    QVERIFY(QDir().mkdir(qsFolder));
    for (const QString &qsFile : qAsConst(files))
        QVERIFY(writeBytes(QDir(qsFolder).filePath(qsFile), "PK\x03\x04"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), "A1\n"));

    // flock(1) starts its command only once it has the lock, so "held" in the output proves that
    // the folder is locked before the tool runs. The exec puts sleep in the shell's place; the
    // lock lasts up to 60 seconds, which the run must fit into.
    TestProcess holder(QStringLiteral("flock"));
    if (held) {
        QVERIFY(holder.start(dir.path(), {QStringLiteral("-x"), qsFolder, QStringLiteral("sh"), QStringLiteral("-c"),
                                          QStringLiteral("echo held; exec sleep 60")}));
        QVERIFY(holder.waitForOutput("held"));
    }
    const Run run = runTool(dir.path(), {QStringLiteral("a.txt")}, workbookOptions(workbooks));
    // Ended before the checks, since a failing check returns at once and would pass this by.
    holder.kill();
    QVERIFY2(run.bFinished && run.qbaOut == success("a.txt"), qPrintable(failureText(run)));
    QCOMPARE(QFileInfo::exists(qsFolder), !removed);
    QStringList qslExpected = {QStringLiteral("KX_a.txt"), QStringLiteral("a.txt")};
    if (workbooks)
        qslExpected << QStringLiteral("KXW_a.txt.xlsx");
    if (!removed)
        qslExpected << folder;
    // The names were added by case, not in order. The folder's own name sorts behind
    // KXW_a.txt.xlsx, as ~ (0x7E) comes after a (0x61).
    qslExpected.sort();
    QCOMPARE(folderEntries(dir.path()), qslExpected);
}

// A run that starts while another writes a workbook in the same folder
// leaves that writer's folder alone: it is no leftover.
void tst_Workbook::runningWriterIsLeftAlone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Long enough that the second run can begin and look round the folder while this workbook is
    // still being written.
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("big.txt")), numberedCodes(500000)));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), "A1\n"));

    TestProcess writer(QStringLiteral(CODESHEET_EXE), workbookOptions());
    QVERIFY(writer.start(dir.path(), {QStringLiteral("big.txt")}));
    // Waits for the writer's temporary folder to appear. Started earlier, the second run would
    // find nothing to leave alone and the test would prove nothing.
    QVERIFY(writer.waitUntil([&dir]() { return !folderEntries(dir.path()).filter(QStringLiteral("KXW_~")).isEmpty(); }));
    const Run other = runTool(dir.path(), {QStringLiteral("a.txt")}, workbookOptions());
    QVERIFY2(other.bFinished && other.qbaOut == success("a.txt"), qPrintable(failureText(other)));
    // Only now is the first writer waited for. Its success shows that its folder was not taken
    // away under it, and the listing below that it removed the folder itself.
    const Run run = writer.finish();
    QVERIFY2(run.bFinished && run.qbaOut == success("big.txt"), qPrintable(failureText(run)));
    QCOMPARE(folderEntries(dir.path()),
             QStringList({QStringLiteral("KXW_a.txt.xlsx"), QStringLiteral("KXW_big.txt.xlsx"), QStringLiteral("KX_a.txt"),
                          QStringLiteral("KX_big.txt"), QStringLiteral("a.txt"), QStringLiteral("big.txt")}));
}

void tst_Workbook::runsOwnWorkbookNamedAgain_data()
{
    // What stands at KXW_a.txt.xlsx before the second run.
    QTest::addColumn<bool>("workbook");

    QTest::newRow("the workbook of the first run") << true;
    // A text list that bears such a name stays a list of the run.
    QTest::newRow("a text list of that name") << false;
}

// codesheet * run again: the workbook of a list of the same run, named as an
// argument, is the run's own output: not read, and no hindrance to writing
// that list's workbook anew.
void tst_Workbook::runsOwnWorkbookNamedAgain()
{
    QFETCH(bool, workbook);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsBook = dir.filePath(QStringLiteral("KXW_a.txt.xlsx"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), "A1\n"));
    if (workbook) {
        const Run first = runTool(dir.path(), {QStringLiteral("a.txt")}, workbookOptions());
        QVERIFY2(first.bFinished && first.qbaOut == success("a.txt"), qPrintable(failureText(first)));
    } else {
        QVERIFY(writeBytes(qsBook, "B1\n"));
    }
    // The list grows between the runs, so a new workbook (A1 and A2) can be told from the first
    // one (A1 only).
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), "A1\nA2\n"));
    const QByteArray qbaBefore = readBytes(qsBook);

    // The workbook is named before its list, as a shell sorts them for *. The tool therefore has
    // to know the later argument to judge the first.
    const Run run = runTool(dir.path(), {QStringLiteral("KXW_a.txt.xlsx"), QStringLiteral("a.txt")}, workbookOptions());
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    if (workbook) {
        QCOMPARE(run.qbaOut, runOutputMessage("KXW_a.txt.xlsx") + success("a.txt"));
        QString qsError;
        const QVector<WorkbookSheet> sheets = readWorkbook(qsBook, WorkbookReader::Openpyxl, &qsError);
        QVERIFY2(sheets.size() == 1, qPrintable(qsError));
        QStringList qslCells;
        for (const WorkbookCell &cell : sheets.first().cells)
            qslCells << cell.qsText;
        QCOMPARE(qslCells, QStringList({QStringLiteral("认证码"), QStringLiteral("A1"), QStringLiteral("A2")}));
    } else {
        // Here the file is a list in its own right and is converted as one. The workbook of a.txt
        // would have to replace it, so that workbook is given up and the list keeps its bytes.
        QCOMPARE(run.qbaOut, success("KXW_a.txt.xlsx") + success("a.txt")
                                 + workbookFailure("KXW_a.txt.xlsx", "该文件是本次命令行中的码表, 不予覆盖"));
        QCOMPARE(readBytes(qsBook), qbaBefore);
    }
}

// Runs without a GUI application, so no display is needed. The .moc include below belongs to a
// Q_OBJECT class declared in a .cpp file; without it the class's meta-object code is not built in.
QTEST_GUILESS_MAIN(tst_Workbook)
#include "tst_workbook.moc"
