/*
 * Tests strict UTF-8 validation, the narrower check called exact, trimming and counting on raw
 * bytes, and encoding from UTF-16. The validation rows run whole and through the streaming
 * validator at each split. The exact check decides how far exactness() goes: where it holds, the
 * trimmed text and its length are compared with what Qt makes of the same line.
 */
#include "KX_Utf8.h"

#include <QtTest>

#include <algorithm>

// UTF-8's questions against tables fixed by hand and against Qt's own view of
// the same text.
class tst_KX_Utf8 : public QObject
{
    Q_OBJECT

private slots:
    void validity_data();
    void validity();
    void exactness_data();
    void exactness();
    void encode_data();
    void encode();
};

void tst_KX_Utf8::validity_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("valid");

    QTest::newRow("ASCII") << QByteArray("ABCDEFGHIJKLMNOP\n") << true;
    QTest::newRow("two, three and four bytes") << QByteArray("\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80") << true;
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << true;
    QTest::newRow("noncharacter U+FFFF") << QByteArray("\xef\xbf\xbf") << true;
    QTest::newRow("highest, U+10FFFF") << QByteArray("\xf4\x8f\xbf\xbf") << true;
    QTest::newRow("lone continuation") << QByteArray("\x80") << false;
    // C1 BF would decode to 7F, which fits in one byte; the next rows do the same with 7FF in
    // three bytes and FFFF in four.
    QTest::newRow("overlong two bytes") << QByteArray("\xc1\xbf") << false;
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x9f\xbf") << false;
    QTest::newRow("overlong four bytes") << QByteArray("\xf0\x8f\xbf\xbf") << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    // F4 90 80 80 would be 110000 hex, one past the highest code point.
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("F5") << QByteArray("\xf5\x80\x80\x80") << false;
    // No byte here is wrong in its place, so it takes finish() to refuse the sequence left open.
    QTest::newRow("cut at the end") << QByteArray("\xe4\xb8") << false;
    QTest::newRow("ASCII inside a sequence") << QByteArray("\xe4\x41\xad") << false;
    QTest::newRow("GBK") << QByteArray("\xd6\xd0\xce\xc4") << false;
    QTest::newRow("Windows-1252") << QByteArray("caf\xe9") << false;
}

// Whole, and in every split into two pieces: a sequence may straddle them.
void tst_KX_Utf8::validity()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, valid);

    QCOMPARE(KX_Utf8::isValid(data.constData(), data.size()), valid);
    // Both ends are included, so one piece is empty in the first and last round. The 9-byte row
    // gives 10 splits.
    for (int iSplit = 0; iSplit <= data.size(); ++iSplit) {
        KX_Utf8::Validator validator;
        const bool bFirst = validator.feed(data.constData(), iSplit);
        // After a failed first piece the second is not fed; the result is already false.
        const bool bBoth = bFirst && validator.feed(data.constData() + iSplit, data.size() - iSplit);
        QVERIFY2((bBoth && validator.finish()) == valid, qPrintable(QStringLiteral("split at %1").arg(iSplit)));
    }
}

void tst_KX_Utf8::exactness_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("exact");

    QTest::newRow("ASCII with spaces and tabs") << QByteArray(" \tab c\r") << true;
    QTest::newRow("ideographic spaces around CJK") << QByteArray("\xe3\x80\x80\xe4\xb8\xad\xe3\x80\x80") << true;
    QTest::newRow("no-break space and next line") << QByteArray("\xc2\xa0x\xc2\x85") << true;
    QTest::newRow("line separator") << QByteArray("\xe2\x80\xa8y\xe2\x80\xa9") << true;
    QTest::newRow("astral character counts two") << QByteArray("a\xf0\x9f\x98\x80") << true;
    QTest::newRow("byte-order mark is no space") << QByteArray("\xef\xbb\xbf" "ab") << true;
    QTest::newRow("CSV specials") << QByteArray("a,\"b") << true;
    // The same three bytes are valid in validity_data(): exact is the narrower question.
    QTest::newRow("noncharacter left to Qt") << QByteArray("\xef\xbf\xbf") << false;
    QTest::newRow("overlong form") << QByteArray("\xc0\x80") << false;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("cut short") << QByteArray("ab\xe4\xb8") << false;
    QTest::newRow("stray continuation byte") << QByteArray("\x80z") << false;
}

void tst_KX_Utf8::exactness()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, exact);

    const uchar *p = reinterpret_cast<const uchar *>(bytes.constData());
    const uchar *pEnd = p + bytes.size();
    QCOMPARE(KX_Utf8::isExact(p, pEnd), exact);
    const bool bAscii = !KX_Utf8::hasHighBytes(p, pEnd);
    QCOMPARE(bAscii, std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; }));
    // Rows that are not exact stop here, since the comparisons below are made for exact bytes
    // alone.
    if (!exact)
        return;
    // Trimming and length agree with Qt's on the decoded text.
    const QString qsDecoded = KX_Utf8::decodeLine(bytes.constData(), bytes.constData() + bytes.size());
    // Moves p and pEnd inwards over the same bytes, so the lines below work on the trimmed range.
    KX_Utf8::trim(p, pEnd, bAscii);
    const QByteArray qbaTrimmed(reinterpret_cast<const char *>(p), int(pEnd - p));
    QCOMPARE(KX_Utf8::decodeLine(qbaTrimmed.constData(), qbaTrimmed.constData() + qbaTrimmed.size()), qsDecoded.trimmed());
    // Counts UTF-16 units, not characters: the row with a and one astral character has five bytes
    // and gives 3.
    QCOMPARE(KX_Utf8::utf16Length(p, pEnd), qint64(qsDecoded.trimmed().size()));
}

void tst_KX_Utf8::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ASCII runs of every length")
        << QStringLiteral("a bc def ghij klmno") << QByteArray("a bc def ghij klmno");
    // U+0080 and U+07FF are the first and last characters of two bytes, U+0800 and U+FFFF those of
    // three.
    QTest::newRow("two and three bytes at their edges")
        << QStringLiteral("\u0080\u07ff\u0800\uffff") << QByteArray("\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf");
    // The literal is split before the 1, which is a hex digit and would be read into the escape
    // before it.
    QTest::newRow("Chinese between ASCII") << QStringLiteral("\u8b66\u544a: \u7b2c1\u884c")
                                           << QByteArray("\xe8\xad\xa6\xe5\x91\x8a: \xe7\xac\xac" "1\xe8\xa1\x8c");
    QTest::newRow("beyond the BMP") << QStringLiteral("\U00010000\U00020000\U0010FFFF")
                                    << QByteArray("\xf0\x90\x80\x80\xf0\xa0\x80\x80\xf4\x8f\xbf\xbf");
    // As QString::toUtf8() writes half a pair.
    QTest::newRow("halves of pairs") << QString::fromUtf16(u"a\xd800" "b\xdc00\x4e2d\xd83d")
                                     << QByteArray("a?b?\xe4\xb8\xad?");
}

void tst_KX_Utf8::encode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    // A buffer left from a longer text: only the returned length counts.
    QByteArray qbaOut(64, 'x');
    // The buffer may stay longer than the result: for the empty text the length is 0, and the 64
    // old bytes do not matter.
    const int iSize = KX_Utf8::encode(text, qbaOut);
    QCOMPARE(qbaOut.left(iSize), bytes);
    // Holds the table itself to Qt: its bytes must equal what toUtf8() writes.
    QCOMPARE(bytes, text.toUtf8());
}

QTEST_GUILESS_MAIN(tst_KX_Utf8)
#include "tst_kx_utf8.moc"
