/*
 * Hands KX_WorkbookCheck::isWhole() a workbook made by KX_WorkbookWriter together with the rows
 * expected per worksheet, and wants false once bytes or counts no longer agree. The workbook is
 * written once and kept in statics; each data row damages a copy of it in memory, so no row sees
 * another's damage.
 */
#include "KX_WorkbookCheck.h"
#include "KX_WorkbookWriter.h"
#include "support/test_files.h"

#include <QBuffer>
#include <QDir>
#include <QtTest>

// The check that refuses a workbook the library left incomplete, on copies
// of one the writer made, whole and damaged.
class tst_WorkbookCheck : public QObject
{
    Q_OBJECT

private slots:
    void checkFindsDamage_data();
    void checkFindsDamage();
};

namespace {

// A workbook as the writer makes it: the header and 5000 codes.
QByteArray writtenWorkbook(const QString &qsDir, QVector<qint64> *pRows)
{
    const QString qsBook = QDir(qsDir).filePath(QStringLiteral("KXW_a.txt.xlsx"));
    KX_WorkbookWriter writer(qsBook);
    // A failed open() or commit() returns no bytes, which the caller's QVERIFY reports.
    if (!writer.open())
        return QByteArray();
    const int iCodes = 5000;
    for (int i = 0; i < iCodes; ++i) {
        const QByteArray qbaCode = QByteArray::number(i);
        writer.takeCode(i, qbaCode.constData(), qbaCode.constData() + qbaCode.size());
    }
    if (!writer.commit())
        return QByteArray();
    *pRows = {1 + iCodes};
    // Read only after commit() has succeeded. The single worksheet has 5001 rows: the header and
    // 5000 codes.
    return readBytes(qsBook);
}

// Where a local file header's data starts, for the part named qbaName.
int partData(const QByteArray &qbaZip, const QByteArray &qbaName)
{
    // The first hit is the local header, as the central directory, which repeats the names, stands
    // at the end of a zip. A missing part gives -1.
    const int iName = qbaZip.indexOf(qbaName);
    return iName < 0 ? -1 : iName + qbaName.size();
}

} // namespace

void tst_WorkbookCheck::checkFindsDamage_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("whole");

    QTest::newRow("as written") << "none" << true;
    QTest::newRow("a row more than written") << "rows+1" << false;
    QTest::newRow("a worksheet more than written") << "sheets+1" << false;
    QTest::newRow("a worksheet less than written") << "sheets-1" << false;
    QTest::newRow("a byte of the first worksheet changed") << "flip" << false;
    QTest::newRow("cut before the end") << "cut" << false;
    QTest::newRow("a byte of a part that is no worksheet changed") << "flip-styles" << false;
    QTest::newRow("a checksum in the directory changed") << "crc" << false;
    QTest::newRow("a local header's signature changed") << "local-signature" << false;
    QTest::newRow("not a zip") << "text" << false;
}

void tst_WorkbookCheck::checkFindsDamage()
{
    QFETCH(QString, damage);
    QFETCH(bool, whole);

    static QTemporaryDir dir;
    // Filled by writtenWorkbook() on the next line, so it has to be declared before it.
    static QVector<qint64> rows;
    static const QByteArray qbaBook = writtenWorkbook(dir.path(), &rows);
    QVERIFY(!qbaBook.isEmpty());

    QByteArray qbaZip = qbaBook;
    QVector<qint64> expected = rows;
    if (damage == QLatin1String("rows+1")) {
        // 5002 rows expected where 5001 were written; the bytes stay whole.
        ++expected.last();
    } else if (damage == QLatin1String("sheets+1")) {
        expected.append(1);
    } else if (damage == QLatin1String("sheets-1")) {
        expected.clear();
    } else if (damage == QLatin1String("flip")) {
        const int iAt = partData(qbaZip, "xl/worksheets/sheet1.xml");
        QVERIFY(iAt > 0);
        // XOR with a value other than 0 changes the byte whatever it was.
        qbaZip[iAt + 200] = char(qbaZip.at(iAt + 200) ^ 0x55);
    } else if (damage == QLatin1String("flip-styles")) {
        const int iAt = partData(qbaZip, "xl/styles.xml");
        QVERIFY(iAt > 0);
        qbaZip[iAt + 40] = char(qbaZip.at(iAt + 40) ^ 0x55);
    } else if (damage == QLatin1String("crc")) {
        // The first entry of the central directory: its CRC at 16.
        const int iAt = qbaZip.indexOf(QByteArray("PK\x01\x02", 4));
        QVERIFY(iAt > 0);
        // Part data and local header stay as they were; only the directory's copy of the checksum
        // is wrong.
        qbaZip[iAt + 16] = char(qbaZip.at(iAt + 16) ^ 0x01);
    } else if (damage == QLatin1String("local-signature")) {
        // The first part's local header, where its data is found.
        QVERIFY(qbaZip.startsWith("PK\x03\x04"));
        qbaZip[3] = '\x05';
    } else if (damage == QLatin1String("cut")) {
        // The record that ends a zip takes 22 bytes when it has no comment, so cutting 30 removes
        // it whole.
        qbaZip.chop(30);
    } else if (damage == QLatin1String("text")) {
        qbaZip = "A1\nB2\n";
    }
    QBuffer buffer(&qbaZip);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(KX_WorkbookCheck::isWhole(buffer, expected), whole);
}

QTEST_GUILESS_MAIN(tst_WorkbookCheck)
#include "tst_workbook_check.moc"
