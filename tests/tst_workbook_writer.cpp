#include "KX_WorkbookWriter.h"

#include <QtTest>

// The workbook writer in-process: the text of a cell.
class tst_WorkbookWriter : public QObject
{
    Q_OBJECT

private slots:
    void cellText_data();
    void cellText();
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

QTEST_GUILESS_MAIN(tst_WorkbookWriter)
#include "tst_workbook_writer.moc"
