/*
 * Checks how raw bytes become text. decodeText() has to choose an encoding from byte order marks,
 * the places of NUL bytes, UTF-8 validity, a codec name and the locale codec; decodeLines() works
 * with a codec it is handed and must keep every line feed; fromGb2312() converts a C string. Qt
 * Test calls a _data slot first and then runs the slot of the same name once for each row. One
 * decodeLines() test uses a codec made to swallow line feeds, and another compares real codecs
 * with a slower second reading, codecReading().
 */
#include "KX_STRING.h"
#include "support/test_files.h"

#include <QRandomGenerator>
#include <QTextCodec>
#include <QtTest>

#include <algorithm>

// Qt Test finds the private slots through the meta-object, and pairs X_data with X by name alone,
// so both have to be renamed together.
class tst_KX_STRING : public QObject
{
    Q_OBJECT

private slots:
    void decodeText_data();
    void decodeText();
    void decodeLines_data();
    void decodeLines();
    void decodeLinesAsTheCodecReadsEachLine_data();
    void decodeLinesAsTheCodecReadsEachLine();
    void fromGb2312_data();
    void fromGb2312();
    void metaObject();
};

void tst_KX_STRING::decodeText_data()
{
    // decodeText() fetches these columns by name and type, and each row streams its values in this
    // order.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("codecName");
    QTest::addColumn<QByteArray>("localeCodec");
    QTest::addColumn<QString>("expected");

    const QByteArray utf8("UTF-8");
    const QByteArray latin1("ISO-8859-1");
    const QString qsNone;
    const QString qsUtf8 = QStringLiteral("UTF8");
    const QString qsE = QString(QChar(0xE9));
    const QString qsChinese = QString::fromUtf8("\xe4\xb8\xad");

    // Null expected strings stand for the null result of empty data.
    QTest::newRow("empty") << QByteArray() << qsNone << utf8 << QString();
    // Data that is empty but not null must give a null string too, even with a codec name.
    QTest::newRow("empty, UTF8") << QByteArray("") << qsUtf8 << utf8 << QString();

    // A mark with nothing behind it gives an empty string that is not null, unlike empty data.
    QTest::newRow("UTF-16LE mark only") << QByteArray("\xFF\xFE") << qsNone << utf8 << QStringLiteral("");
    QTest::newRow("UTF-16BE mark only") << QByteArray("\xFE\xFF") << qsNone << utf8 << QStringLiteral("");
    // The length is passed because QByteArray would otherwise stop at the first NUL. The literal
    // is split before A because A is a hex digit and would be read into the escape \xFE.
    QTest::newRow("UTF-16LE") << QByteArray("\xFF\xFE" "A\0B\0", 6) << qsNone << utf8 << QStringLiteral("AB");
    QTest::newRow("UTF-16BE") << QByteArray("\xFE\xFF\0A\0B", 6) << qsNone << utf8 << QStringLiteral("AB");
    // What is no character shows as U+FFFD: '?' would pass for a code's own.
    QTest::newRow("UTF-16LE, odd length") << QByteArray("\xFF\xFE" "A\0B", 5) << qsNone << utf8 << QStringLiteral("A\ufffd");
    // The units are 0041, D800, 0043 and 0044. No low surrogate follows D800, so that unit alone
    // is replaced and C is not lost with it.
    QTest::newRow("UTF-16LE, lone high surrogate inside")
        << QByteArray("\xFF\xFE" "A\0\x00\xd8" "C\0D\0", 10) << qsNone << utf8 << QStringLiteral("A\ufffdCD");
    QTest::newRow("UTF-16BE, lone high surrogate at the end")
        << QByteArray("\xFE\xFF\0A\0B\0C\xd8\x3d", 10) << qsNone << utf8 << QStringLiteral("ABC\ufffd");
    // DE00 comes before D83D, so the two form no pair and each becomes its own U+FFFD.
    QTest::newRow("UTF-16LE, low surrogate before its high one")
        << QByteArray("\xFF\xFE\x00\xde\x3d\xd8", 6) << qsNone << utf8 << QStringLiteral("\ufffd\ufffd");
    QTest::newRow("UTF-16LE mark wins over UTF8")
        << QByteArray("\xFF\xFE" "A\0", 4) << qsUtf8 << utf8 << QStringLiteral("A");
    QTest::newRow("UTF-16LE, NUL unit kept")
        << QByteArray("\xFF\xFE" "A\0\0\0B\0", 8) << qsNone << utf8 << QString::fromUtf16(u"A\0B", 3);
    // 4E2D is one unit; D83D DE00 is a pair: 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600.
    QTest::newRow("UTF-16LE, CJK and astral")
        << QByteArray("\xFF\xFE\x2d\x4e\x3d\xd8\x00\xde", 8) << qsNone << utf8 << QString::fromUtf8("\xe4\xb8\xad\xf0\x9f\x98\x80");
    // Without a mark, NUL bytes at one parity are UTF-16's high bytes.
    QTest::newRow("UTF-16LE without mark") << QByteArray("A\0B\0", 4) << qsNone << utf8 << QStringLiteral("AB");
    QTest::newRow("UTF-16BE without mark") << QByteArray("\0A\0B", 4) << qsNone << utf8 << QStringLiteral("AB");
    // The NULs are at offsets 1, 3 and 9, all odd, while the units 4E2D and 6587 have none.
    // Detection must not ask for a NUL in every unit.
    QTest::newRow("UTF-16LE without mark, lines and CJK")
        << QByteArray("A\0\n\0\x2d\x4e\x87\x65\n\0", 10) << qsNone << QByteArray("GBK")
        << QString::fromUtf8("A\n\xe4\xb8\xad\xe6\x96\x87\n");
    // D83D is followed by 0042, so it is replaced and B stays. The ninth byte, 4E, is half a unit
    // and becomes the last U+FFFD.
    QTest::newRow("UTF-16BE without mark, lone half and odd byte")
        << QByteArray("\0A\xd8\x3d\0B\0C\x4e", 9) << qsNone << latin1 << QStringLiteral("A\ufffd" "BC\ufffd");
    // With UTF8 named, the NUL pattern does not count: four bytes give four characters, two of
    // them NUL.
    QTest::newRow("UTF-16LE without mark, UTF8 is UTF-8, whole")
        << QByteArray("A\0B\0", 4) << qsUtf8 << utf8 << QString::fromUtf16(u"A\0B\0", 4);
    QTest::newRow("single 0xFF is local 8-bit") << QByteArray("\xFF") << qsNone << latin1 << QString(QChar(0xFF));

    // The locale is Latin-1 on purpose: falling back to it would turn C3 A9 into two characters
    // instead of one.
    QTest::newRow("UTF-8 mark, no codec name")
        << QByteArray("\xEF\xBB\xBF\xc3\xa9") << qsNone << latin1 << qsE;
    QTest::newRow("UTF-8 mark, UTF8") << QByteArray("\xEF\xBB\xBF\xc3\xa9") << qsUtf8 << latin1 << qsE;
    QTest::newRow("UTF-8 mark, lower case name")
        << QByteArray("\xEF\xBB\xBF\xc3\xa9") << QStringLiteral("utf8") << latin1 << qsE;
    QTest::newRow("UTF-8 mark only") << QByteArray("\xEF\xBB\xBF") << qsNone << utf8 << QStringLiteral("");
    // A second mark right behind the first goes too; a third is a character.
    QTest::newRow("two UTF-8 marks") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "A") << qsNone << latin1 << QStringLiteral("A");
    QTest::newRow("three UTF-8 marks")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF" "A") << qsUtf8 << latin1 << QStringLiteral("\ufeff" "A");
    QTest::newRow("UTF-8 without mark, UTF8") << QByteArray("\xc3\xa9") << qsUtf8 << latin1 << qsE;
    // Valid UTF-8 beyond ASCII is UTF-8 whatever the locale; anything else
    // is the locale's.
    QTest::newRow("UTF-8 without mark, no codec name") << QByteArray("\xc3\xa9") << qsNone << latin1 << qsE;
    QTest::newRow("UTF-8 without mark, utf8") << QByteArray("\xc3\xa9") << QStringLiteral("utf8") << latin1 << qsE;
    QTest::newRow("UTF-8 without mark, GBK locale")
        << QByteArray("\xe5\x85\x91\xe6\x8d\xa2\xe7\xa0\x81\nA0001\n") << qsNone << QByteArray("GBK")
        << QString::fromUtf8("\xe5\x85\x91\xe6\x8d\xa2\xe7\xa0\x81\nA0001\n");
    // The last C3 starts a two-byte character that never ends. One such fault makes the whole text
    // local 8-bit, so the good C3 A9 in front is read as two Latin-1 characters as well.
    QTest::newRow("UTF-8 cut at the end stays local 8-bit")
        << QByteArray("\xc3\xa9\xc3") << qsNone << latin1 << QString::fromLatin1("\xc3\xa9\xc3");
    // C0 AF would be U+002F spread over two bytes, a form UTF-8 forbids.
    QTest::newRow("UTF-8 overlong form stays local 8-bit")
        << QByteArray("\xc0\xaf") << qsNone << latin1 << QString::fromLatin1("\xc0\xaf");
    // ED A0 80 would be U+D800, and surrogates have no valid UTF-8 form.
    QTest::newRow("UTF-8 surrogate stays local 8-bit")
        << QByteArray("\xed\xa0\x80") << qsNone << latin1 << QString::fromLatin1("\xed\xa0\x80");
    QTest::newRow("Windows-1252 cafe stays local 8-bit")
        << QByteArray("caf\xe9\n") << qsNone << QByteArray("windows-1252") << QString::fromLatin1("caf\xe9\n");
    // A named UTF8 leaves no way back to the locale, so the bad byte is replaced instead of being
    // read as Latin-1.
    QTest::newRow("invalid UTF-8 becomes replacement characters")
        << QByteArray("a\xff" "b") << qsUtf8 << latin1 << QString::fromUtf8("a\xef\xbf\xbd" "b");
    QTest::newRow("UTF-8, NUL byte kept")
        << QByteArray("\xEF\xBB\xBF" "a\0b", 6) << qsNone << latin1 << QString::fromUtf16(u"a\0b", 3);
    // The only NUL is at offset 1, where UTF-16LE would have one, yet the text must stay 8-bit. A
    // NUL at one parity is not enough by itself: read as UTF-16LE, the last unit would be 0A62 and
    // the line feed would be gone.
    QTest::newRow("local 8-bit, NUL byte kept")
        << QByteArray("a\0b\n", 4) << qsNone << latin1 << QString::fromUtf16(u"a\0b\n", 4);
    QTest::newRow("GBK locale") << QByteArray("\xd6\xd0") << qsNone << QByteArray("GBK") << qsChinese;
    // 0A cannot complete a GBK character, so 81 alone is replaced and A0001 still starts a line of
    // its own.
    QTest::newRow("GBK, lead byte before a line feed keeps the line")
        << QByteArray("CD\x81\nA0001\n") << qsNone << QByteArray("GBK")
        << QString::fromUtf8("CD\xef\xbf\xbd\nA0001\n");
    // Shaped like a four-byte character that maps to none: each lead byte is
    // one U+FFFD, and the digits stay.
    QTest::newRow("GB18030, no four-byte character takes its digits along")
        << QByteArray("A\x8d" "4\xae" "1B\n\x84\x31\xa4\x37") << qsNone << QByteArray("GB18030")
        << QString::fromUtf16(u"A\xfffd" "4\xfffd" "1B\n\xfffd");
    // Qt's GBK gives byte FF the private-use U+F8F5, as Windows' code page
    // 936 does; GB18030 has a four-byte sequence for that character.
    QTest::newRow("GBK, byte FF is no character")
        << QByteArray("12\xff" "34\nAB\xff\n\xd6\xd0\xff") << qsNone << QByteArray("GBK")
        << QString::fromUtf16(u"12\xfffd" "34\nAB\xfffd\n\x4e2d\xfffd");
    // 83 39 FE 30 and a lone FF can both come out as U+F8F5, but only the lone byte is to be
    // replaced. The decoded character cannot tell them apart; the bytes have to.
    QTest::newRow("GB18030, U+F8F5 of four bytes stays")
        << QByteArray("A\x83\x39\xfe\x30\nB\xff\n") << qsNone << QByteArray("GB18030") << QString::fromUtf16(u"A\xf8f5\nB\xfffd\n");
    QTest::newRow("GBK, lead byte at the very end")
        << QByteArray("\xd6\xd0\nCD\x81") << qsNone << QByteArray("GBK") << qsChinese + QString::fromUtf8("\nCD\xef\xbf\xbd");
}

