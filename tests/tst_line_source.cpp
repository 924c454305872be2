/*
 * Tests how a list on disk is cut into lines, how its encoding is chosen, when a changed file is
 * noticed and what kind of content the first bytes show. The reading tests write a file, open a
 * KX_LineSource on it and pass a RecordingSink to read(), which hands over line after line until
 * the end or until the sink returns false. lineSource() repeats its rows with several chunk sizes
 * and expects the same lines, status and number of decoded lines from them. The verdict and
 * content tests call static functions and touch no file.
 */
#include "KX_LineSource.h"
#include "KX_Utf8.h"
#include "support/test_files.h"

#include <QTemporaryDir>
#include <QtTest>

// How a list's bytes become lines: encodings, marks, the decision for lists
// without a mark, chunk boundaries anywhere.
class tst_LineSource : public QObject
{
    Q_OBJECT

private slots:
    void lineSource_data();
    void lineSource();
    void lineSourceStopsWhenAsked();
    void readAheadStopsAtTheSizeAtOpen();
    void changeVerdicts_data();
    void changeVerdicts();
    void whatTheFirstBytesShow_data();
    void whatTheFirstBytesShow();
};

// The table of change verdicts has columns of this type, which Qt's meta-type system must know.
// The macro has to stand at global scope, before the first use.
Q_DECLARE_METATYPE(KX_FileState)

namespace {

// What a sink saw: each line as text, and whether it came decoded.
struct RecordingSink : KX_LineSink
{
    // The line comes as UTF-8 without its line feed; text is null unless the reader hands over a
    // decoded form as well. An empty decoded line is not null, so it still counts as decoded.
    bool takeLine(const char *pBegin, const char *pEnd, bool bAscii, QStringView text) override
    {
        const QByteArray qbaLine(pBegin, int(pEnd - pBegin));
        const uchar *p = reinterpret_cast<const uchar *>(pBegin);
        // Stays false after one mismatch. The ASCII flag must agree with the bytes, and a given
        // text must encode back to the same bytes.
        bConsistent = bConsistent && bAscii == !KX_Utf8::hasHighBytes(p, p + qbaLine.size())
            && (text.isNull() || text.toUtf8() == qbaLine);
        qslLines.append(text.isNull() ? KX_Utf8::decodeLine(pBegin, pEnd) : text.toString());
        iDecoded += !text.isNull();
        // With iStopAt at 1 the first line makes this 1 < 1, so reading stops after it; the
        // default -1 takes all lines.
        return iStopAt < 0 || qslLines.size() < iStopAt;
    }
    QStringList qslLines;
    int iDecoded = 0;
    int iStopAt = -1;
    bool bConsistent = true;
};

} // namespace

