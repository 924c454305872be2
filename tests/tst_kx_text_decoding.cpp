/*
 * Checks how a text's first bytes choose its encoding, which codec serves when they decide
 * nothing, the UTF-8 test on a whole text and the streaming UTF-16 decoder. Qt Test runs each test
 * slot once for every row filled in by the slot of the same name ending in _data. The first two
 * tests compare with results written into their tables, while the other two work out what to
 * expect at run time with the reference decoder.
 */
#include "KX_Encoding.h"
#include "KX_TextDecoding.h"
#include "support/reference_decoder.h"
#include "support/test_files.h"

#include <QRandomGenerator>
#include <QTextCodec>
#include <QtTest>

#include <algorithm>

// The one rule for how a text's bytes are read, and the UTF-16 decoder both
// readers share, against references that share no code with it.
class tst_KX_TextDecoding : public QObject
{
    Q_OBJECT

private slots:
    void decideStart_data();
    void decideStart();
    void undecidedCodec_data();
    void undecidedCodec();
    void wholeTextIsUtf8_data();
    void wholeTextIsUtf8();
    void utf16InPieces_data();
    void utf16InPieces();
};

void tst_KX_TextDecoding::decideStart_data()
{
    // The values streamed into a row must follow the order and types of these columns. After the
    // input and its flag come the expected results: the road taken, the MIB number for UTF-16 or
    // 0, the length of the UTF-8 mark in bytes, and the count of NUL bytes.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8Named");
    QTest::addColumn<int>("road");
    QTest::addColumn<int>("utf16Mib");
    QTest::addColumn<int>("utf8Mark");
    QTest::addColumn<int>("nuls");

    const int iUndecided = KX_TextDecoding::Start::Undecided;
    const int iUtf8 = KX_TextDecoding::Start::Utf8;
    const int iUtf16 = KX_TextDecoding::Start::Utf16;
    const QByteArray qbaMark("\xEF\xBB\xBF");

    QTest::newRow("nothing") << QByteArray() << false << iUndecided << 0 << 0 << 0;
    QTest::newRow("ASCII codes") << QByteArray("A0001\r\nA0002\r\n") << false << iUndecided << 0 << 0 << 0;
    QTest::newRow("GBK codes") << QByteArray("\xd6\xd0\xce\xc4\n") << false << iUndecided << 0 << 0 << 0;

    // The length is given because a QByteArray built from a plain literal ends at the first NUL
    // byte. The literal is in two parts because A is a hex digit and would be read into the escape
    // before it. NUL bytes are counted even where the mark has already decided.
    QTest::newRow("UTF-16 LE mark") << QByteArray("\xFF\xFE" "A\0", 4) << false << iUtf16 << 1015 << 0 << 1;
    QTest::newRow("UTF-16 BE mark") << QByteArray("\xFE\xFF\0A", 4) << false << iUtf16 << 1015 << 0 << 1;
    QTest::newRow("UTF-16 mark alone") << QByteArray("\xFF\xFE") << false << iUtf16 << 1015 << 0 << 0;
    QTest::newRow("UTF-16 mark, UTF-8 named") << QByteArray("\xFE\xFF\0A", 4) << true << iUtf16 << 1015 << 0 << 1;

    QTest::newRow("UTF-8 mark") << qbaMark + "A1\n" << false << iUtf8 << 0 << 3 << 0;
    QTest::newRow("UTF-8 mark alone") << qbaMark << false << iUtf8 << 0 << 3 << 0;
    QTest::newRow("two UTF-8 marks") << qbaMark + qbaMark + "A" << false << iUtf8 << 0 << 6 << 0;
    // Only the second mark goes with the first; a third is text.
    QTest::newRow("three UTF-8 marks") << qbaMark + qbaMark + qbaMark << false << iUtf8 << 0 << 6 << 0;
    // The two bytes left over are no whole mark, so they stay text and the mark length is 3, not
    // 5.
    QTest::newRow("UTF-8 mark, half a second") << qbaMark + "\xEF\xBB" << false << iUtf8 << 0 << 3 << 0;
    QTest::newRow("half a UTF-8 mark") << QByteArray("\xEF\xBB") << false << iUndecided << 0 << 0 << 0;
    QTest::newRow("UTF-8 mark, UTF-8 named") << qbaMark + "A" << true << iUtf8 << 0 << 3 << 0;
    QTest::newRow("no mark, UTF-8 named") << QByteArray("caf\xe9") << true << iUtf8 << 0 << 0 << 0;

    // Both NUL bytes sit at odd offsets, the high bytes of little-endian ASCII, which gives 1014;
    // at even offsets, as in the next row, they give 1013.
    QTest::newRow("UTF-16 LE without mark") << QByteArray("A\0B\0", 4) << false << iUtf16 << 1014 << 0 << 2;
    QTest::newRow("UTF-16 BE without mark") << QByteArray("\0A\0B", 4) << false << iUtf16 << 1013 << 0 << 2;
    // Whoever names UTF-8 knows better than the NUL bytes.
    QTest::newRow("UTF-16 LE behind a UTF-8 mark") << qbaMark + QByteArray("A\0B\0C\0", 6) << false << iUtf8 << 0 << 3 << 3;
    QTest::newRow("UTF-16 LE without mark, UTF-8 named") << QByteArray("A\0B\0", 4) << true << iUtf8 << 0 << 0 << 2;
    // One NUL byte in one unit is far above the share asked for below, so a minimum count applies
    // too: one is too few, two were enough in the rows above.
    QTest::newRow("one NUL is no UTF-16") << QByteArray("A\0", 2) << false << iUndecided << 0 << 0 << 1;
    // At their boundaries: NUL bytes at one parity in one unit of eight,
    // and at the other at most one for sixteen of them.
    const QByteArray qbaTwoInSixteen = QByteArray("A\0B\0", 4) + QByteArray(28, 'x');
    // 4 and 28 bytes make 16 units, and 2 of 16 is exactly one in eight. The next row's two extra
    // bytes make 17 units, where the same 2 NUL bytes fall short.
    QTest::newRow("two NUL bytes in sixteen units") << qbaTwoInSixteen << false << iUtf16 << 1014 << 0 << 2;
    QTest::newRow("two NUL bytes in seventeen units") << qbaTwoInSixteen + "xx" << false << iUndecided << 0 << 0 << 2;
    // Sixteen units give 16 NUL bytes at odd offsets. Clearing offset 2 adds one at an even
    // offset, so 16 stand against 1 and the total is 17.
    QByteArray qbaBalance = QByteArray("A\0", 2).repeated(16);
    qbaBalance[2] = '\0';
    QTest::newRow("sixteen NUL bytes against one") << qbaBalance << false << iUtf16 << 1014 << 0 << 17;
    // Offset 3 is odd, so this takes one NUL byte from the larger side: 15 against 1 is below the
    // ratio and nothing is decided.
    qbaBalance[3] = 'x';
    QTest::newRow("fifteen NUL bytes against one") << qbaBalance << false << iUndecided << 0 << 0 << 16;

    // Only the first bytes count, up to the last of them.
    const int iSniff = KX_TextDecoding::iSniffSize;
    QTest::newRow("NUL bytes right behind the first 64 KiB")
        << QByteArray(iSniff, 'A') + QByteArray(4096, '\0') << false << iUndecided << 0 << 0 << 0;
    // The first NUL byte lands on the last offset looked at, iSniff - 1, and the other 4095 lie
    // beyond it, hence a count of 1.
    QTest::newRow("NUL bytes from the last of the first 64 KiB on")
        << QByteArray(iSniff - 1, 'A') + QByteArray(4096, '\0') << false << iUndecided << 0 << 0 << 1;
}