void tst_KX_STRING::decodeText()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, codecName);
    QFETCH(QByteArray, localeCodec);
    QFETCH(QString, expected);

    // Needs a name: a temporary would be destroyed before decodeText() runs, and rows without a
    // codec name depend on the locale codec.
    const LocaleCodecGuard codec(localeCodec);
    QVERIFY(codec.isValid());

    const QString qsText = KX_STRING::decodeText(data, codecName);
    QCOMPARE(qsText, expected);
    // QCOMPARE takes a null and an empty QString as equal, so the difference is checked
    // separately.
    QCOMPARE(qsText.isNull(), expected.isNull());
}

// A codec that takes the line feed behind a lead byte into the character,
// as Windows' own conversion does for an unfinished double-byte character.
class JoiningCodec : public QTextCodec
{
public:
    QByteArray name() const override { return "x-test-joining"; }
    int mibEnum() const override { return -4711; }

protected:
    // The state is ignored, so a caller is never told of invalid or unfinished bytes.
    QString convertToUnicode(const char *pIn, int iLength, ConverterState *) const override
    {
        QString qsText;
        for (int i = 0; i < iLength; ++i) {
            const uchar c = uchar(pIn[i]);
            // 81 01 gives 0x4E00 + 0x01 = U+4E01, whatever the lead byte is. In the same way 81 0A
            // gives U+4E0A, and the line feed is gone.
            if (c < 0x80) {
                qsText += QLatin1Char(char(c));
            } else if (i + 1 < iLength) {
                // Any byte after a lead byte completes the character.
                qsText += QChar(0x4E00 + uchar(pIn[++i]));
            }
            // A lead byte at the end is dropped, as with no state to keep it.
        }
        return qsText;
    }
    QByteArray convertFromUnicode(const QChar *, int, ConverterState *) const override { return QByteArray(); }
};