void tst_LineSource::lineSource_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines");
    // Counts the lines that came with a text. It shows which way a list was read even where the
    // lines would look the same.
    QTest::addColumn<int>("decoded");

    const QByteArray utf8("UTF-8");
    const int iComplete = KX_LineSource::Complete;
    QTest::newRow("no bytes") << utf8 << QByteArray() << int(KX_LineSource::Empty) << QStringList() << 0;
    // A mark alone counts as no content: the status is that of a file without bytes, and no empty
    // line is reported.
    QTest::newRow("a mark and nothing else") << utf8 << QByteArray("\xef\xbb\xbf") << int(KX_LineSource::Empty)
                                             << QStringList() << 0;
    // A line feed separates lines and does not end them, so n of them give n + 1 lines.
    QTest::newRow("one line feed: two empty lines") << utf8 << QByteArray("\n") << iComplete
                                                    << QStringList{QString(), QString()} << 0;
    QTest::newRow("last line without its line feed") << utf8 << QByteArray("a\r\nb") << iComplete
                                                     << QStringList{QStringLiteral("a\r"), QStringLiteral("b")} << 0;
    // Two marks go at the start of the list. A third, and one at the start of a later line, are
    // text and come out as U+FEFF.
    QTest::newRow("two marks dropped, a third kept")
        << utf8 << QByteArray("\xef\xbb\xbf\xef\xbb\xbf\xef\xbb\xbfx\n\xef\xbb\xbfy") << iComplete
        << QStringList{QStringLiteral("\ufeffx"), QStringLiteral("\ufeffy")} << 0;
    // One line needs decoding, the malformed one, where FF becomes U+FFFD; the lines around it
    // come as bytes.
    QTest::newRow("malformed UTF-8 decoded by Qt") << utf8 << QByteArray("ok\nab\xff\n") << iComplete
                                                   << QStringList{QStringLiteral("ok"), QStringLiteral("ab\ufffd"), QString()}
                                                   << 1;
    QTest::newRow("UTF-16LE with an odd last byte")
        << utf8 << utf16(QStringLiteral("\u4e2d\n\U0001F600"), true) + 'x' << iComplete
        << QStringList{QStringLiteral("\u4e2d"), QStringLiteral("\U0001F600\ufffd")} << 2;
    // The last byte, E, is half a unit. It becomes one U+FFFD on the last line, and the units
    // before it are read as usual.
    QTest::newRow("UTF-16LE, odd last byte after a line feed")
        << utf8 << QByteArray("\xFF\xFE" "A\0B\0\n\0C\0D\0E", 13) << iComplete
        << QStringList{QStringLiteral("AB"), QStringLiteral("CD\ufffd")} << 2;
    // D800 is followed by C, which is no low surrogate: the half becomes U+FFFD and C is kept. The
    // D83D at the end has no partner left and is replaced too.
    QTest::newRow("UTF-16LE, lone surrogates in a line and at the end")
        << utf8 << QByteArray("\xFF\xFE" "A\0\x00\xd8" "C\0D\0\n\0" "A\0B\0C\0\x3d\xd8", 20) << iComplete
        << QStringList{QStringLiteral("A\ufffdCD"), QStringLiteral("ABC\ufffd")} << 2;
    QTest::newRow("UTF-16BE") << utf8 << utf16(QStringLiteral("a\nb\n"), false) << iComplete
                              << QStringList{QStringLiteral("a"), QStringLiteral("b"), QString()} << 3;
    QTest::newRow("GBK locale without a mark") << QByteArray("GBK") << QByteArray("\xd6\xd0\n\xce\xc4") << iComplete
                                               << QStringList{QStringLiteral("\u4e2d"), QStringLiteral("\u6587")} << 2;
    // Without a mark, the first line beyond ASCII decides for the whole list.
    QTest::newRow("GBK locale, UTF-8 without a mark")
        << QByteArray("GBK") << QByteArray("A1\n\xe5\x85\x91\xe6\x8d\xa2\xe7\xa0\x81\nB2") << iComplete
        << QStringList{QStringLiteral("A1"), QStringLiteral("\u5151\u6362\u7801"), QStringLiteral("B2")} << 0;
    // C3 A9 would be a good UTF-8 character by itself, but the line before it has already made the
    // list GBK, so it reads as U+8305. The lone D6 at the end becomes U+FFFD. A1 comes before the
    // decision and is not decoded, hence 3.
    QTest::newRow("GBK locale, UTF-8 until the last byte")
        << QByteArray("GBK") << QByteArray("A1\n\xd6\xd0\xce\xc4\n\xc3\xa9\n\xd6") << iComplete
        << QStringList{QStringLiteral("A1"), QStringLiteral("\u4e2d\u6587"), QStringLiteral("\u8305"), QStringLiteral("\ufffd")} << 3;
    // The byte 81 opens a pair, but it must not swallow the line feed, so it becomes U+FFFD. The
    // first line has already decided for GBK, so the ASCII line is decoded too and the count is 3.
    QTest::newRow("GBK locale, lead bytes at the ends of lines")
        << QByteArray("GBK") << QByteArray("CD\x81\nA0001\nEF\x81") << iComplete
        << QStringList{QStringLiteral("CD\ufffd"), QStringLiteral("A0001"), QStringLiteral("EF\ufffd")} << 3;
    // Where one bad byte shows the list is not UTF-8, the whole list is GBK.
    const QByteArray gbk("GBK");
    // E4 B8 AD alone is good UTF-8, but the second line has A where the third byte belongs. Read
    // as GBK, E4 B8 is U+6D93, and AD is left without a partner before the line feed.
    QTest::newRow("GBK locale, three-byte sequence with a bad last byte")
        << gbk << QByteArray("\xe4\xb8\xad\n\xe4\xb8" "A\n") << iComplete
        << QStringList{QStringLiteral("\u6d93\ufffd"), QStringLiteral("\u6d93" "A"), QString()} << 3;
    // Read as pairs, F0 9F is U+9983 and 98 41 is U+6962; the A that breaks the UTF-8 sequence is
    // the second half of a pair.
    QTest::newRow("GBK locale, four-byte sequence with a bad last byte")
        << gbk << QByteArray("\xf0\x9f\x98" "A") << iComplete << QStringList{QStringLiteral("\u9983\u6962")} << 1;
    // Thai is valid UTF-8 whose sequences start with 0xE0.
    QTest::newRow("GBK locale, valid E0-lead sequences are UTF-8")
        << gbk << QByteArray("\xe0\xb8\x81\xe0\xb8\x82\n") << iComplete
        << QStringList{QStringLiteral("\u0e01\u0e02"), QString()} << 0;
    // E0 80 AF spends three bytes on a value that fits in one, which UTF-8 forbids, so the
    // well-formed first line is read as GBK as well.
    QTest::newRow("GBK locale, overlong E0-lead sequence is GBK")
        << gbk << QByteArray("\xe0\xb8\x81\n\xe0\x80\xaf") << iComplete
        << QStringList{QStringLiteral("\u5594\ufffd"), QStringLiteral("\u911d\ufffd")} << 2;
    // The end of the list cuts the sequence E4 B8 short, which is not valid UTF-8, while as GBK
    // the two bytes are a whole pair.
    QTest::newRow("GBK locale, sequence left open at the very end")
        << gbk << QByteArray("\xe4\xb8\xad\nA\n\xe4\xb8") << iComplete
        << QStringList{QStringLiteral("\u6d93\ufffd"), QStringLiteral("A"), QStringLiteral("\u6d93")} << 3;
    // The decision reads the list ahead to its end, far beyond one chunk.
    QStringList qslFar{QStringLiteral("\u6d93\ufffd")};
    for (int i = 0; i < 700000; ++i)
        qslFar.append(QStringLiteral("A1"));
    qslFar.append(QStringLiteral("\ufffd"));
    // The content is 4 + 2,100,000 + 1 bytes. The first line already holds high bytes, so all
    // 700,002 lines are decoded.
    QTest::newRow("GBK locale, a bad byte 2 MB past the deciding line")
        << gbk << QByteArray("\xe4\xb8\xad\n") + QByteArray("A1\n").repeated(700000) + "\x81" << iComplete << qslFar << 700002;
    // Lines longer than a piece go on as UTF-8 alone where that says it all,
    // read as they come across chunks that split their characters.
    const QString qsChinese = QStringLiteral("\u4e2d");
    // The long line has 300,001 bytes and comes without a text. A1 lies before the decision, so B2
    // is the one decoded line.
    QTest::newRow("GBK locale, a long line with a lead byte at its end")
        << gbk << QByteArray("A1\n") + QByteArray("\xd6\xd0").repeated(150000) + "\x81\nB2" << iComplete
        << QStringList{QStringLiteral("A1"), qsChinese.repeated(150000) + QStringLiteral("\ufffd"), QStringLiteral("B2")} << 1;
    // 21 cannot be the second byte of a pair, so each 81 becomes U+FFFD and the exclamation mark
    // after it is kept.
    QTest::newRow("GBK locale, a long last line of bad pairs, open at the end")
        << gbk << QByteArray("\x81\x21").repeated(140000) + "\x81" << iComplete
        << QStringList{QStringLiteral("\ufffd!").repeated(140000) + QStringLiteral("\ufffd")} << 0;
