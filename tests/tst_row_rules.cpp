#include "KX_RowBuffer.h"
#include "KX_RowRules.h"
#include "KX_CsvBytes_p.h"
#include "KX_Utf8.h"
#include "support/test_files.h"

#include <QBuffer>
#include <QtTest>

// The rules that turn lines into rows, written to a buffer in memory.
class tst_RowRules : public QObject
{
    Q_OBJECT

private slots:
    void rowRules_data();
    void rowRules();
    void csvBytes_data();
    void csvBytes();
    void rowRulesWarnLongCodesInPieces_data();
    void rowRulesWarnLongCodesInPieces();
};

void tst_RowRules::rowRules_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QStringList>("warnings");

    const QString qsHeader = KX_RowRules::header();
    QTest::newRow("header first refuses") << QStringList{QStringLiteral("  ") + qsHeader + QStringLiteral(",x")} << true
                                          << QByteArray() << QStringList();
    QTest::newRow("header later is a quoted code")
        << QStringList{QStringLiteral("abcdefghi"), qsHeader} << false
        << QByteArray("abcdefghi,\r\n\"\xe8\xae\xa4\xe8\xaf\x81\xe7\xa0\x81,\xe6\x98\xaf\xe5\x90\xa6\xe5\xb7\xb2\xe4\xbd\xbf"
                      "\xe7\x94\xa8\",\r\n")
        << QStringList();
    QTest::newRow("blank lines skipped and counted")
        << QStringList{QString(), QStringLiteral("abcd"), QStringLiteral(" \t"), QStringLiteral("ab")} << false
        << QByteArray("abcd,\r\nab,\r\n") << QStringList{QStringLiteral("3:ab")};
    QTest::newRow("length in UTF-16 units")
        << QStringList{QStringLiteral("ab"), QStringLiteral("\U0001F600"), QStringLiteral("\u4e2d")} << false
        << QByteArray("ab,\r\n\xf0\x9f\x98\x80,\r\n\xe4\xb8\xad,\r\n") << QStringList{QStringLiteral("2:\u4e2d")};
    QTest::newRow("quotes doubled, specials quoted")
        << QStringList{QStringLiteral("a\"b"), QStringLiteral("c,d"), QStringLiteral("e\rf\r")} << false
        << QByteArray("\"a\"\"b\",\r\n\"c,d\",\r\n\"e\rf\",\r\n") << QStringList();
    QTest::newRow("reference length set once") << QStringList{QStringLiteral("abc"), QStringLiteral("ab"), QStringLiteral("a")}
                                                << false << QByteArray("abc,\r\nab,\r\na,\r\n")
                                                << QStringList{QStringLiteral("1:ab"), QStringLiteral("2:a")};
    // Each warned code's text is made in the buffer of the one before: a long
    // one, then shorter ones, ASCII and not, must each come out whole.
    const QString qsLong(70000, QLatin1Char('x'));
    QTest::newRow("warned codes of every size in turn")
        << QStringList{QStringLiteral("abc"), qsLong, QStringLiteral("ab"), QStringLiteral("\u4e2dz"), QStringLiteral("a")}
        << false << QByteArray("abc,\r\n" + qsLong.toLatin1() + ",\r\nab,\r\n\xe4\xb8\xadz,\r\na,\r\n")
        << QStringList{QStringLiteral("1:") + qsLong, QStringLiteral("2:ab"), QStringLiteral("3:\u4e2dz"), QStringLiteral("4:a")};
}

void tst_RowRules::rowRules()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, refused);
    QFETCH(QByteArray, rows);
    QFETCH(QStringList, warnings);

    QBuffer output;
    QVERIFY(output.open(QIODevice::WriteOnly));
    KX_RowBuffer rowBuffer(&output);
    QStringList qslWarnings;
    KX_RowRules rules(rowBuffer, [&](qint64 iLine, QStringView code) {
        qslWarnings.append(QString::number(iLine) + QLatin1Char(':') + code.toString());
    });
    bool bGoOn = true;
    for (const QString &qsLine : qAsConst(lines)) {
        const QByteArray qbaLine = qsLine.toUtf8();
        const uchar *p = reinterpret_cast<const uchar *>(qbaLine.constData());
        bGoOn = rules.takeLine(qbaLine.constData(), qbaLine.constData() + qbaLine.size(),
                               !KX_Utf8::hasHighBytes(p, p + qbaLine.size()), QStringView());
        if (!bGoOn)
            break;
    }
    QCOMPARE(!bGoOn, refused);
    QCOMPARE(rules.refused(), refused);
    QCOMPARE(qslWarnings, warnings);
    QVERIFY(rowBuffer.flush());
    // A refused list puts nothing on its way to the sheet.
    QCOMPARE(output.data(), refused ? QByteArray() : sheet(rows));
}