void tst_KX_TextDecoding::decideStart()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8Named);
    QFETCH(int, road);
    QFETCH(int, utf16Mib);
    QFETCH(int, utf8Mark);
    QFETCH(int, nuls);

    const KX_TextDecoding::Start start = KX_TextDecoding::decideStart(bytes.constData(), bytes.size(), utf8Named);
    QCOMPARE(int(start.road), road);
    QCOMPARE(start.iUtf16Mib, utf16Mib);
    QCOMPARE(start.iUtf8Mark, utf8Mark);
    QCOMPARE(start.iNuls, nuls);
}

void tst_KX_TextDecoding::undecidedCodec_data()
{
    QTest::addColumn<QByteArray>("localeCodec");
    QTest::addColumn<bool>("decides");

    QTest::newRow("UTF-8 locale") << QByteArray("UTF-8") << false;
    QTest::newRow("GBK locale") << QByteArray("GBK") << true;
    QTest::newRow("Windows-1252 locale") << QByteArray("windows-1252") << true;
}

void tst_KX_TextDecoding::undecidedCodec()
{
    QFETCH(QByteArray, localeCodec);
    QFETCH(bool, decides);

    const LocaleCodecGuard codec(localeCodec);
    QVERIFY(codec.isValid());
    QTextCodec *pUndecided = KX_TextDecoding::undecidedCodec();
    // The codec is compared by address: the call must return the very object that Qt's lookup by
    // name returns.
    if (!decides)
        QCOMPARE(pUndecided, nullptr);
    else
        QCOMPARE(pUndecided, QTextCodec::codecForName(localeCodec));
}