#ifndef Q_OS_WIN
    // Not on Windows: no ANSI code page is GB18030, and Qt's own codec for it
    // there (no ICU) is one that no list is read with.
    QTest::newRow("GB18030 locale, four-byte characters around a bad byte in a long line")
        << QByteArray("GB18030") << QByteArray("\x95\x32\x82\x36").repeated(40000) + "\xff" + QByteArray("\x95\x32\x82\x36").repeated(40000) + "\n"
        << iComplete
        << QStringList{QStringLiteral("\U00020000").repeated(40000) + QStringLiteral("\ufffd") + QStringLiteral("\U00020000").repeated(40000), QString()}
        << 1;
#endif
    // The D83D before the line feed has no partner and becomes U+FFFD. The long line comes without
    // a text, the short x with one, so the count is 1.
    QTest::newRow("UTF-16LE, a long line of pairs ending in half of one")
        << utf8 << utf16(QStringLiteral("\U0001F600").repeated(200000), true) + QByteArray("\x3d\xd8\n\0x\0", 6) << iComplete
        << QStringList{QStringLiteral("\U0001F600").repeated(200000) + QStringLiteral("\ufffd"), QStringLiteral("x")} << 1;
    // Unlike the row above, the long line comes with its text; with the empty last line that makes
    // 2.
    QTest::newRow("UTF-16LE, a long line with a noncharacter keeps its text")
        << utf8 << utf16(QStringLiteral("\ufffe") + QStringLiteral("A").repeated(140000) + QStringLiteral("\n"), true)
        << iComplete << QStringList{QStringLiteral("\ufffe") + QStringLiteral("A").repeated(140000), QString()} << 2;
    // E4 B8 followed by B is a cut sequence in the middle of a line. The expected text comes from
    // QString::fromUtf8(), so the replacement characters must match Qt's.
    const QByteArray qbaLongUtf8 = QByteArray("A").repeated(300000) + "\xe4\xb8" "B" + QByteArray("\xe4\xb8\xad").repeated(1000);
    QTest::newRow("UTF-8, a long malformed line")
        << utf8 << QByteArray("\xef\xbb\xbf") + qbaLongUtf8 << iComplete << QStringList{QString::fromUtf8(qbaLongUtf8)} << 0;
    QTest::newRow("Windows-1252 locale, Latin text") << QByteArray("windows-1252") << QByteArray("ok\ncaf\xe9\n")
                                                     << iComplete
                                                     << QStringList{QStringLiteral("ok"), QStringLiteral("caf\u00e9"), QString()}
                                                     << 2;
}

