#include "KX_SheetCheck.h"
#include "support/test_files.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

// What counts as a sheet that holds only what the program writes: anything
// else is a person's work, which a new sheet must not take away.
class tst_SheetCheck : public QObject
{
    Q_OBJECT

private slots:
    void untouched_data();
    void untouched();
    void unreadableIsNotUntouched();
};

void tst_SheetCheck::untouched_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("untouched");

    // As the program writes them, fixed by hand.
    QTest::newRow("header only") << sheet("") << true;
    QTest::newRow("codes") << sheet("A1,\r\n000123,\r\n") << true;
    QTest::newRow("codes quoted for a comma, a quote, a CR")
        << sheet("\"D4E5,F6\",\r\n\"\"\"G7\"\"H8\",\r\n\"A\rB\",\r\n") << true;
    QTest::newRow("Chinese and astral codes") << sheet("\xE6\xB8\x85\xE5\x8D\x95,\r\n\xF0\xA0\x80\x80" "1,\r\n")
                                            << true;
    QTest::newRow("inner spaces") << sheet("A 1\t2,\r\n") << true;
    QTest::newRow("empty file") << QByteArray() << true;

    // A person's work, or a program's saving.
    QTest::newRow("a mark") << sheet("A1,\xE6\x98\xAF\r\nB2,\r\n") << false;
    QTest::newRow("a mark in the last row") << sheet("A1,\r\nB2,x\r\n") << false;
    QTest::newRow("a third column") << sheet("A1,,note\r\n") << false;
    QTest::newRow("a row without its comma") << sheet("A1\r\n") << false;
    QTest::newRow("an empty row") << sheet("A1,\r\n,\r\n") << false;
    QTest::newRow("a blank line") << sheet("A1,\r\n\r\n") << false;
    QTest::newRow("no byte-order mark") << sheet("A1,\r\n").mid(3) << false;
    QTest::newRow("LF line ends") << QByteArray(sheet("A1,\r\n")).replace("\r\n", "\n") << false;
    QTest::newRow("no line end after the last row") << sheet("A1,\r\nB2,") << false;
    QTest::newRow("another header") << QByteArray("\xEF\xBB\xBF" "code,used\r\nA1,\r\n") << false;
    QTest::newRow("quotes where none are needed") << sheet("\"A1\",\r\n") << false;
    QTest::newRow("a quote not doubled") << sheet("\"A\"1\",\r\n") << false;
    QTest::newRow("a comma without quotes") << sheet("A,1,\r\n") << false;
    QTest::newRow("an unclosed quote") << sheet("\"A1,\r\n") << false;
    QTest::newRow("a leading space") << sheet(" A1,\r\n") << false;
    QTest::newRow("an ideographic space at the end") << sheet("A1\xE3\x80\x80,\r\n") << false;
    QTest::newRow("not UTF-8") << sheet("A\xB1,\r\n") << false;
    QTest::newRow("saved as UTF-16") << QByteArray("\xFF\xFE" "A\0" "1\0" ",\0\r\0\n\0", 12) << false;
}

void tst_SheetCheck::untouched()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, untouched);

    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(KX_SheetCheck::isUntouched(buffer), untouched);
    // The same on disk, where the rows cross the reader's pieces.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsPath = dir.filePath(QStringLiteral("KX_a.txt"));
    QByteArray qbaLarge = bytes;
    if (untouched && !bytes.isEmpty()) {
        // A megabyte and more of rows before them.
        QByteArray qbaRows;
        for (int i = 0; i < 200000; ++i)
            qbaRows += "R" + QByteArray::number(i) + ",\r\n";
        qbaLarge = sheet(qbaRows) + bytes.mid(sheet("").size());
    }
    QVERIFY(writeBytes(qsPath, qbaLarge));
    QCOMPARE(KX_SheetCheck::isUntouched(qsPath), untouched);
}

void tst_SheetCheck::unreadableIsNotUntouched()
{
    // Nobody can tell what a sheet that cannot be read holds.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(!KX_SheetCheck::isUntouched(dir.filePath(QStringLiteral("missing"))));
    QVERIFY(!KX_SheetCheck::isUntouched(dir.path()));
}

QTEST_GUILESS_MAIN(tst_SheetCheck)
#include "tst_sheet_check.moc"
