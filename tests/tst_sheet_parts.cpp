/*
 * Feeds each part of a conversion by hand and checks what it passes on. In a conversion the line
 * source cuts a list into lines and gives them to a sink, the row rules are such a sink and turn
 * lines into rows and warnings, and the writer collects the rows until commit() puts them under
 * the sheet's name. Here a recording sink stands behind the source, and plain loops stand in front
 * of the rules and the writer. Expected texts come from Qt's own decoding or are written out in
 * the rows.
 */
#include "KX_LineSource.h"
#include "KX_RowRules.h"
#include "KX_SheetWriter.h"
#include "KX_Utf8_p.h"
#include "support/test_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

// The three parts of a conversion on their own: the byte helpers against Qt's
// own view of the same text, the line source, the row rules and the writer.
class tst_SheetParts : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each row of each test, not just once at the end.
    void cleanup();
    void utf8Helpers_data();
    void utf8Helpers();
    void lineSource_data();
    void lineSource();
    void lineSourceStopsWhenAsked();
    void rowRules_data();
    void rowRules();
    void rowRulesWarnLongCodesInPieces_data();
    void rowRulesWarnLongCodesInPieces();
    void writerBuffersAndWritesThrough_data();
    void writerBuffersAndWritesThrough();
#ifdef Q_OS_UNIX
    // Windows files carry no owner, group and other permissions.
    void writerKeepsPermissionsOfReplacedSheet();
#endif
    void writerNotCommittedLeavesNothing();
};

namespace {

// What a sink saw: each line as text, and whether it came decoded.
struct RecordingSink : KX_LineSink
{
    // A null text means that the line came as UTF-8 bytes only, while a decoded line has a text
    // that is not null even when it is empty. The bytes must fit in both cases: the ASCII flag has
    // to agree with them, and a decoded text has to encode back to exactly them. One mismatch
    // leaves bConsistent false for good.
    bool takeLine(const char *pBegin, const char *pEnd, bool bAscii, QStringView text) override
    {
        const QByteArray qbaLine(pBegin, int(pEnd - pBegin));
        const uchar *p = reinterpret_cast<const uchar *>(pBegin);
        bConsistent = bConsistent && bAscii == !KX_Utf8::hasHighBytes(p, p + qbaLine.size())
            && (text.isNull() || text.toUtf8() == qbaLine);
        qslLines.append(text.isNull() ? KX_Utf8::decodeLine(pBegin, pEnd) : text.toString());
        iDecoded += !text.isNull();
        // With iStopAt below zero the sink takes everything. With 1 it returns false on the first
        // line, which it has already recorded.
        return iStopAt < 0 || qslLines.size() < iStopAt;
    }
    QStringList qslLines;
    int iDecoded = 0;
    int iStopAt = -1;
    bool bConsistent = true;
};

} // namespace

void tst_SheetParts::cleanup()
{
    // Null brings back the system's own codec, so the one that lineSource() sets does not reach
    // the next row.
    QTextCodec::setCodecForLocale(nullptr);
}

void tst_SheetParts::utf8Helpers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Whether isCleanUtf8() accepts the bytes. Trimming and length are checked only for rows where
    // it does.
    QTest::addColumn<bool>("clean");

    // Trims to four characters. The carriage return at the end still counts for hasQuoteBytes(),
    // which is asked about the bytes before trimming.
    QTest::newRow("ASCII with spaces and tabs") << QByteArray(" \tab c\r") << true;
    // Nine bytes shrink to three, one UTF-16 unit.
    QTest::newRow("ideographic spaces around CJK") << QByteArray("\xe3\x80\x80\xe4\xb8\xad\xe3\x80\x80") << true;
    QTest::newRow("no-break space and next line") << QByteArray("\xc2\xa0x\xc2\x85") << true;
    QTest::newRow("line separator") << QByteArray("\xe2\x80\xa8y\xe2\x80\xa9") << true;
    // Five bytes but length 3: one unit for the letter and a surrogate pair for the other
    // character.
    QTest::newRow("astral character counts two") << QByteArray("a\xf0\x9f\x98\x80") << true;
    QTest::newRow("byte-order mark is no space") << QByteArray("\xef\xbb\xbf" "ab") << true;
    QTest::newRow("CSV specials") << QByteArray("a,\"b") << true;
    // U+FFFF is well formed as a byte sequence, yet isCleanUtf8() is expected to turn it down.
    QTest::newRow("noncharacter left to Qt") << QByteArray("\xef\xbf\xbf") << false;
    QTest::newRow("overlong form") << QByteArray("\xc0\x80") << false;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("cut short") << QByteArray("ab\xe4\xb8") << false;
    QTest::newRow("stray continuation byte") << QByteArray("\x80z") << false;
}