void tst_LineSource::lineSource()
{
    QFETCH(QByteArray, codec);
    QFETCH(QByteArray, content);
    QFETCH(int, status);
    QFETCH(QStringList, lines);
    QFETCH(int, decoded);

    // The locale's codec has to be in place before the source is opened and stay so until the last
    // read, as it can decide how the lines are decoded.
    const LocaleCodecGuard localeCodec(codec);
    QVERIFY(localeCodec.isValid());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("list")), content));
    // Chunks of one and three bytes put a boundary inside every sequence; a
    // list of megabytes takes them too slowly to be worth it.
    for (const int iChunkSize : {1, 3, 4099, 1 << 20}) {
        // The limit is 65,536 bytes. Larger lists are read with the two larger chunk sizes only,
        // 4099 bytes and 1 MiB.
        if (iChunkSize < 4 && content.size() > (1 << 16))
            continue;
        KX_LineSource source(dir.filePath(QStringLiteral("list")), iChunkSize);
        QVERIFY(source.open());
        RecordingSink sink;
        QCOMPARE(int(source.read(sink)), status);
        QCOMPARE(sink.qslLines, lines);
        QCOMPARE(sink.iDecoded, decoded);
        QVERIFY(sink.bConsistent);
    }
}

void tst_LineSource::lineSourceStopsWhenAsked()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("list")), "a\nb\nc\n"));
    KX_LineSource source(dir.filePath(QStringLiteral("list")));
    QVERIFY(source.open());
    RecordingSink sink;
    sink.iStopAt = 1;
    // Stopped is kept apart from Complete, and the lines b and c must not arrive once the sink has
    // refused.
    QCOMPARE(source.read(sink), KX_LineSource::Stopped);
    QCOMPARE(sink.qslLines, QStringList{QStringLiteral("a")});

    KX_LineSource missing(dir.filePath(QStringLiteral("none")));
    QVERIFY(!missing.open());
    QCOMPARE(missing.errorString(), systemErrorText(ENOENT, iWinFileNotFound));
}

// The encoding is decided on the list as it was opened: bytes that arrive
// later, beyond that size, must not make UTF-8 look like the locale's codec.
void tst_LineSource::readAheadStopsAtTheSizeAtOpen()
{
    const LocaleCodecGuard localeCodec("GBK");
    QVERIFY(localeCodec.isValid());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsList = dir.filePath(QStringLiteral("list"));
    QByteArray qbaList;
    // 200 lines of 9 bytes put the first high byte at offset 1800, many chunks of 64 bytes behind
    // the start.
    for (int i = 0; i < 200; ++i)
        qbaList += "ABCDEFGH\n";
    qbaList += "\xe4\xb8\xad\n";
    QVERIFY(writeBytes(qsList, qbaList));

    struct GrowingSink : RecordingSink
    {
        bool takeLine(const char *pBegin, const char *pEnd, bool bAscii, QStringView text) override
        {
            // Grows the list once, during the first line. The test has to come before the base
            // class adds the line, or the list would never look empty here.
            if (qslLines.isEmpty()) {
                QFile list(qsList);
                // The file object is gone at the end of this block, which closes it and hands its
                // bytes to the system before reading goes on. 81 cannot begin a UTF-8 character,
                // so these bytes would have spoken for GBK.
                bGrown = list.open(QIODevice::Append) && list.write("\x81\x21\n") == 3;
            }
            return RecordingSink::takeLine(pBegin, pEnd, bAscii, text);
        }
        QString qsList;
        bool bGrown = false;
    } sink;
    sink.qsList = qsList;
    // Much smaller than the list, so that the deciding line is read later.
    KX_LineSource source(qsList, 64);
    QVERIFY(source.open());
    // The added bytes show in the status, though they had no part in the decision.
    QCOMPARE(source.read(sink), KX_LineSource::Changed);
    QVERIFY(sink.bGrown);
    // Behind the last line feed, the empty last line.
    QCOMPARE(sink.qslLines.size(), 202);
    // U+4E2D means the deciding line was read as UTF-8; as GBK it would be U+6D93 and U+FFFD.
    QCOMPARE(sink.qslLines.at(200), QString(QChar(0x4E2D)));
}