void tst_KX_STRING::decodeLines_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");

    const QString qsBad = QString(QChar(QChar::ReplacementCharacter));
    QTest::newRow("ASCII lines") << QByteArray("A1\nB2\n") << QStringLiteral("A1\nB2\n");
    QTest::newRow("pairs") << QByteArray("\x81\x01\x82\x02\n") << QString::fromUtf16(u"\u4E01\u4E02\n");
    // Read in one go, this codec would give C, D, U+4E0A and then A0001 on the same line. The
    // expected text keeps three lines.
    QTest::newRow("lead byte before a line feed") << QByteArray("CD\x81\nA0001\nA0002\n")
                                                   << QStringLiteral("CD") + qsBad + QStringLiteral("\nA0001\nA0002\n");
    // The codec drops a lead byte at the end without a trace, yet U+FFFD must show that something
    // was there.
    QTest::newRow("lead byte at the end of the text") << QByteArray("A\nCD\x81") << QStringLiteral("A\nCD") + qsBad;
    QTest::newRow("lead byte alone on the last line") << QByteArray("\x81") << qsBad;
    QTest::newRow("no final line feed") << QByteArray("A\nB") << QStringLiteral("A\nB");
    QTest::newRow("blank lines") << QByteArray("\n\n\x81\n") << QStringLiteral("\n\n") + qsBad + QStringLiteral("\n");
}