void tst_SheetParts::utf8Helpers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, clean);

    const uchar *p = reinterpret_cast<const uchar *>(bytes.constData());
    const uchar *pEnd = p + bytes.size();
    QCOMPARE(KX_Utf8::isCleanUtf8(p, pEnd), clean);
    // The three bytes that make a code need quotes in a sheet. A line feed is not among them,
    // since it ends the line and so cannot be inside one.
    QCOMPARE(KX_Utf8::hasQuoteBytes(p, pEnd), bytes.contains(',') || bytes.contains('"') || bytes.contains('\r'));
    const bool bAscii = !KX_Utf8::hasHighBytes(p, pEnd);
    QCOMPARE(bAscii, std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; }));
    if (!clean)
        return;
    // Trimming and length agree with Qt's on the decoded text.
    const QString qsDecoded = KX_Utf8::decodeLine(bytes.constData(), bytes.constData() + bytes.size());
    // Moves p and pEnd themselves inwards, so the checks on the whole line have to come before
    // this, and the text to compare with is decoded from bytes instead.
    KX_Utf8::trim(p, pEnd, bAscii);
    const QByteArray qbaTrimmed(reinterpret_cast<const char *>(p), int(pEnd - p));
    QCOMPARE(KX_Utf8::decodeLine(qbaTrimmed.constData(), qbaTrimmed.constData() + qbaTrimmed.size()), qsDecoded.trimmed());
    QCOMPARE(KX_Utf8::utf16Length(p, pEnd), qint64(qsDecoded.trimmed().size()));
}