void tst_KX_TextDecoding::wholeTextIsUtf8_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("ASCII") << QByteArray("A0001\nA0002\n");
    QTest::newRow("Chinese after ASCII lines") << QByteArray("A0001\n\xe4\xb8\xad\xe6\x96\x87\nA0002");
    QTest::newRow("noncharacter") << QByteArray("A\xef\xbf\xbf\n");
    QTest::newRow("cut at the end") << QByteArray("\xe4\xb8\xad\n\xe4\xb8");
    // One E9 followed by a line feed breaks a text that began as good UTF-8, so the good start
    // must not settle the answer.
    QTest::newRow("Windows-1252 after UTF-8") << QByteArray("\xc3\xa9t\xc3\xa9\ncaf\xe9\n");
    QTest::newRow("GBK") << QByteArray("\xd6\xd0\xce\xc4\n");
    QTest::newRow("surrogate") << QByteArray("A\n\xed\xa0\x80");
    QTest::newRow("NUL bytes and Chinese") << QByteArray("a\0\xe4\xb8\xad\0", 6);
}

// UTF-8 only where something is beyond ASCII and the whole is well formed,
// as the reference's own validator says.
void tst_KX_TextDecoding::wholeTextIsUtf8()
{
    QFETCH(QByteArray, text);

    // The cast to uchar matters where char is signed: E4 would be negative there and the
    // comparison with 0x80 false.
    const bool bBeyondAscii = std::any_of(text.begin(), text.end(), [](char c) { return uchar(c) >= 0x80; });
    QCOMPARE(KX_TextDecoding::Utf8Check::isUtf8(text.constData(), text.size()),
             bBeyondAscii && referenceIsUtf8(text.constData(), text.size()));
}

void tst_KX_TextDecoding::utf16InPieces_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("mib");

    // Units as little-endian bytes; each row also goes big-endian.
    const QList<QPair<const char *, QByteArray>> units = {
        {"ASCII and a line feed", QByteArray("A\0\n\0B\0", 6)},
        {"CJK", QByteArray("\x2d\x4e\x87\x65", 4)},
        {"a pair", QByteArray("\x3d\xd8\x00\xde", 4)},
        {"a pair between lines", QByteArray("\n\0\x3d\xd8\x00\xde\n\0", 8)},
        {"a high half alone", QByteArray("A\0\x3d\xd8" "B\0", 6)},
        {"a high half at the end", QByteArray("A\0\x3d\xd8", 4)},
        {"a low half alone", QByteArray("\x00\xde" "A\0", 4)},
        {"two high halves, then a low one", QByteArray("\x3d\xd8\x3d\xd8\x00\xde", 6)},
        {"a low half before its high one", QByteArray("\x00\xde\x3d\xd8", 4)},
        {"an odd last byte", QByteArray("A\0B\0C", 5)},
        {"a high half, then an odd byte", QByteArray("A\0\x3d\xd8\x00", 5)},
        {"a NUL unit", QByteArray("A\0\0\0B\0", 6)},
        {"a single byte", QByteArray("A")},
    };
    // Swaps the bytes of each whole unit in its own copy and leaves an odd last byte where it is:
    // A 0 B 0 C becomes 0 A 0 B C.
    const auto swapped = [](QByteArray qbaBytes) {
        for (int i = 0; i + 1 < qbaBytes.size(); i += 2) {
            const char cFirst = qbaBytes.at(i);
            qbaBytes[i] = qbaBytes.at(i + 1);
            qbaBytes[i + 1] = cFirst;
        }
        return qbaBytes;
    };
    // Each input becomes four rows. The marked ones use the MIB that names no byte order, so the
    // decoder has to learn it from the first two bytes.
    for (const auto &row : units) {
        QTest::addRow("%s, LE", row.first) << row.second << KX_Encoding::iUtf16LittleEndianMib;
        QTest::addRow("%s, BE", row.first) << swapped(row.second) << KX_Encoding::iUtf16BigEndianMib;
        QTest::addRow("%s, LE mark", row.first) << "\xFF\xFE" + row.second << KX_Encoding::iUtf16Mib;
        QTest::addRow("%s, BE mark", row.first) << "\xFE\xFF" + swapped(row.second) << KX_Encoding::iUtf16Mib;
    }
    // Units of every kind side by side, seeded.
    QRandomGenerator random(1015);
    const QByteArrayList qbalKinds = {QByteArray("A\0", 2), QByteArray("\n\0", 2), QByteArray("\x2d\x4e"),
                                      QByteArray("\x3d\xd8"), QByteArray("\x00\xde", 2), QByteArray("\0\0", 2)};
    for (int iRow = 0; iRow < 20; ++iRow) {
        QByteArray qbaBytes;
        for (int i = random.bounded(1, 12); i > 0; --i)
            qbaBytes += qbalKinds.at(random.bounded(qbalKinds.size()));
        if (random.bounded(3) == 0)
            qbaBytes += char(random.bounded(256));
        QTest::addRow("random %d", iRow) << qbaBytes << KX_Encoding::iUtf16LittleEndianMib;
    }
}

