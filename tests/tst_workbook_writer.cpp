/*
 * Checks the text put into a cell, the zip header of a finished workbook, the library's version
 * and the closing of temporary files. Qt Test runs each private slot as a test, and a slot with a
 * partner ending in _data once per row of that partner's table, whose columns QFETCH reads by
 * name. The tests share no state, and those that write files do so in a temporary directory of
 * their own.
 */
#include "KX_WorkbookWriter.h"
#include "KX_XlsxLibrary.h"

#include <QFile>
#include <QtTest>

// The workbook writer in-process: the text of a cell.
class tst_WorkbookWriter : public QObject
{
    Q_OBJECT

private slots:
    void cellText_data();
    void cellText();
    void zip64OnlyWhereAsked_data();
    void zip64OnlyWhereAsked();
    void libraryIsTheVersionItIsBuiltFor();
    void freedWorkbookLeavesNoFileOpen();
};

void tst_WorkbookWriter::cellText_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("cell");

    QTest::newRow("plain") << QByteArray("A1B2") << QByteArray("A1B2");
    QTest::newRow("tab stays") << QByteArray("A\tB") << QByteArray("A\tB");
    QTest::newRow("control characters") << QByteArray("A\x01\x1f\rB", 5) << QByteArray("A_x0001__x001F__x000D_B");
    // The explicit length 3 keeps the NUL and the B; without it the array would end at the NUL and
    // hold only "A".
    QTest::newRow("NUL") << QByteArray("A\0B", 3) << QByteArray("A_x0000_B");
    // Each character is three bytes in UTF-8 and becomes one escape; U+FFFD in the next row
    // differs from U+FFFE only in its last byte.
    QTest::newRow("U+FFFE and U+FFFF") << QByteArray("\xef\xbf\xbe\xef\xbf\xbf") << QByteArray("_xFFFE__xFFFF_");
    QTest::newRow("U+FFFD stays") << QByteArray("\xef\xbf\xbd") << QByteArray("\xef\xbf\xbd");
    // Only the leading underscore is escaped, so a reader that decodes _x005F_ gets the text
    // _x0041_ back, not the letter A.
    QTest::newRow("escape-like text") << QByteArray("_x0041_") << QByteArray("_x005F_x0041_");
    QTest::newRow("lower-case hex") << QByteArray("_x00ab_") << QByteArray("_x005F_x00ab_");
    QTest::newRow("not an escape: five digits") << QByteArray("_x12345_") << QByteArray("_x12345_");
    QTest::newRow("not an escape: cut short") << QByteArray("_x004") << QByteArray("_x004");
    QTest::newRow("not an escape: upper-case X") << QByteArray("_X0041_") << QByteArray("_X0041_");
    QTest::newRow("escapes back to back") << QByteArray("_x0041__x0042_") << QByteArray("_x005F_x0041__x005F_x0042_");
}

void tst_WorkbookWriter::cellText()
{
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, cell);

    // Starts non-empty so that a cellText which appended to the buffer instead of replacing its
    // content would fail.
    QByteArray qbaCell = "left over from the code before";
    KX_WorkbookWriter::cellText(code.constData(), code.constData() + code.size(), qbaCell);
    QCOMPARE(qbaCell, cell);
}

void tst_WorkbookWriter::zip64OnlyWhereAsked_data()
{
    QTest::addColumn<bool>("large");
    QTest::newRow("a list of ordinary size") << false;
    QTest::newRow("a list that may pass 4 GiB") << true;
}

// The 64-bit end records, which some programs do not read, only where the
// codes may need them.
void tst_WorkbookWriter::zip64OnlyWhereAsked()
{
    QFETCH(bool, large);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsBook = dir.filePath(QStringLiteral("KXW_a.txt.xlsx"));
    KX_WorkbookWriter writer(qsBook);
    writer.setLarge(large);
    QVERIFY(writer.open());
    const QByteArray qbaCode = "A1";
    writer.takeCode(0, qbaCode.constData(), qbaCode.constData() + qbaCode.size());
    QVERIFY(writer.commit());
    QFile book(qsBook);
    QVERIFY(book.open(QIODevice::ReadOnly));
    const QByteArray qbaBook = book.readAll();
    // The first part's local header: a zip64 extra field (id 1) or none.
    QVERIFY(qbaBook.startsWith("PK\x03\x04") && qbaBook.size() > 34);
    // Lengths are stored low byte first: bytes 19 and 0 give 19, so the extra field would start at
    // 30 + 19 = 49, after the 30 fixed bytes and the name. The uchar casts keep bytes from 0x80 up
    // from turning negative.
    const int iNameSize = uchar(qbaBook.at(26)) | uchar(qbaBook.at(27)) << 8;
    const int iExtraSize = uchar(qbaBook.at(28)) | uchar(qbaBook.at(29)) << 8;
    // An extra field opens with a two-byte id and a two-byte size, hence at least 4. Only the
    // first field's id is looked at.
    const bool bZip64 = iExtraSize >= 4 && qbaBook.mid(30 + iNameSize, 2) == QByteArray("\x01\x00", 2);
    QCOMPARE(bZip64, large);
}

// The writer reaches into one version's structures: built against it, and
// linked with it.
void tst_WorkbookWriter::libraryIsTheVersionItIsBuiltFor()
{
    // The header's version is fixed at compile time; the next line asks the linked library.
    QCOMPARE(int(LXW_VERSION_ID), KX_XlsxLibrary::iVersionId);
    QCOMPARE(KX_XlsxLibrary::linkedVersionId(), KX_XlsxLibrary::iVersionId);
}

// A workbook given up before it is packed: its worksheets' temporary files,
// which the library's own free leaves open, are closed too.
void tst_WorkbookWriter::freedWorkbookLeavesNoFileOpen()
{
#ifdef Q_OS_LINUX
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // QDir::System also lists links whose target is gone, such as temporary files already unlinked
    // but still open.
    const auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
    const int iBefore = openFiles();
    // Kept in a variable because tmpdir below points into its bytes.
    const QByteArray qbaTemporary = QFile::encodeName(dir.path());
    lxw_workbook_options options = {};
    // In this mode the library writes rows to a temporary file per worksheet, which is what the
    // test needs open.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char *>(qbaTemporary.constData());
    lxw_workbook *pBook = KX_XlsxLibrary::newWorkbook(QFile::encodeName(dir.filePath(QStringLiteral("b.xlsx"))).constData(), &options);
    QVERIFY(pBook);
    for (int i = 0; i < 3; ++i) {
        int iErrno = 0;
        lxw_worksheet *pSheet = KX_XlsxLibrary::addWorksheet(pBook, &iErrno);
        QVERIFY(pSheet);
        QCOMPARE(worksheet_write_string(pSheet, 0, 0, "A1", nullptr), LXW_NO_ERROR);
    }
    // Without this the last comparison would also pass if no file had ever been opened.
    QVERIFY(openFiles() > iBefore);
    KX_XlsxLibrary::freeWorkbook(pBook);
    QCOMPARE(openFiles(), iBefore);
#else
    QSKIP("counted in /proc/self/fd");
#endif
}

QTEST_GUILESS_MAIN(tst_WorkbookWriter)
#include "tst_workbook_writer.moc"