void tst_SheetParts::lineSource_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<QByteArray>("content");
    // Held as an int, because a column of the enum's type would first have to be declared to Qt's
    // meta-type system.
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines");
    // How many lines came with a text, not just as bytes. It tells whether the source took the
    // path through a codec where it had to, and only there.
    QTest::addColumn<int>("decoded");

    const QByteArray utf8("UTF-8");
    const int iComplete = KX_LineSource::Complete;
    QTest::newRow("no bytes") << utf8 << QByteArray() << int(KX_LineSource::Empty) << QStringList() << 0;
    QTest::newRow("a mark and nothing else") << utf8 << QByteArray("\xef\xbb\xbf") << int(KX_LineSource::Empty)
                                             << QStringList() << 0;
    // Line feeds separate lines and do not end them, so a list that closes with one has an empty
    // last line. Several rows below show it as a final QString().
    QTest::newRow("one line feed: two empty lines") << utf8 << QByteArray("\n") << iComplete
                                                    << QStringList{QString(), QString()} << 0;
    // The carriage return stays on the line; removing it is left to the trimming in the row rules.
    QTest::newRow("last line without its line feed") << utf8 << QByteArray("a\r\nb") << iComplete
                                                     << QStringList{QStringLiteral("a\r"), QStringLiteral("b")} << 0;
    // Marks are dropped only at the very start of the list. The one that opens the second line is
    // kept as a character.
    QTest::newRow("two marks dropped, a third kept")
        << utf8 << QByteArray("\xef\xbb\xbf\xef\xbb\xbf\xef\xbb\xbfx\n\xef\xbb\xbfy") << iComplete
        << QStringList{QStringLiteral("\ufeffx"), QStringLiteral("\ufeffy")} << 0;
    // Only the malformed line goes through Qt. The good line before it and the empty one after it
    // come as bytes, hence 1.
    QTest::newRow("malformed UTF-8 decoded by Qt") << utf8 << QByteArray("ok\nab\xff\n") << iComplete
                                                   << QStringList{QStringLiteral("ok"), QStringLiteral("ab\ufffd"), QString()}
                                                   << 1;
    QTest::newRow("UTF-16LE with an odd last byte")
        << utf8 << utf16(QStringLiteral("\u4e2d\n\U0001F600"), true) + 'x' << iComplete
        << QStringList{QStringLiteral("\u4e2d"), QStringLiteral("\U0001F600")} << 2;
    // All three lines are decoded, including the empty one after the last line feed.
    QTest::newRow("UTF-16BE") << utf8 << utf16(QStringLiteral("a\nb\n"), false) << iComplete
                              << QStringList{QStringLiteral("a"), QStringLiteral("b"), QString()} << 3;
    QTest::newRow("GBK locale without a mark") << QByteArray("GBK") << QByteArray("\xd6\xd0\n\xce\xc4") << iComplete
                                               << QStringList{QStringLiteral("\u4e2d"), QStringLiteral("\u6587")} << 2;
    // Without a mark, the first line beyond ASCII decides for the whole list.
    QTest::newRow("GBK locale, UTF-8 without a mark")
        << QByteArray("GBK") << QByteArray("A1\n\xe5\x85\x91\xe6\x8d\xa2\xe7\xa0\x81\nB2") << iComplete
        << QStringList{QStringLiteral("A1"), QStringLiteral("\u5151\u6362\u7801"), QStringLiteral("B2")} << 0;
    // The second line is not valid UTF-8, so the locale's codec decides from there on. The bytes
    // C3 A9 would be one valid UTF-8 character by themselves, but are read as GBK and give U+8305.
    // A1 came before the decision and is passed as bytes, which leaves 3 decoded lines out of 4.
    QTest::newRow("GBK locale, UTF-8 until the last byte")
        << QByteArray("GBK") << QByteArray("A1\n\xd6\xd0\xce\xc4\n\xc3\xa9\n\xd6") << iComplete
        << QStringList{QStringLiteral("A1"), QStringLiteral("\u4e2d\u6587"), QStringLiteral("\u8305"), QStringLiteral("\ufffd")} << 3;
    // A lead byte at the end of a line must not take the line feed, or the next line's first
    // letter, as its second byte. It becomes U+FFFD alone, and A0001 arrives whole. Being after
    // the decision, that line counts as decoded although it is ASCII.
    QTest::newRow("GBK locale, lead bytes at the ends of lines")
        << QByteArray("GBK") << QByteArray("CD\x81\nA0001\nEF\x81") << iComplete
        << QStringList{QStringLiteral("CD\ufffd"), QStringLiteral("A0001"), QStringLiteral("EF\ufffd")} << 3;
    QTest::newRow("Windows-1252 locale, Latin text") << QByteArray("windows-1252") << QByteArray("ok\ncaf\xe9\n")
                                                     << iComplete
                                                     << QStringList{QStringLiteral("ok"), QStringLiteral("caf\u00e9"), QString()}
                                                     << 2;
}

void tst_SheetParts::lineSource()
{
    QFETCH(QByteArray, codec);
    QFETCH(QByteArray, content);
    QFETCH(int, status);
    QFETCH(QStringList, lines);
    QFETCH(int, decoded);

    QTextCodec::setCodecForLocale(QTextCodec::codecForName(codec));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("list")), content));
    // Chunks of one and three bytes put a boundary inside every sequence.
    for (const int iChunkSize : {1, 3, 1 << 20}) {
        // A new source for each size, as reading uses up the file. The largest size holds any of
        // these lists in one chunk.
        KX_LineSource source(dir.filePath(QStringLiteral("list")), iChunkSize);
        QVERIFY(source.open());
        RecordingSink sink;
        QCOMPARE(int(source.read(sink)), status);
        QCOMPARE(sink.qslLines, lines);
        QCOMPARE(sink.iDecoded, decoded);
        QVERIFY(sink.bConsistent);
    }
}