void tst_KX_STRING::decodeLines()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);

    // QTextCodec registers each instance and Qt deletes it at exit, so it is made with new, once
    // for all rows, and not deleted here.
    static JoiningCodec *const pJoining = new JoiningCodec;
    QCOMPARE(KX_STRING::decodeLines(pJoining, data.constData(), data.size()), expected);
}

namespace {

// The rule restated with nothing but the codec's own answers: a line the
// codec reads whole without a replacement or a stand-in is that reading;
// otherwise each character is the shortest run of bytes the codec reads on
// its own, and a byte that starts none is one U+FFFD.
QString codecReading(QTextCodec *pCodec, const QByteArray &qbaLine)
{
    // The added line feed is a probe: if an unfinished lead byte at the end swallows it, the
    // reading no longer ends in one and the line is taken apart below.
    const QString qsWhole = pCodec->toUnicode(qbaLine + '\n');
    // Finding such a character only sends the line to the loop below, which decides by the number
    // of bytes behind it.
    const auto standsIn = [](QChar c) { return c.unicode() >= 0xF8F0 && c.unicode() <= 0xF8FF; };
    if (qsWhole.endsWith(QLatin1Char('\n')) && !qsWhole.contains(QChar(QChar::ReplacementCharacter))
        && std::none_of(qsWhole.begin(), qsWhole.end(), standsIn))
        return qsWhole.chopped(1);
    QString qsText;
    for (int i = 0; i < qbaLine.size();) {
        // Reached only where a character may start. A low byte inside a longer character has been
        // skipped with it; one behind a bad lead byte arrives here and is kept.
        if (uchar(qbaLine.at(i)) < 0x80) {
            qsText += QLatin1Char(qbaLine.at(i++));
            continue;
        }
        int iTaken = 0;
        // Lengths are tried upwards and the first hit ends the loop, so the shortest run wins.
        // Four bytes are the most a GB18030 character takes.
        for (int iLength = 1; !iTaken && iLength <= 4 && i + iLength <= qbaLine.size(); ++iLength) {
            // Each try starts with a fresh state, because the run is passed again from its first
            // byte; a kept state would count the earlier bytes twice.
            QTextCodec::ConverterState state;
            const QByteArray qbaRun = qbaLine.mid(i, iLength);
            const QString qsRun = pCodec->toUnicode(qbaRun.constData(), iLength, &state);
            // Invalid bytes stay invalid in a longer run, so the search ends. The range counts
            // only for one byte: FF read as U+F8F5 is refused, while a four-byte run giving U+F8F5
            // passes.
            if (state.invalidChars || (iLength == 1 && qsRun.size() == 1 && standsIn(qsRun.at(0))))
                break;
            // U+FFFD is accepted only if it encodes back to the same bytes, which makes them the
            // codec's own code for it, as 84 31 A4 37 is in GB18030.
            if (!state.remainingChars && !qsRun.isEmpty()
                && (!qsRun.contains(QChar(QChar::ReplacementCharacter)) || pCodec->fromUnicode(qsRun) == qbaRun)) {
                qsText += qsRun;
                iTaken = iLength;
            }
        }
        // When no run fits, one byte is replaced and passed over, so the next byte gets its own
        // try. Where 8D 34 AE 31 maps to nothing, the result is U+FFFD, 4, U+FFFD, 1. Moving on by
        // at least one also keeps the loop from hanging.
        qsText += iTaken ? QString() : QString(QChar(QChar::ReplacementCharacter));
        i += qMax(iTaken, 1);
    }
    return qsText;
}

} // namespace

