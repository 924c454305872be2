/*
 * Feeds a table of byte strings to the KX_Utf8 helpers and checks each answer against one found
 * independently: the row's own flag, QByteArray::contains, a byte-by-byte scan, or QString's
 * trimming and size. Rows not marked clean stop after the byte checks, so only clean bytes are
 * decoded, trimmed and measured.
 */
#include "KX_Utf8_p.h"

#include <QtTest>

#include <algorithm>

// The byte helpers of the conversion against Qt's own view of the same text.
class tst_Utf8 : public QObject
{
    Q_OBJECT

private slots:
    void utf8Helpers_data();
    void utf8Helpers();
};

void tst_Utf8::utf8Helpers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("clean");

    QTest::newRow("ASCII with spaces and tabs") << QByteArray(" \tab c\r") << true;
    QTest::newRow("ideographic spaces around CJK") << QByteArray("\xe3\x80\x80\xe4\xb8\xad\xe3\x80\x80") << true;
    QTest::newRow("no-break space and next line") << QByteArray("\xc2\xa0x\xc2\x85") << true;
    QTest::newRow("line separator") << QByteArray("\xe2\x80\xa8y\xe2\x80\xa9") << true;
    QTest::newRow("astral character counts two") << QByteArray("a\xf0\x9f\x98\x80") << true;
    // The literal is split because a and b are hex digits and would otherwise extend the \xbf
    // escape.
    QTest::newRow("byte-order mark is no space") << QByteArray("\xef\xbb\xbf" "ab") << true;
    QTest::newRow("CSV specials") << QByteArray("a,\"b") << true;
    // These bytes are U+FFFF, well-formed UTF-8, so a false result does not always mean malformed
    // input.
    QTest::newRow("noncharacter left to Qt") << QByteArray("\xef\xbf\xbf") << false;
    QTest::newRow("overlong form") << QByteArray("\xc0\x80") << false;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("cut short") << QByteArray("ab\xe4\xb8") << false;
    QTest::newRow("stray continuation byte") << QByteArray("\x80z") << false;
}

void tst_Utf8::utf8Helpers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, clean);

    const uchar *p = reinterpret_cast<const uchar *>(bytes.constData());
    const uchar *pEnd = p + bytes.size();
    QCOMPARE(KX_Utf8::isCleanUtf8(p, pEnd), clean);
    // A carriage return counts here too, so the first row expects true without a comma or quote.
    QCOMPARE(KX_Utf8::hasQuoteBytes(p, pEnd), bytes.contains(',') || bytes.contains('"') || bytes.contains('\r'));
    const bool bAscii = !KX_Utf8::hasHighBytes(p, pEnd);
    QCOMPARE(bAscii, std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; }));
    if (!clean)
        return;
    // Trimming and length agree with Qt's on the decoded text.
    const QString qsDecoded = KX_Utf8::decodeLine(bytes.constData(), bytes.constData() + bytes.size());
    // Moves p and pEnd inward, so whole-range checks must come earlier; " \tab c\r" shrinks from 7
    // bytes to 4.
    KX_Utf8::trim(p, pEnd, bAscii);
    const QByteArray qbaTrimmed(reinterpret_cast<const char *>(p), int(pEnd - p));
    QCOMPARE(KX_Utf8::decodeLine(qbaTrimmed.constData(), qbaTrimmed.constData() + qbaTrimmed.size()), qsDecoded.trimmed());
    // Counts UTF-16 units: a plus U+1F600 is 5 bytes but 3 units.
    QCOMPARE(KX_Utf8::utf16Length(p, pEnd), qint64(qsDecoded.trimmed().size()));
}

QTEST_GUILESS_MAIN(tst_Utf8)
#include "tst_utf8.moc"