void tst_SheetParts::lineSourceStopsWhenAsked()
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

    // A missing list is reported by open(), before there is anything to read.
    KX_LineSource missing(dir.filePath(QStringLiteral("none")));
    QVERIFY(!missing.open());
    QCOMPARE(missing.errorString(), systemErrorText(ENOENT, iWinFileNotFound));
}

void tst_SheetParts::rowRules_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QStringList>("warnings");

    const QString qsHeader = KX_RowRules::header();
    // Refused in spite of the leading spaces and the further column: the line is trimmed first,
    // and beginning with the header is enough.
    QTest::newRow("header first refuses") << QStringList{QStringLiteral("  ") + qsHeader + QStringLiteral(",x")} << true
                                          << QByteArray() << QStringList();
    // Quoted because of its comma. The header has nine characters, as many as abcdefghi, so there
    // is no warning.
    QTest::newRow("header later is a quoted code")
        << QStringList{QStringLiteral("abcdefghi"), qsHeader} << false
        << QByteArray("abcdefghi,\r\n\"\xe8\xae\xa4\xe8\xaf\x81\xe7\xa0\x81,\xe6\x98\xaf\xe5\x90\xa6\xe5\xb7\xb2\xe4\xbd\xbf"
                      "\xe7\x94\xa8\",\r\n")
        << QStringList();
    QTest::newRow("blank lines skipped and counted")
        << QStringList{QString(), QStringLiteral("abcd"), QStringLiteral(" \t"), QStringLiteral("ab")} << false
        << QByteArray("abcd,\r\nab,\r\n") << QStringList{QStringLiteral("3:ab")};
    // The second code is one character in four bytes but two UTF-16 units, the same as ab. The
    // third is one unit and is warned about.
    QTest::newRow("length in UTF-16 units")
        << QStringList{QStringLiteral("ab"), QStringLiteral("\U0001F600"), QStringLiteral("\u4e2d")} << false
        << QByteArray("ab,\r\n\xf0\x9f\x98\x80,\r\n\xe4\xb8\xad,\r\n") << QStringList{QStringLiteral("2:\u4e2d")};
    // All three codes measure 3 before any quoting, so none is warned about. In the last one the
    // carriage return at the end is trimmed away, while the inner one stays and calls for quotes.
    QTest::newRow("quotes doubled, specials quoted")
        << QStringList{QStringLiteral("a\"b"), QStringLiteral("c,d"), QStringLiteral("e\rf\r")} << false
        << QByteArray("\"a\"\"b\",\r\n\"c,d\",\r\n\"e\rf\",\r\n") << QStringList();
    // Both later codes are measured against abc; the shorter ab does not become the new reference.
    QTest::newRow("reference length set once") << QStringList{QStringLiteral("abc"), QStringLiteral("ab"), QStringLiteral("a")}
                                                << false << QByteArray("abc,\r\nab,\r\na,\r\n")
                                                << QStringList{QStringLiteral("1:ab"), QStringLiteral("2:a")};
}