void tst_RowRules::csvBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("none") << QByteArray("abcdefgh ijklmnop \xe4\xb8\xad");
    // In the eight-byte steps and in the rest behind them.
    QTest::newRow("comma in a step") << QByteArray("abc,efghijkl");
    QTest::newRow("quote in the rest") << QByteArray("abcdefgh\"");
    QTest::newRow("carriage return") << QByteArray("abcdefghijklmn\r");
    QTest::newRow("bytes near the specials") << QByteArray("+-./!#\x0c\x0e\xac\xa2\x8d");
}

// The eight-bytes-at-a-time scans that decide a code's quotes.
void tst_RowRules::csvBytes()
{
    QFETCH(QByteArray, bytes);

    const uchar *p = reinterpret_cast<const uchar *>(bytes.constData());
    const uchar *pEnd = p + bytes.size();
    QCOMPARE(KX_CsvBytes::hasQuoteBytes(p, pEnd), bytes.contains(',') || bytes.contains('"') || bytes.contains('\r'));
    QCOMPARE(KX_CsvBytes::hasCarriageReturn(p, pEnd), bytes.contains('\r'));
}

void tst_RowRules::rowRulesWarnLongCodesInPieces_data()
{
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<QByteArray>("prefix");

    // Each prefix moves every piece boundary by one byte or unit, so that
    // between them they fall at every place inside a sequence and a pair.
    for (const char *pszPrefix : {"", "p", "pq", "pqr"})
        QTest::addRow("UTF-8 bytes, %d before", int(strlen(pszPrefix))) << false << QByteArray(pszPrefix);
    for (const char *pszPrefix : {"", "p"})
        QTest::addRow("decoded text, %d before", int(strlen(pszPrefix))) << true << QByteArray(pszPrefix);
}

// Pieces that join to exactly the code, each one whole text on its own,
// whatever sequence or surrogate pair falls on a boundary.
void tst_RowRules::rowRulesWarnLongCodesInPieces()
{
    QFETCH(bool, decoded);
    QFETCH(QByteArray, prefix);

    // Just longer than a long code, made in place: at this size, copies and
    // regrowth were most of the suite's time.
    const char acRun[] = "a\xe4\xb8\xad\xf0\x9f\x98\x80\xef\xbb\xbf\xff";
    QByteArray qbaCode;
    qbaCode.reserve(int(KX_RowRules::iLongCode) + int(sizeof acRun));
    qbaCode += prefix;
    while (qbaCode.size() <= KX_RowRules::iLongCode)
        qbaCode.append(acRun, int(sizeof acRun) - 1);
    const QString qsCode = KX_Utf8::decodeLine(qbaCode.constData(), qbaCode.constData() + qbaCode.size());

    KX_RowBuffer rowBuffer(nullptr);
    QStringList qslWhole;
    // How much of the code the pieces so far have given back in order.
    int iJoined = 0;
    bool bJoinedInOrder = true;
    QList<int> parts;
    bool bPiecesWhole = true;
    KX_RowRules rules(rowBuffer, [&](qint64, QStringView whole) { qslWhole.append(whole.toString()); });
    rules.setLongWarningHandler([&](qint64 iLine, KX_RowRules::WarningPart part, const QString &qsPiece) {
        QCOMPARE(iLine, qint64(1));
        parts.append(int(part));
        if (part == KX_RowRules::WarningPart::Piece)
            bPiecesWhole = bPiecesWhole && !qsPiece.isEmpty() && !qsPiece.front().isLowSurrogate()
                && !qsPiece.back().isHighSurrogate();
        bJoinedInOrder = bJoinedInOrder && iJoined + qsPiece.size() <= qsCode.size()
            && QStringView(qsCode).mid(iJoined, qsPiece.size()) == qsPiece;
        iJoined += qsPiece.size();
    });
    const char acFirst[] = "ab";
    QVERIFY(rules.takeLine(acFirst, acFirst + 2, true, QStringView()));
    if (decoded) {
        const QByteArray qbaUtf8 = qsCode.toUtf8();
        QVERIFY(rules.takeLine(qbaUtf8.constData(), qbaUtf8.constData() + qbaUtf8.size(), false, qsCode));
    } else {
        QVERIFY(rules.takeLine(qbaCode.constData(), qbaCode.constData() + qbaCode.size(), false, QStringView()));
    }
    QCOMPARE(qslWhole, QStringList());
    QVERIFY(parts.size() > 3);
    QCOMPARE(parts.first(), int(KX_RowRules::WarningPart::Begin));
    QCOMPARE(parts.last(), int(KX_RowRules::WarningPart::End));
    QVERIFY(bPiecesWhole);
    QVERIFY(bJoinedInOrder);
    QCOMPARE(iJoined, qsCode.size());
}

QTEST_GUILESS_MAIN(tst_RowRules)
#include "tst_row_rules.moc"
