#include "support/random_inputs.h"
#include "support/reference_decoder.h"
#include "support/sheet_oracle.h"
#include "support/sweep_cases.h"
#include "support/test_files.h"

#include "KX_STRING.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Every road from a list's bytes to the sheet against a reference decoder
// that shares no code with it, on seeded random lists cut into chunks at
// every offset near a boundary.
class tst_ReferenceDecoding : public QObject
{
    Q_OBJECT

private slots:
    void referenceReadsKnownLists_data();
    void referenceReadsKnownLists();
    void everyRoadMatchesTheReference_data();
    void everyRoadMatchesTheReference();
    void decodeTextMatchesTheReference_data();
    void decodeTextMatchesTheReference();
};

namespace {

// Chunk sizes that put a boundary at every offset of a short list, right
// before and after its end, and the default.
QVector<int> chunkSizes(int iListSize)
{
    QVector<int> qvSizes = {1, 2, 3, 5, 8, 0};
    for (int iSize = qMax(9, iListSize - 1); iSize <= iListSize + 1; ++iSize) {
        if (!qvSizes.contains(iSize))
            qvSizes.append(iSize);
    }
    return qvSizes;
}

QString compareAtEveryChunkSize(const QByteArray &qbaList, const QString &qsDir)
{
    for (const int iChunkSize : chunkSizes(qbaList.size())) {
        QString qsDifference = compareWithOracle(qbaList, qsDir, iChunkSize);
        if (!qsDifference.isEmpty())
            return qsDifference;
    }
    return QString();
}

// The row's locale codec, set for as long as it lives; none for the ANSI
// code page, which an empty name stands for.
std::unique_ptr<LocaleCodecGuard> rowCodec(const QByteArray &qbaCodec)
{
    return qbaCodec.isEmpty() ? nullptr : std::make_unique<LocaleCodecGuard>(qbaCodec);
}

// Each line of the whole text KX_STRING::decodeText() reads, trimmed,
// against the reference's reading of the list: an empty string where they
// agree. Lists the program refuses as no text are no lists to compare.
QString compareDecodedText(const QByteArray &qbaList)
{
    const ReferenceList reference = referenceList(qbaList, referenceLocaleCodec());
    if (reference.kind == ReferenceList::NotText || !reference.bDecoded)
        return QString();
    const QString qsText = KX_STRING::decodeText(qbaList, QString());
    if (reference.kind == ReferenceList::Empty)
        return qsText.isEmpty() ? QString() : QStringLiteral("text where the reference reads none");
    const QStringList qslLines = qsText.split(QLatin1Char('\n'));
    if (qslLines.size() != reference.lines.size())
        return QStringLiteral("%1 lines where the reference reads %2").arg(qslLines.size()).arg(reference.lines.size());
    for (int iLine = 0; iLine < qslLines.size(); ++iLine) {
        const QVector<uint> qvLine = codePoints(qslLines.at(iLine).trimmed());
        if (!matchesReference(reference.lines.at(iLine), qvLine))
            return QStringLiteral("line %1: %2 where the reference reads %3")
                .arg(QString::number(iLine), describe(qvLine), describe(reference.lines.at(iLine)));
    }
    return QString();
}

} // namespace

// The reference itself, on lists whose reading is known by hand.
void tst_ReferenceDecoding::referenceReadsKnownLists_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("localeCodec");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("lines");

    const QByteArray utf8("UTF-8");
    const QByteArray gbk("GBK");
    QTest::newRow("UTF-8, two marks, broken runs")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" " A\xe4\xb8\x41\n\xf0\x9f\x98\x80\xff\xfe \r\n") << utf8 << utf8
        << "U+0041 <2 bad> U+0041 | U+1F600 <2 bad> | ";
    QTest::newRow("no mark, valid UTF-8 under GBK")
        << QByteArray("\xe4\xb8\xad\n\xe0\xb8\x81") << gbk << utf8 << "U+4E2D | U+0E01";
    QTest::newRow("no mark, open sequence at the end under GBK")
        << QByteArray("\xe4\xb8\xad\nA\x81") << gbk << gbk << "U+6D93 <1 bad> | U+0041 <1 bad>";
    QTest::newRow("GBK, stray lead bytes keep their neighbours")
        << QByteArray("A\x81" "12\r\nB\x81" "34\r\n\xd6\xd0") << gbk << gbk << "U+0041 <1 bad> U+0031 U+0032 | U+0042 <1 bad> U+0033 U+0034 | U+4E2D";
    QTest::newRow("GB18030, four bytes beyond the BMP")
        << QByteArray("\x95\x32\x82\x36\n\x81\x30") << QByteArray("GB18030") << QByteArray("GB18030")
        << "U+20000 | <1 bad> U+0030";
    // 0x81 has no character in the code page's published table; Qt's codec
    // gives it U+0081, which only the product on Windows is held to.
#ifdef Q_OS_WIN
    QTest::newRow("Windows-1252") << QByteArray("\x80\x81\xe9") << QByteArray("windows-1252") << QByteArray("windows-1252")
                                  << "U+20AC <1 bad> U+00E9";
#else
    QTest::newRow("Windows-1252") << QByteArray("\x80\x81\xe9") << QByteArray("windows-1252") << QByteArray("windows-1252")
                                  << "U+20AC <any> U+00E9";