void tst_LineSource::changeVerdicts_data()
{
    QTest::addColumn<KX_FileState>("opened");
    QTest::addColumn<KX_FileState>("now");
    QTest::addColumn<int>("verdict");

    // Opened at 1,000,000 s; the list last written an hour before.
    const qint64 iSecond = 1000000000;
    KX_FileState old;
    old.bValid = true;
    old.iDevice = 0x803;
    old.iFile = 1234;
    old.iSize = 4096;
    // That is 996,400 s and a fraction, in nanoseconds: an hour before the opening and well
    // outside the span in which equal times are doubted.
    old.iModified = (1000000 - 3600) * iSecond + 123456789;
    old.iChanged = old.iModified;

    // Takes the state by value and sets one field in the copy, so old stays as it is for the rows
    // below.
    const auto with = [](KX_FileState state, qint64 KX_FileState::*pField, qint64 iValue) {
        state.*pField = iValue;
        return state;
    };
    QTest::newRow("nothing moved") << old << old << int(KX_LineSource::Unchanged);
    QTest::newRow("another size") << old << with(old, &KX_FileState::iSize, 4095) << int(KX_LineSource::Rewritten);
    // Inside one second: whole seconds would call it unchanged.
    QTest::newRow("written a nanosecond later") << old << with(old, &KX_FileState::iModified, old.iModified + 1)
                                                << int(KX_LineSource::Rewritten);
    // A new change time alone says that something was done to the file but not that its content
    // differs, so the bytes have to be compared.
    QTest::newRow("changed a nanosecond later") << old << with(old, &KX_FileState::iChanged, old.iChanged + 1)
                                                << int(KX_LineSource::CompareBytes);
    // Written again, its modification time put back: only the change time
    // moves.
    KX_FileState putBack = with(old, &KX_FileState::iChanged, 1000000 * iSecond + 5);
    QTest::newRow("modification time put back") << old << putBack << int(KX_LineSource::CompareBytes);
    KX_FileState otherDevice = old;
    otherDevice.iDevice = 0x804;
    QTest::newRow("same number on another file system") << old << otherDevice << int(KX_LineSource::Rewritten);
    KX_FileState otherFile = old;
    otherFile.iFile = 1235;
    QTest::newRow("another file") << old << otherFile << int(KX_LineSource::Rewritten);
    // With one of the two states unknown, neither Unchanged nor Rewritten can be claimed,
    // whichever side is missing.
    QTest::newRow("system could not say") << old << KX_FileState() << int(KX_LineSource::CompareBytes);
    QTest::newRow("could not say at open") << KX_FileState() << old << int(KX_LineSource::CompareBytes);

    // Racily clean: written so shortly before it was opened that a write
    // in the same tick would have left each time as it is.
    for (const qint64 iBefore : {qint64(0), iSecond / 250, 2 * iSecond + iSecond / 2, -60 * iSecond}) {
        KX_FileState recent = old;
        // Both states are equal in these rows, yet the verdict is not Unchanged. The distances are
        // 0, 4 ms, 2.5 s and a minute; the last is negative, so subtracting it gives a time after
        // the opening.
        recent.iModified = recent.iChanged = 1000000 * iSecond - iBefore;
        const QByteArray qbaWhen = iBefore < 0 ? QByteArray("a minute after") : QByteArray::number(iBefore / 1000000) + " ms before";
        QTest::addRow("written %s it was opened", qbaWhen.constData()) << recent << recent
                                                                       << int(KX_LineSource::CompareBytes);
    }
    // One recent time is enough: the modification time is an hour old here, and the bytes are
    // still compared.
    KX_FileState recentChange = with(old, &KX_FileState::iChanged, 1000000 * iSecond - iSecond);
    QTest::newRow("old modification time, changed a second before") << recentChange << recentChange
                                                                    << int(KX_LineSource::CompareBytes);
    // Four seconds are enough and 2.5 were not, so the limit lies between them.
    KX_FileState settled = old;
    settled.iModified = settled.iChanged = 1000000 * iSecond - 4 * iSecond;
    QTest::newRow("written four seconds before it was opened") << settled << settled << int(KX_LineSource::Unchanged);
    // Where the file system keeps no change time.
    const KX_FileState noChangeTime = with(old, &KX_FileState::iChanged, 0);
    // A change time of 0 is taken as not kept: it raises no doubt of its own, and the modification
    // time decides alone.
    QTest::newRow("no change time, old") << noChangeTime << noChangeTime << int(KX_LineSource::Unchanged);
    KX_FileState noChangeTimeRecent = with(noChangeTime, &KX_FileState::iModified, 1000000 * iSecond - iSecond);
    QTest::newRow("no change time, written a second before") << noChangeTimeRecent << noChangeTimeRecent
                                                             << int(KX_LineSource::CompareBytes);
}

void tst_LineSource::changeVerdicts()
{
    QFETCH(KX_FileState, opened);
    QFETCH(KX_FileState, now);
    QFETCH(int, verdict);

    // The opening time, 10^15 ns, is more than a 32-bit int holds, so the first factor is made
    // qint64 before multiplying.
    QCOMPARE(int(KX_LineSource::compareStates(opened, now, qint64(1000000) * 1000000000)), verdict);
}

