#include "KX_WorkbookCheck.h"
#include "KX_WorkbookWriter.h"
#include "support/test_files.h"

#include <QBuffer>
#include <QDir>
#include <QtTest>

// The workbook writer in-process: the text of a cell, and the check that
// refuses a workbook the library left incomplete.
class tst_WorkbookWriter : public QObject
{
    Q_OBJECT

private slots:
    void cellText_data();
    void cellText();
    void checkFindsDamage_data();
    void checkFindsDamage();
};

void tst_WorkbookWriter::cellText_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("cell");

    QTest::newRow("plain") << QByteArray("A1B2") << QByteArray("A1B2");
    QTest::newRow("tab stays") << QByteArray("A\tB") << QByteArray("A\tB");
    QTest::newRow("control characters") << QByteArray("A\x01\x1f\rB", 5) << QByteArray("A_x0001__x001F__x000D_B");
    QTest::newRow("NUL") << QByteArray("A\0B", 3) << QByteArray("A_x0000_B");
    QTest::newRow("U+FFFE and U+FFFF") << QByteArray("\xef\xbf\xbe\xef\xbf\xbf") << QByteArray("_xFFFE__xFFFF_");
    QTest::newRow("U+FFFD stays") << QByteArray("\xef\xbf\xbd") << QByteArray("\xef\xbf\xbd");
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

    QByteArray qbaCell = "left over from the code before";
    KX_WorkbookWriter::cellText(code.constData(), code.constData() + code.size(), qbaCell);
    QCOMPARE(qbaCell, cell);
}

namespace {

// A workbook as the writer makes it: the header and 5000 codes.
QByteArray writtenWorkbook(const QString &qsDir, QVector<qint64> *pRows)
{
    const QString qsBook = QDir(qsDir).filePath(QStringLiteral("KXW_a.txt.xlsx"));
    KX_WorkbookWriter writer(qsBook);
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
    return readBytes(qsBook);
}

// Where a local file header's data starts, for the part named qbaName.
int partData(const QByteArray &qbaZip, const QByteArray &qbaName)
{
    const int iName = qbaZip.indexOf(qbaName);
    return iName < 0 ? -1 : iName + qbaName.size();
}

} // namespace

void tst_WorkbookWriter::checkFindsDamage_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("whole");

    QTest::newRow("as written") << "none" << true;
    QTest::newRow("a row more than written") << "rows+1" << false;
    QTest::newRow("a worksheet more than written") << "sheets+1" << false;
    QTest::newRow("a worksheet less than written") << "sheets-1" << false;
    QTest::newRow("a byte of the first worksheet changed") << "flip" << false;
    QTest::newRow("cut before the end") << "cut" << false;
    QTest::newRow("not a zip") << "text" << false;
}

void tst_WorkbookWriter::checkFindsDamage()
{
    QFETCH(QString, damage);
    QFETCH(bool, whole);

    static QTemporaryDir dir;
    static QVector<qint64> rows;
    static const QByteArray qbaBook = writtenWorkbook(dir.path(), &rows);
    QVERIFY(!qbaBook.isEmpty());

    QByteArray qbaZip = qbaBook;
    QVector<qint64> expected = rows;
    if (damage == QLatin1String("rows+1")) {
        ++expected.last();
    } else if (damage == QLatin1String("sheets+1")) {
        expected.append(1);
    } else if (damage == QLatin1String("sheets-1")) {
        expected.clear();
    } else if (damage == QLatin1String("flip")) {
        const int iAt = partData(qbaZip, "xl/worksheets/sheet1.xml");
        QVERIFY(iAt > 0);
        qbaZip[iAt + 200] = char(qbaZip.at(iAt + 200) ^ 0x55);
    } else if (damage == QLatin1String("cut")) {
        qbaZip.chop(30);
    } else if (damage == QLatin1String("text")) {
        qbaZip = "A1\nB2\n";
    }
    QBuffer buffer(&qbaZip);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(KX_WorkbookCheck::isWhole(buffer, expected), whole);
}

QTEST_GUILESS_MAIN(tst_WorkbookWriter)
#include "tst_workbook_writer.moc"