#endif
    QTest::newRow("UTF-16 LE, lone halves, odd byte")
        << QByteArray("\xFF\xFE" "A\0\x00\xD8" "C\0\n\0\x00\xDC\x3D\xD8\x00\xDE" "D", 17) << utf8 << QByteArray("UTF-16LE")
        << "U+0041 <2 bad> U+0043 | <2 bad> U+1F600 <1 bad>";
    QTest::newRow("UTF-16 BE, blank and header lines")
        << QByteArray("\xFE\xFF\x00 \x00\n\x8B\xA4", 8) << utf8 << QByteArray("UTF-16BE") << " | U+8BA4";
    QTest::newRow("mark alone") << QByteArray("\xEF\xBB\xBF") << utf8 << utf8 << QString();
}

void tst_ReferenceDecoding::referenceReadsKnownLists()
{
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, localeCodec);
    QFETCH(QByteArray, encoding);
    QFETCH(QString, lines);

    if (!referenceSupports(encoding))
        QSKIP("no reference for this encoding on this system");
    const ReferenceList reference = referenceList(list, localeCodec);
    QVERIFY(reference.bDecoded);
    QCOMPARE(reference.qbaEncoding, encoding);
    QStringList qslLines;
    for (const ReferenceText &line : reference.lines)
        qslLines.append(describe(line));
    QCOMPARE(reference.kind, lines.isNull() ? ReferenceList::Empty : ReferenceList::Text);
    if (!lines.isNull())
        QCOMPARE(qslLines.join(QLatin1String(" | ")), lines);
}

void tst_ReferenceDecoding::everyRoadMatchesTheReference_data()
{
    QTest::addColumn<QByteArray>("localeCodec");
    QTest::addColumn<int>("kind");

    QByteArrayList qbalCodecs = {"UTF-8", "GBK", "GB18030", "windows-1252"};
#ifdef Q_OS_WIN
    // The ANSI code page as Qt's own Windows codec reads it.
    qbalCodecs.append(QByteArray());
#endif
    for (const QByteArray &qbaCodec : qAsConst(qbalCodecs)) {
        for (const ListKind kind : aListKinds) {
            const QByteArray qbaName = (qbaCodec.isEmpty() ? QByteArray("ANSI code page") : qbaCodec) + " locale, "
                + listKindName(kind);
            QTest::newRow(qbaName.constData()) << qbaCodec << int(kind);
        }
    }
}

void tst_ReferenceDecoding::everyRoadMatchesTheReference()
{
    QFETCH(QByteArray, localeCodec);
    QFETCH(int, kind);

    if (!localeCodec.isEmpty() && !referenceSupports(localeCodec))
        QSKIP("no reference for this codec on this system");
    const std::unique_ptr<LocaleCodecGuard> pCodec = rowCodec(localeCodec);
    QVERIFY(!pCodec || pCodec->isValid());
    QTemporaryDir dir(sweepFolderTemplate());
    QVERIFY(dir.isValid());

    // Seeded by the row, so that each row draws its own lists every time.
    QRandomGenerator random(qHash(QByteArray(QTest::currentDataTag())));
    const RandomComparison comparison = compareOnRandomInputs(
        randomInputCount(40), [&] { return adversarialList(random, ListKind(kind)); },
        [&](const QByteArray &qbaList) { return compareAtEveryChunkSize(qbaList, dir.path()); },
        ListKind(kind) == ListKind::Utf16LE || ListKind(kind) == ListKind::Utf16BE ? 2 : 1);
    qInfo("%d lists compared at every chunk size, %d differ", comparison.iCompared, comparison.iDiffering);
    QVERIFY2(comparison.iDiffering == 0, qPrintable(comparison.failure()));
}

// A whole text is read by the same rule as a list read in chunks.
void tst_ReferenceDecoding::decodeTextMatchesTheReference_data()
{
    QTest::addColumn<QByteArray>("localeCodec");

    for (const char *szCodec : {"UTF-8", "GBK", "GB18030", "windows-1252"})
        QTest::newRow(szCodec) << QByteArray(szCodec);
#ifdef Q_OS_WIN
    QTest::newRow("ANSI code page") << QByteArray();
#endif
}

void tst_ReferenceDecoding::decodeTextMatchesTheReference()
{
    QFETCH(QByteArray, localeCodec);

    if (!localeCodec.isEmpty() && !referenceSupports(localeCodec))
        QSKIP("no reference for this codec on this system");
    const std::unique_ptr<LocaleCodecGuard> pCodec = rowCodec(localeCodec);
    QVERIFY(!pCodec || pCodec->isValid());
    QList<QByteArray> qbalLists = sweepCases(QTextCodec::codecForLocale(), randomInputCount(400));
    QRandomGenerator random(qHash(QByteArray(QTest::currentDataTag())));
    for (const ListKind kind : aListKinds) {
        for (int i = randomInputCount(40); i > 0; --i)
            qbalLists.append(adversarialList(random, kind));
    }
    int iNext = 0;
    const RandomComparison comparison =
        compareOnRandomInputs(qbalLists.size(), [&] { return qbalLists.at(iNext++); }, compareDecodedText);
    qInfo("%d texts compared, %d differ", comparison.iCompared, comparison.iDiffering);
    QVERIFY2(comparison.iDiffering == 0, qPrintable(comparison.failure()));
}

QTEST_GUILESS_MAIN(tst_ReferenceDecoding)
#include "tst_reference_decoding.moc"