void tst_LineSource::whatTheFirstBytesShow_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("content");
    QTest::addColumn<int>("utf16Mib");

    const int iText = KX_LineSource::Text;
    // 700 bytes in lines of 7; the NUL rows below depend on that length.
    const QByteArray qbaCodes = QByteArray("A0001\r\n").repeated(100);
    // Hides the utf16() that lineSource_data() calls. This one writes the units and no mark, so
    // the byte order has to be worked out from the content.
    const auto utf16 = [](const QString &qsText, bool bLittleEndian) {
        QByteArray qbaBytes;
        for (const QChar c : qsText) {
            const char cHigh = char(c.unicode() >> 8);
            const char cLow = char(c.unicode() & 0xFF);
            qbaBytes.append(bLittleEndian ? cLow : cHigh).append(bLittleEndian ? cHigh : cLow);
        }
        return qbaBytes;
    };

    QTest::newRow("codes") << qbaCodes << iText << 0;
    QTest::newRow("nothing") << QByteArray() << iText << 0;
    // Starts that are text: only the whole signature counts.
    QTest::newRow("PK as a code") << QByteArray("PK0304\r\n") << iText << 0;
    QTest::newRow("GIF8 as a code") << QByteArray("GIF8A1\r\n") << iText << 0;
    // Signatures that are ASCII words: a code may start with one.
    QTest::newRow("GIF89a as a code") << QByteArray("GIF89a\r\nGIF89b\r\n") << iText << 0;
    QTest::newRow("GIF87a and more as a code") << QByteArray("GIF87a0001\r\n") << iText << 0;
    QTest::newRow("%PDF- as a code") << QByteArray("%PDF-1.4\n%PDF-1.5\n") << iText << 0;
    QTest::newRow("BZh as a code") << QByteArray("BZh91AY&SX\n") << iText << 0;
    QTest::newRow("zip") << QByteArray("PK\x03\x04\x14\0", 6) + qbaCodes << int(KX_LineSource::ZipArchive) << 0;
    // 18 of its 22 bytes are NUL, but the signature wins over their share.
    QTest::newRow("empty zip") << QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0') << int(KX_LineSource::ZipArchive)
                               << 0;
    QTest::newRow("xls") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") << int(KX_LineSource::OfficeFile) << 0;
    // The bytes beyond ASCII on the second line set this apart from the codes above that start
    // with %PDF-.
    QTest::newRow("PDF") << QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n") << int(KX_LineSource::Pdf) << 0;
    QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1A\n") << int(KX_LineSource::Image) << 0;
    QTest::newRow("JPEG") << QByteArray("\xFF\xD8\xFF\xE0") << int(KX_LineSource::Image) << 0;
    QTest::newRow("GIF") << QByteArray("GIF89a\x10\x01\x20\x03\xF7", 11) << int(KX_LineSource::Image) << 0;
    QTest::newRow("GIF 640 by 480") << QByteArray("GIF87a\x80\x02\xE0\x01\xF7\0\0", 13) << int(KX_LineSource::Image) << 0;
    QTest::newRow("TIFF") << QByteArray("MM\0*", 4) << int(KX_LineSource::Image) << 0;
    QTest::newRow("gzip") << QByteArray("\x1F\x8B\x08") << int(KX_LineSource::Archive) << 0;
    QTest::newRow("7-Zip") << QByteArray("7z\xBC\xAF\x27\x1C") << int(KX_LineSource::Archive) << 0;
    QTest::newRow("RAR") << QByteArray("Rar!\x1A\x07") << int(KX_LineSource::Archive) << 0;
    QTest::newRow("xz") << QByteArray("\xFD" "7zXZ\0\0\x04", 8) << int(KX_LineSource::Archive) << 0;
    QTest::newRow("bzip2") << QByteArray("BZh91AY&SY\x12\x34") << int(KX_LineSource::Archive) << 0;
    QTest::newRow("zstd") << QByteArray("\x28\xB5\x2F\xFD\x24") << int(KX_LineSource::Archive) << 0;
    QTest::newRow("lz4") << QByteArray("\x04\x22\x4D\x18\x64") << int(KX_LineSource::Archive) << 0;
    QTest::newRow("ELF program") << QByteArray("\x7F" "ELF\x02\x01\x01") << int(KX_LineSource::Binary) << 0;
    // UTF-32's marks begin as UTF-16's and UTF-8's would.
    // Its mark is UTF-16 LE's as well, which the start still reports.
    QTest::newRow("UTF-32 LE with its mark") << QByteArray("\xFF\xFE\0\0A\0\0\0\n\0\0\0", 12)
                                             << int(KX_LineSource::Utf32) << 1015;
    QTest::newRow("UTF-32 BE with its mark") << QByteArray("\0\0\xFE\xFF\0\0\0A\0\0\0\n", 12)
                                             << int(KX_LineSource::Utf32) << 0;

    // NUL bytes: a stray few stay text, more than one in 64 bytes do not.
    QByteArray qbaEightNuls = qbaCodes;
    // Clears offsets 3, 10 and so on up to 52, so the eight NUL bytes lie within the first 64.
    for (int i = 0; i < 8; ++i)
        qbaEightNuls[i * 7 + 3] = '\0';
    QTest::newRow("eight NUL bytes in 64") << qbaEightNuls.left(64) << iText << 0;
    QByteArray qbaNine = qbaEightNuls;
    qbaNine[60] = '\0';
    // Nine call for at least 9 x 64 = 576 bytes, and 560 are too few; the same nine in 700 pass
    // below.
    QTest::newRow("nine NUL bytes in 560") << qbaNine.left(560) << int(KX_LineSource::Binary) << 0;
    QTest::newRow("nine NUL bytes in 560 behind a UTF-8 mark") << "\xEF\xBB\xBF" + qbaNine.left(557)
                                                               << int(KX_LineSource::Binary) << 0;
    // Behind a UTF-16 mark NUL bytes are halves of ordinary characters and do not count against
    // the text.
    QTest::newRow("nine NUL bytes in 560 behind a UTF-16 mark") << "\xFF\xFE" + qbaNine.left(558) << iText << 1015;
    QTest::newRow("nine NUL bytes in 700") << qbaNine << iText << 0;
    // Exactly one in 64 is still text; a byte fewer is not.
    QByteArray qbaNineIn576 = QByteArray("A1\r\n").repeated(144);
    // Offsets 5, 65 and so on up to 485 are all odd, but nine in 288 units are below the one in
    // eight that would say UTF-16.
    for (int i = 0; i < 9; ++i)
        qbaNineIn576[i * 60 + 5] = '\0';
    QTest::newRow("nine NUL bytes in 576") << qbaNineIn576 << iText << 0;
    QTest::newRow("nine NUL bytes in 575") << qbaNineIn576.left(575) << int(KX_LineSource::Binary) << 0;
    // A UTF-8 mark decides before NUL bytes behind it could say UTF-16.
    QTest::newRow("UTF-16 LE codes behind a UTF-8 mark") << "\xEF\xBB\xBF" + utf16(QStringLiteral("A1\nB2\nC3\nD4\nE5\n"), true)
                                                        << int(KX_LineSource::Binary) << 0;
    QByteArray qbaRandom(1 << 16, Qt::Uninitialized);
    // 193 is odd, so each run of 256 bytes holds every value once. That makes one NUL in 256, too
    // few for Binary, and the control characters decide.
    for (int i = 0; i < qbaRandom.size(); ++i)
        qbaRandom[i] = char((i * 193 + (i >> 8) * 7) & 0xFF);
    // Compressed data of a format without a signature here, as random
    // bytes: one byte in nine a control character.
    QTest::newRow("every byte value, each as often") << qbaRandom << int(KX_LineSource::Garbled) << 0;
    QTest::newRow("a program") << QByteArray("MZ\x90\0\x03\0\0\0\x04\0\0\0\xFF\xFF\0\0", 16).repeated(8)
                               << int(KX_LineSource::Binary) << 0;
    // A Windows program's stub says "MZ" and where its own header starts.
    QByteArray qbaProgram = QByteArray("MZ").leftJustified(0x3C, 'x') + QByteArray("\x80\0\0\0", 4);
    // Offset 0x3C holds 0x80 in little-endian, and PE follows there. With five NUL bytes in all,
    // this header is what tells the program from text.
    qbaProgram = qbaProgram.leftJustified(0x80, 'x') + QByteArray("PE\0\0", 4) + QByteArray("A1\r\n").repeated(100);
    QTest::newRow("a Windows program, few NUL bytes") << qbaProgram << int(KX_LineSource::Binary) << 0;
    QTest::newRow("codes starting MZ") << QByteArray("MZ000001\r\n").repeated(100) << iText << 0;
    QTest::newRow("a Mach-O program") << QByteArray("\xCF\xFA\xED\xFE\x07") << int(KX_LineSource::Binary) << 0;

    // Control characters and bytes that are no character, at the edge of
    // their shares and their counts.
    QTest::newRow("one control character in 16 bytes")
        << QByteArray("ABCDEFGHIJKLMN\x01\n").repeated(200) << iText << 0;
    // 200 in 3000 bytes, while the row above has 200 in 3200, exactly one in 16 and still text.
    // Line feeds are not counted.
    QTest::newRow("one control character in 15 bytes")
        << QByteArray("ABCDEFGHIJKLM\x1B\n").repeated(200) << int(KX_LineSource::Garbled) << 0;
    QTest::newRow("32 control characters in a short list") << QByteArray("A\x7F\n").repeated(32) << iText << 0;
    // One byte in three is a control character both here and in the row above, so the count
    // decides: 32 pass, 33 do not.
    QTest::newRow("33 control characters in a short list")
        << QByteArray("A\x7F\n").repeated(33) << int(KX_LineSource::Garbled) << 0;
    QTest::newRow("UTF-8 with its mark, one byte in four no character")
        << QByteArray("\xEF\xBB\xBF") + QByteArray("AB\xFF\n").repeated(100) << iText << 0;
    // 100 of 300 bytes are too many, 100 of 400 above were not. The mark makes the list UTF-8, and
    // FF is no character there.
    QTest::newRow("UTF-8 with its mark, one byte in three no character")
        << QByteArray("\xEF\xBB\xBF") + QByteArray("A\xFF\n").repeated(100) << int(KX_LineSource::Garbled) << 0;
    // Lead bytes without their sequences are no control characters, however
    // they begin.
    QTest::newRow("UTF-8 with its mark, 33 lead bytes alone among text")
        << QByteArray("\xEF\xBB\xBF") + QByteArray("\xE1").repeated(33) + QByteArray("ABCDEFGH\n").repeated(20) << iText << 0;
    // One unit in three is a high surrogate without a partner. The MIB is still reported, as the
    // mark stands whatever follows it.
    QTest::newRow("UTF-16 with its mark, lone surrogates")
        << QByteArray("\xFF\xFE") + QByteArray("\x00\xD8" "A\0\n\0", 6).repeated(100) << int(KX_LineSource::Garbled)
        << 1015;
    QTest::newRow("UTF-16 with its mark, control characters")
        << QByteArray("\xFE\xFF") + QByteArray("\0\x01\0A\0B\0\n", 8).repeated(100) << int(KX_LineSource::Garbled)
        << 1015;
    QByteArray qbaVaried;
    // The unsigned type matters: the product wraps around modulo 2^32, which is defined and gives
    // the same codes on every run.
    for (quint32 i = 0, iCode = 7; i < 4000; ++i, iCode = iCode * 1103515245u + 12345u)
        qbaVaried += "K" + QByteArray::number(iCode, 36).toUpper() + "\r\n";
    // qCompress() puts the length in four bytes before the zlib data; mid(4) takes them off.
    QTest::newRow("a list compressed without a header of a known kind")
        << qCompress(qbaVaried).mid(4) << int(KX_LineSource::Garbled) << 0;

    // UTF-16 without a mark: NUL bytes at one parity only.
    QTest::newRow("UTF-16 LE codes") << utf16(QString::fromLatin1(qbaCodes), true) << iText << 1014;
    QTest::newRow("UTF-16 BE codes") << utf16(QString::fromLatin1(qbaCodes), false) << iText << 1013;
    QTest::newRow("UTF-16 LE, Chinese codes") << utf16(QStringLiteral("中文码表\r\n").repeated(50), true) << iText << 1014;
    QTest::newRow("UTF-16 LE, one code") << utf16(QStringLiteral("A1"), true) << iText << 1014;
    // The last unit has lost its high byte; an odd length does not stop the guess.
    QTest::newRow("UTF-16 LE, cut to an odd length") << utf16(QString::fromLatin1(qbaCodes), true).chopped(1) << iText
                                                     << 1014;
    // Chinese codes, few NUL bytes: told by the line feeds, units of their own.
    QString qsTen;
    QString qsForty;
    for (int i = 0; i < 300; ++i) {
        QString qsLine;
        // The characters run from 4E00 to 9DFF. A line feed after ten of them brings one NUL byte
        // to 11 units, CR LF after forty brings two to 42, both below one in eight.
        for (int c = 0; c < 40; ++c)
            qsLine += QChar(0x4E00 + (i * 41 + c * 7) % 0x5000);
        qsTen += qsLine.left(10) + QLatin1Char('\n');
        qsForty += qsLine + QStringLiteral("\r\n");
    }
    QTest::newRow("UTF-16 LE, ten Chinese characters a line") << utf16(qsTen, true) << iText << 1014;
    QTest::newRow("UTF-16 BE, ten Chinese characters a line") << utf16(qsTen, false) << iText << 1013;
    QTest::newRow("UTF-16 LE, forty Chinese characters a line, CR LF") << utf16(qsForty, true) << iText << 1014;
    QTest::newRow("UTF-16 BE, forty Chinese characters a line, CR LF") << utf16(qsForty, false) << iText << 1013;
    // One line feed says too little; line feeds of both orders say nothing.
    QTest::newRow("UTF-16 LE, one line of Chinese") << utf16(qsTen.left(11), true) << iText << 0;
    // Two of the line feeds are little-endian and one is big-endian, and with 3 NUL bytes in 1206
    // the list stays plain text.
    QTest::newRow("line feeds in both byte orders")
        << QByteArray("\n\0\n\0\0\n", 6) + QByteArray("AB").repeated(600) << iText << 0;
    // NUL bytes all over, some after line feeds: no text at all.
    QTest::newRow("NUL bytes at both parities, two after line feeds")
        << QByteArray("\n\0\n\0", 4) + QByteArray("\0A\0\0", 4).repeated(100) << int(KX_LineSource::Binary) << 0;
    // Text lists as people have them stay text, whatever their first bytes.
    QTest::newRow("GBK Chinese codes")
        << QByteArray("\xd6\xd0\xce\xc4\xc2\xeb\xb1\xed" "0001\r\n").repeated(500) << iText << 0;
    QTest::newRow("UTF-8 Chinese codes") << QStringLiteral("中文码表0001\n").repeated(500).toUtf8() << iText << 0;
    // GIF89a and %PDF- are whole signatures, the others just their beginnings; followed by codes
    // they are text all the same.
    for (const char *pszStart : {"%", "#", "GIF", "PK", "GIF89a", "%PDF-"}) {
        QTest::newRow(qPrintable(QStringLiteral("codes starting %1").arg(QLatin1String(pszStart))))
            << (QByteArray(pszStart) + "A0001\r\n").repeated(500) << iText << 0;
    }
    // Beyond the first bytes looked at, nothing counts.
    QTest::newRow("NUL bytes beyond the first 64 KiB")
        << QByteArray("A\r\n").repeated(KX_LineSource::iSniffSize / 3 + 1) + QByteArray(4096, '\0') << iText << 0;
}

void tst_LineSource::whatTheFirstBytesShow()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, content);
    QFETCH(int, utf16Mib);

    // The cut to iSniffSize is made here, before sniff() sees the bytes. The constant is cast to
    // int so that qMin() gets two values of one type.
    const KX_LineSource::Sniff found =
        KX_LineSource::sniff(bytes.constData(), qMin(bytes.size(), int(KX_LineSource::iSniffSize)));
    QCOMPARE(int(found.content), content);
    QCOMPARE(found.start.iUtf16Mib, utf16Mib);
}

QTEST_GUILESS_MAIN(tst_LineSource)
#include "tst_line_source.moc"