void tst_SheetParts::rowRules()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, refused);
    QFETCH(QByteArray, rows);
    QFETCH(QStringList, warnings);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsSheet = dir.filePath(QStringLiteral("KX_list"));
    KX_SheetWriter writer(qsSheet);
    QStringList qslWarnings;
    KX_RowRules rules(writer, [&](qint64 iLine, const QString &qsCode) { qslWarnings.append(QString::number(iLine) + QLatin1Char(':') + qsCode); });
    bool bGoOn = true;
    for (const QString &qsLine : qAsConst(lines)) {
        const QByteArray qbaLine = qsLine.toUtf8();
        const uchar *p = reinterpret_cast<const uchar *>(qbaLine.constData());
        // The null view tells the rules that the bytes are all there is, as the source does for a
        // line it did not decode.
        bGoOn = rules.takeLine(qbaLine.constData(), qbaLine.constData() + qbaLine.size(),
                               !KX_Utf8::hasHighBytes(p, p + qbaLine.size()), QStringView());
        if (!bGoOn)
            break;
    }
    QCOMPARE(!bGoOn, refused);
    QCOMPARE(rules.refused(), refused);
    QCOMPARE(qslWarnings, warnings);
    if (refused) {
        // The writer still exists here and was never opened by the test, so an empty folder shows
        // that a refused list has not even begun a temporary file.
        QCOMPARE(folderEntries(dir.path()), QStringList());
        return;
    }
    QVERIFY(writer.commit());
    QCOMPARE(readBytes(qsSheet), sheet(rows));
}

void tst_SheetParts::rowRulesWarnLongCodesInPieces_data()
{
    QTest::addColumn<bool>("decoded");

    QTest::newRow("UTF-8 bytes") << false;
    QTest::newRow("decoded text") << true;
}

// Pieces that join to exactly the code, whatever sequence or surrogate pair
// falls on a boundary.
void tst_SheetParts::rowRulesWarnLongCodesInPieces()
{
    QFETCH(bool, decoded);

    QByteArray qbaCode;
    // Each round adds 12 bytes that decode to 6 UTF-16 units: sequences of one, three and four
    // bytes, a byte-order mark in mid-text and a malformed byte that turns into U+FFFD.
    while (qbaCode.size() <= KX_RowRules::iLongCode)
        qbaCode += "a\xe4\xb8\xad\xf0\x9f\x98\x80\xef\xbb\xbf\xff";
    const QString qsCode = KX_Utf8::decodeLine(qbaCode.constData(), qbaCode.constData() + qbaCode.size());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    KX_SheetWriter writer(dir.filePath(QStringLiteral("KX_list")));
    QStringList qslWhole;
    QString qsJoined;
    QList<int> parts;
    KX_RowRules rules(writer, [&](qint64, const QString &qsWhole) { qslWhole.append(qsWhole); });
    rules.setLongWarningHandler([&](qint64 iLine, KX_RowRules::WarningPart part, const QString &qsPiece) {
        QCOMPARE(iLine, qint64(1));
        parts.append(int(part));
        qsJoined += qsPiece;
    });
    QVERIFY(rules.takeLine("ab", "ab" + 2, true, QStringView()));
    // A decoded line comes with the UTF-8 of its text, not with the list's own bytes, so the
    // malformed byte is already U+FFFD in here.
    const QByteArray qbaUtf8 = qsCode.toUtf8();
    if (decoded)
        QVERIFY(rules.takeLine(qbaUtf8.constData(), qbaUtf8.constData() + qbaUtf8.size(), false, qsCode));
    else
        QVERIFY(rules.takeLine(qbaCode.constData(), qbaCode.constData() + qbaCode.size(), false, QStringView()));
    // A long code goes to the long handler alone. More than three parts means at least two pieces
    // between Begin and End.
    QCOMPARE(qslWhole, QStringList());
    QVERIFY(parts.size() > 3);
    QCOMPARE(parts.first(), int(KX_RowRules::WarningPart::Begin));
    QCOMPARE(parts.last(), int(KX_RowRules::WarningPart::End));
    QVERIFY(qsJoined == qsCode);
}

void tst_SheetParts::writerBuffersAndWritesThrough_data()
{
    QTest::addColumn<QList<int>>("pieces");

    // The sizes sit around the buffer's 4096 bytes: 4096 fills it exactly, and 4095 and 1 do so
    // together.
    QTest::newRow("small pieces fill the buffer many times") << QList<int>{1000, 3000, 5000, 7, 4096, 4095, 1};
    QTest::newRow("pieces larger than the buffer go straight through") << QList<int>{10, 100000, 3, 8192, 4097};
}