// The remembered answers, and the shortcut for a replacement the codec has
// finished, against the codec asked afresh for every line: lines of bad and
// good pieces side by side, every pair of bytes from 0x80 up after a lead,
// GB18030's four-byte characters, and bytes at lines' ends.
void tst_KX_STRING::decodeLinesAsTheCodecReadsEachLine_data()
{
    QTest::addColumn<QByteArray>("codec");
    for (const char *szCodec : {"GBK", "GB18030", "Big5", "Shift_JIS", "EUC-JP", "EUC-KR", "windows-1252", "TSCII"})
        QTest::newRow(szCodec) << QByteArray(szCodec);
}

void tst_KX_STRING::decodeLinesAsTheCodecReadsEachLine()
{
    QFETCH(QByteArray, codec);
    QTextCodec *pCodec = QTextCodec::codecForName(codec);
    // Skips this codec's row only; the other rows still run.
    if (!pCodec)
        QSKIP("this Qt has no such codec");
    // Pieces are joined without a gap, so a lone lead byte can pair with the start of the next
    // piece: 81 before A becomes 81 41, one GBK character.
    const QByteArrayList qbalPieces = {"A", "1", " ", "\x81", "\x81\x21", "\xd6\xd0", "\xff", "\x80", "\x81\x30",
                                       "\x81\x30\x81\x30", "\x84\x31\xa4\x37", "\x95\x32\x82\x36", "\x8d\x34\xae\x31",
                                       "\xe3\x32\x9a\x35", "\xa1\xa1", "\x8f\xa1", "\x8e", "\xfe\xfe", "\xe0\x40"};
    // The seed comes from the codec name, not the clock, so a failing row meets the same lines
    // when run again.
    QRandomGenerator random(qHash(codec));
    QByteArray qbaList;
    QString qsExpected;
    // Each lead byte before each byte from 0x80 up, once.
    for (int iLead = 0x80; iLead <= 0xFF; ++iLead) {
        // One line holds 128 pairs for one lead byte. The Z behind each pair keeps a second byte
        // that is left over as a lead from reaching into the next pair.
        QByteArray qbaLine;
        for (int iNext = 0x80; iNext <= 0xFF; ++iNext)
            qbaLine.append(char(iLead)).append(char(iNext)).append('Z');
        qbaList += qbaLine + '\n';
        qsExpected += codecReading(pCodec, qbaLine) + QLatin1Char('\n');
    }
    // Each line gets 0 to 11 pieces, so blank lines occur too.
    for (int iLine = 0; iLine < 3000; ++iLine) {
        QByteArray qbaLine;
        for (int iPiece = random.bounded(12); iPiece > 0; --iPiece)
            qbaLine += qbalPieces.at(random.bounded(qbalPieces.size()));
        qbaList += qbaLine + '\n';
        qsExpected += codecReading(pCodec, qbaLine) + QLatin1Char('\n');
    }
    // The text ends in a lead byte without a line feed, the one case the loops above cannot
    // produce.
    qbaList += "\x81";
    qsExpected += codecReading(pCodec, "\x81");
    // The expected text was built line by line, but everything is decoded in one call, so an
    // answer wrongly carried from one line to another shows up here.
    QCOMPARE(KX_STRING::decodeLines(pCodec, qbaList.constData(), qbaList.size()), qsExpected);
}