// Cut at every pair of places, so that the pieces split units and pairs in
// every way; whole, and a byte at a time.
void tst_KX_TextDecoding::utf16InPieces()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, mib);

    const bool bMark = mib == KX_Encoding::iUtf16Mib;
    const bool bBigEndian = bMark ? bytes.startsWith("\xFE\xFF") : mib == KX_Encoding::iUtf16BigEndianMib;
    const QByteArray qbaEncoding = bBigEndian ? "UTF-16BE" : "UTF-16LE";
    if (!referenceSupports(qbaEncoding))
        QSKIP("no reference for UTF-16 on this system");
    ReferenceText reference;
    // The mark is cut off for the reference, which is told the byte order and would read those two
    // bytes as the character U+FEFF. The decoder under test gets them and has to drop them.
    QVERIFY(referenceDecode(bytes.mid(bMark ? 2 : 0), qbaEncoding, reference));

    // The difference where the pieces end at qvCuts, or an empty string.
    const auto differs = [&](const QVector<int> &qvCuts) {
        // Each set of cuts needs a new decoder, because it carries half a unit or a high surrogate
        // over from one piece to the next. decode() adds to qsText, so the same string goes
        // through all the calls.
        KX_TextDecoding::Utf16Decoder decoder(mib);
        QString qsText;
        int iFrom = 0;
        for (const int iCut : qvCuts) {
            decoder.decode(bytes.constData() + iFrom, iCut - iFrom, qsText);
            iFrom = iCut;
        }
        decoder.decode(bytes.constData() + iFrom, bytes.size() - iFrom, qsText);
        // Must come after the last piece: what is still held back, such as a high surrogate
        // without its partner, can be settled only now.
        decoder.finish(qsText);
        const QVector<uint> qvText = codePoints(qsText);
        if (matchesReference(reference, qvText))
            return QString();
        QStringList qslCuts;
        for (const int iCut : qvCuts)
            qslCuts.append(QString::number(iCut));
        return QStringList({QStringLiteral("cut at"), qslCuts.join(QLatin1Char(',')), describe(qvText),
                            QStringLiteral("where the reference reads"), describe(reference)})
            .join(QLatin1Char(' '));
    };
    // Equal cuts give an empty piece, and cuts at both ends give the whole in one piece. Six bytes
    // make 28 pairs; the longest random row possible, 23 bytes, makes 300.
    for (int iFirst = 0; iFirst <= bytes.size(); ++iFirst) {
        for (int iSecond = iFirst; iSecond <= bytes.size(); ++iSecond) {
            const QString qsDifference = differs({iFirst, iSecond});
            QVERIFY2(qsDifference.isEmpty(), qPrintable(qsDifference));
        }
    }
    QVector<int> qvEveryByte;
    for (int i = 1; i < bytes.size(); ++i)
        qvEveryByte.append(i);
    const QString qsDifference = differs(qvEveryByte);
    QVERIFY2(qsDifference.isEmpty(), qPrintable(qsDifference));

    const QString qsWhole = KX_TextDecoding::Utf16Decoder::decodeAll(mib, bytes.constData(), bytes.size());
    // A null string and an empty one hold the same code points, so null needs a check of its own.
    QVERIFY(!qsWhole.isNull());
    QVERIFY2(matchesReference(reference, codePoints(qsWhole)), qPrintable(describe(codePoints(qsWhole))));
}

QTEST_GUILESS_MAIN(tst_KX_TextDecoding)
#include "tst_kx_text_decoding.moc"
