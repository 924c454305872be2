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
};

namespace {

// What a sink saw: each line as text, and whether it came decoded.
struct RecordingSink : KX_LineSink
{
    bool takeLine(const char *pBegin, const char *pEnd, bool bAscii, QStringView text) override
    {
        const QByteArray qbaLine(pBegin, int(pEnd - pBegin));
        const uchar *p = reinterpret_cast<const uchar *>(pBegin);
        bConsistent = bConsistent && bAscii == !KX_Utf8::hasHighBytes(p, p + qbaLine.size())
            && (text.isNull() || text.toUtf8() == qbaLine);
        qslLines.append(text.isNull() ? KX_Utf8::decodeLine(pBegin, pEnd) : text.toString());
        iDecoded += !text.isNull();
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
    QTest::addColumn<int>("decoded");

    const QByteArray utf8("UTF-8");
    const int iComplete = KX_LineSource::Complete;
    QTest::newRow("no bytes") << utf8 << QByteArray() << int(KX_LineSource::Empty) << QStringList() << 0;
    QTest::newRow("a mark and nothing else") << utf8 << QByteArray("\xef\xbb\xbf") << int(KX_LineSource::Empty)
                                             << QStringList() << 0;
    QTest::newRow("one line feed: two empty lines") << utf8 << QByteArray("\n") << iComplete
                                                    << QStringList{QString(), QString()} << 0;
    QTest::newRow("last line without its line feed") << utf8 << QByteArray("a\r\nb") << iComplete
                                                     << QStringList{QStringLiteral("a\r"), QStringLiteral("b")} << 0;
    QTest::newRow("two marks dropped, a third kept")
        << utf8 << QByteArray("\xef\xbb\xbf\xef\xbb\xbf\xef\xbb\xbfx\n\xef\xbb\xbfy") << iComplete
        << QStringList{QStringLiteral("\ufeffx"), QStringLiteral("\ufeffy")} << 0;
    QTest::newRow("malformed UTF-8 decoded by Qt") << utf8 << QByteArray("ok\nab\xff\n") << iComplete
                                                   << QStringList{QStringLiteral("ok"), QStringLiteral("ab\ufffd"), QString()}
                                                   << 1;
    QTest::newRow("UTF-16LE with an odd last byte")
        << utf8 << utf16(QStringLiteral("\u4e2d\n\U0001F600"), true) + 'x' << iComplete
        << QStringList{QStringLiteral("\u4e2d"), QStringLiteral("\U0001F600\ufffd")} << 2;
    QTest::newRow("UTF-16LE, odd last byte after a line feed")
        << utf8 << QByteArray("\xFF\xFE" "A\0B\0\n\0C\0D\0E", 13) << iComplete
        << QStringList{QStringLiteral("AB"), QStringLiteral("CD\ufffd")} << 2;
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
    QTest::newRow("GBK locale, UTF-8 until the last byte")
        << QByteArray("GBK") << QByteArray("A1\n\xd6\xd0\xce\xc4\n\xc3\xa9\n\xd6") << iComplete
        << QStringList{QStringLiteral("A1"), QStringLiteral("\u4e2d\u6587"), QStringLiteral("\u8305"), QStringLiteral("\ufffd")} << 3;
    QTest::newRow("GBK locale, lead bytes at the ends of lines")
        << QByteArray("GBK") << QByteArray("CD\x81\nA0001\nEF\x81") << iComplete
        << QStringList{QStringLiteral("CD\ufffd"), QStringLiteral("A0001"), QStringLiteral("EF\ufffd")} << 3;
    // Where one bad byte shows the list is not UTF-8, the whole list is GBK.
    const QByteArray gbk("GBK");
    QTest::newRow("GBK locale, three-byte sequence with a bad last byte")
        << gbk << QByteArray("\xe4\xb8\xad\n\xe4\xb8" "A\n") << iComplete
        << QStringList{QStringLiteral("\u6d93\ufffd"), QStringLiteral("\u6d93" "A"), QString()} << 3;
    QTest::newRow("GBK locale, four-byte sequence with a bad last byte")
        << gbk << QByteArray("\xf0\x9f\x98" "A") << iComplete << QStringList{QStringLiteral("\u9983\u6962")} << 1;
    // Thai is valid UTF-8 whose sequences start with 0xE0.
    QTest::newRow("GBK locale, valid E0-lead sequences are UTF-8")
        << gbk << QByteArray("\xe0\xb8\x81\xe0\xb8\x82\n") << iComplete
        << QStringList{QStringLiteral("\u0e01\u0e02"), QString()} << 0;
    QTest::newRow("GBK locale, overlong E0-lead sequence is GBK")
        << gbk << QByteArray("\xe0\xb8\x81\n\xe0\x80\xaf") << iComplete
        << QStringList{QStringLiteral("\u5594\ufffd"), QStringLiteral("\u911d\ufffd")} << 2;
    QTest::newRow("GBK locale, sequence left open at the very end")
        << gbk << QByteArray("\xe4\xb8\xad\nA\n\xe4\xb8") << iComplete
        << QStringList{QStringLiteral("\u6d93\ufffd"), QStringLiteral("A"), QStringLiteral("\u6d93")} << 3;
    // The decision reads the list ahead to its end, far beyond one chunk.
    QStringList qslFar{QStringLiteral("\u6d93\ufffd")};
    for (int i = 0; i < 700000; ++i)
        qslFar.append(QStringLiteral("A1"));
    qslFar.append(QStringLiteral("\ufffd"));
    QTest::newRow("GBK locale, a bad byte 2 MB past the deciding line")
        << gbk << QByteArray("\xe4\xb8\xad\n") + QByteArray("A1\n").repeated(700000) + "\x81" << iComplete << qslFar << 700002;
    // Lines longer than a piece go on as UTF-8 alone where that says it all,
    // read as they come across chunks that split their characters.
    const QString qsChinese = QStringLiteral("\u4e2d");
    QTest::newRow("GBK locale, a long line with a lead byte at its end")
        << gbk << QByteArray("A1\n") + QByteArray("\xd6\xd0").repeated(150000) + "\x81\nB2" << iComplete
        << QStringList{QStringLiteral("A1"), qsChinese.repeated(150000) + QStringLiteral("\ufffd"), QStringLiteral("B2")} << 1;
    QTest::newRow("GBK locale, a long last line of bad pairs, open at the end")
        << gbk << QByteArray("\x81\x21").repeated(140000) + "\x81" << iComplete
        << QStringList{QStringLiteral("\ufffd!").repeated(140000) + QStringLiteral("\ufffd")} << 0;
    QTest::newRow("GB18030 locale, four-byte characters around a bad byte in a long line")
        << QByteArray("GB18030") << QByteArray("\x95\x32\x82\x36").repeated(40000) + "\xff" + QByteArray("\x95\x32\x82\x36").repeated(40000) + "\n"
        << iComplete
        << QStringList{QStringLiteral("\U00020000").repeated(40000) + QStringLiteral("\ufffd") + QStringLiteral("\U00020000").repeated(40000), QString()}
        << 1;
    QTest::newRow("UTF-16LE, a long line of pairs ending in half of one")
        << utf8 << utf16(QStringLiteral("\U0001F600").repeated(200000), true) + QByteArray("\x3d\xd8\n\0x\0", 6) << iComplete
        << QStringList{QStringLiteral("\U0001F600").repeated(200000) + QStringLiteral("\ufffd"), QStringLiteral("x")} << 1;
    QTest::newRow("UTF-16LE, a long line with a noncharacter keeps its text")
        << utf8 << utf16(QStringLiteral("\ufffe") + QStringLiteral("A").repeated(140000) + QStringLiteral("\n"), true)
        << iComplete << QStringList{QStringLiteral("\ufffe") + QStringLiteral("A").repeated(140000), QString()} << 2;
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

    const LocaleCodecGuard localeCodec(codec);
    QVERIFY(localeCodec.isValid());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("list")), content));
    // Chunks of one and three bytes put a boundary inside every sequence; a
    // list of megabytes takes them too slowly to be worth it.
    for (const int iChunkSize : {1, 3, 4099, 1 << 20}) {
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
    QCOMPARE(source.read(sink), KX_LineSource::Stopped);
    QCOMPARE(sink.qslLines, QStringList{QStringLiteral("a")});

    KX_LineSource missing(dir.filePath(QStringLiteral("none")));
    QVERIFY(!missing.open());
    QCOMPARE(missing.errorString(), systemErrorText(ENOENT, iWinFileNotFound));
}

QTEST_GUILESS_MAIN(tst_LineSource)
#include "tst_line_source.moc"