void tst_KX_STRING::fromGb2312_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("success prefix") << QByteArray("\xb3\xc9\xb9\xa6: ") << QString::fromUtf8("\xe6\x88\x90\xe5\x8a\x9f: ");
    QTest::newRow("sheet header")
        << QByteArray("\xc8\xcf\xd6\xa4\xc2\xeb,\xca\xc7\xb7\xf1\xd2\xd1\xca\xb9\xd3\xc3")
        << QString::fromUtf8("\xe8\xae\xa4\xe8\xaf\x81\xe7\xa0\x81,\xe6\x98\xaf\xe5\x90\xa6\xe5\xb7\xb2\xe4\xbd\xbf\xe7\x94\xa8");
    // A3 AC is the two-byte U+FF0C; the space behind it must stay a separate character.
    QTest::newRow("fullwidth comma") << QByteArray("\xa3\xac ") << QString::fromUtf8("\xef\xbc\x8c ");
    // The array holds five bytes, but the test passes only a pointer, so the text ends at the NUL.
    QTest::newRow("stops at NUL") << QByteArray("ab\0cd", 5) << QStringLiteral("ab");
    QTest::newRow("empty") << QByteArray("") << QString();
}

void tst_KX_STRING::fromGb2312()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);

    QCOMPARE(KX_STRING::fromGb2312(bytes.constData()), expected);
    // A null pointer must be accepted and give no text; this does not depend on the row.
    QCOMPARE(KX_STRING::fromGb2312(nullptr), QString());
}

// A class of static helpers: a name, and nothing of its own to invoke.
void tst_KX_STRING::metaObject()
{
    QCOMPARE(KX_STRING::staticMetaObject.className(), "KX_STRING");
    // methodCount() includes inherited methods, so equal counts mean that the class adds none.
    QCOMPARE(KX_STRING::staticMetaObject.methodCount(), QObject::staticMetaObject.methodCount());
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_KX_STRING)
#include "tst_kx_string.moc"
