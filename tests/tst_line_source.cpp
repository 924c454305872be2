#include "KX_LineSource.h"
#include "KX_Utf8_p.h"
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
        << QStringList{QStringLiteral("\u4e2d"), QStringLiteral("\U0001F600")} << 2;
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
    // Chunks of one and three bytes put a boundary inside every sequence.
    for (const int iChunkSize : {1, 3, 1 << 20}) {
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