void tst_SheetParts::writerBuffersAndWritesThrough()
{
    QFETCH(QList<int>, pieces);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsSheet = dir.filePath(QStringLiteral("KX_list"));
    KX_SheetWriter writer(qsSheet, 4096);
    QVERIFY(writer.open());
    QByteArray qbaExpected;
    char cNext = 'a';
    for (const int iSize : qAsConst(pieces)) {
        // Each piece has a letter of its own, so one that is lost, doubled or out of place shows
        // up in the final comparison.
        const QByteArray qbaPiece(iSize, cNext);
        cNext = cNext == 'z' ? 'a' : char(cNext + 1);
        // reserve() is the rows' way in, append() everyone else's.
        if (char *pSpace = (iSize % 2) ? writer.reserve(iSize) : nullptr) {
            // Odd sizes ask for room in the buffer and even ones go to append(). If reserve()
            // gives null, the piece takes the append() way as well, which keeps the row valid for
            // the odd 4097, one byte more than the buffer holds.
            memcpy(pSpace, qbaPiece.constData(), size_t(iSize));
            writer.advance(iSize);
        } else {
            writer.append(qbaPiece.constData(), iSize);
        }
        qbaExpected += qbaPiece;
    }
    // Nothing at the target's name until the commit.
    QVERIFY(!QFileInfo::exists(qsSheet));
    QVERIFY(writer.commit());
    QCOMPARE(readBytes(qsSheet), qbaExpected);
    // The file that held the bytes until the commit must be gone from the folder.
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("KX_list")});
}

#ifdef Q_OS_UNIX
void tst_SheetParts::writerKeepsPermissionsOfReplacedSheet()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsSheet = dir.filePath(QStringLiteral("KX_list"));
    QVERIFY(writeBytes(qsSheet, "old"));
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(qsSheet, permissions));

    KX_SheetWriter writer(qsSheet);
    QVERIFY(writer.open());
    writer.append("new", 3);
    QVERIFY(writer.commit());
    QCOMPARE(readBytes(qsSheet), QByteArray("new"));
    // Qt also reports what the current user may do, through separate flags that setPermissions()
    // was not given. They are masked out, leaving 0640 to compare.
    QCOMPARE(QFile::permissions(qsSheet) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), permissions);
}
#endif

void tst_SheetParts::writerNotCommittedLeavesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsSheet = dir.filePath(QStringLiteral("KX_list"));
    QVERIFY(writeBytes(qsSheet, "old"));
    {
        KX_SheetWriter writer(qsSheet, 4096);
        QVERIFY(writer.open());
        // More than the buffer's 4096 bytes, so the data cannot be waiting in the buffer alone.
        // The two entries are the old sheet and the file being written.
        writer.append(QByteArray(10000, 'x').constData(), 10000);
        QCOMPARE(folderEntries(dir.path()).size(), 2);
    }
    // Leaving the block destroyed the writer without a commit, which has to remove its file and
    // leave the old sheet as it was.
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("KX_list")});
    QCOMPARE(readBytes(qsSheet), QByteArray("old"));

    // A failed writer drops what comes and commits nothing.
    KX_SheetWriter writer(qsSheet);
    // Failed before it was ever opened. The open() and commit() that follow are refused and must
    // not replace the code and reason given here.
    writer.fail(kx_result::NotOpened, QStringLiteral("reason"));
    QVERIFY(!writer.open());
    writer.append("new", 3);
    QVERIFY(!writer.commit());
    QCOMPARE(writer.result(), int(kx_result::NotOpened));
    QCOMPARE(writer.errorString(), QStringLiteral("reason"));
    QCOMPARE(readBytes(qsSheet), QByteArray("old"));
}

QTEST_GUILESS_MAIN(tst_SheetParts)
#include "tst_sheet_parts.moc"
