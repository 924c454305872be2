#include "KX_STRING.h"
#include "KX_Utf8.h"
#include "support/random_inputs.h"
#include "support/reference_decoder.h"

#include <QRandomGenerator>
#include <QtTest>

#include <iterator>

// The product's UTF-8 validators against one written from the Unicode table
// of well-formed byte sequences, on seeded random bytes.
class tst_ReferenceUtf8 : public QObject
{
    Q_OBJECT

private slots:
    void referenceValidator_data();
    void referenceValidator();
    void validatorsMatchTheReference_data();
    void validatorsMatchTheReference();
};

namespace {

// Bytes that make up well-formed sequences and every way of breaking one:
// each lead byte, the bounds of each following byte, ASCII.
const uchar acInteresting[] = {0x00, 0x0A, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                               0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFE, 0xFF};

QByteArray randomBytes(QRandomGenerator &random)
{
    QByteArray qbaBytes;
    for (int i = random.bounded(0, 24); i > 0; --i) {
        switch (random.bounded(0, 4)) {
        case 0: { // a well-formed sequence of any length
            const uint cp = uint(random.bounded(0, 0x10F800));
            const uint iScalar = cp >= 0xD800 ? cp + 0x800 : cp;
            qbaBytes += QString::fromUcs4(&iScalar, 1).toUtf8();
            break;
        }
        case 1:
            qbaBytes += char(random.bounded(0, 256));
            break;
        default:
            qbaBytes += char(acInteresting[random.bounded(0, int(std::size(acInteresting)))]);
        }
    }
    return qbaBytes;
}

bool isNonCharacter(uint cp)
{
    return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

// What the product's validators must answer, and what they do.
QString validatorsDiffer(const QByteArray &qbaBytes, QRandomGenerator &random)
{
    const bool bUtf8 = referenceIsUtf8(qbaBytes.constData(), qbaBytes.size());
    bool bNonCharacter = false;
    if (bUtf8) {
        ReferenceText text;
        if (!referenceDecode(qbaBytes, "UTF-8", text))
            return QStringLiteral("no UTF-8 reference on this system");
        bNonCharacter = std::any_of(text.begin(), text.end(), [](const ReferenceUnit &unit) {
            return unit.iBadBytes == 0 && isNonCharacter(unit.cp);
        });
    }

    // Fed in random pieces, so that sequences are split at every place.
    KX_Utf8::Validator validator;
    bool bFed = true;
    for (int iAt = 0; iAt < qbaBytes.size();) {
        const int iPiece = qMin(random.bounded(1, 6), qbaBytes.size() - iAt);
        bFed = validator.feed(qbaBytes.constData() + iAt, iPiece) && bFed;
        iAt += iPiece;
    }
    const bool bPieces = bFed && validator.finish();
    const bool bWhole = KX_Utf8::isValid(qbaBytes.constData(), qbaBytes.size());
    const uchar *p = reinterpret_cast<const uchar *>(qbaBytes.constData());
    const bool bClean = KX_Utf8::isExact(p, p + qbaBytes.size());
    if (bPieces == bUtf8 && bWhole == bUtf8 && bClean == (bUtf8 && !bNonCharacter))
        return QString();
    return QStringLiteral("Validator in pieces %1, isValid %2, isExact %3; expected %4, %4, %5")
        .arg(bPieces)
        .arg(bWhole)
        .arg(bClean)
        .arg(bUtf8)
        .arg(bUtf8 && !bNonCharacter);
}

} // namespace

void tst_ReferenceUtf8::referenceValidator_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");

    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("each length at its bounds")
        << QByteArray("\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf") << true;
    QTest::newRow("noncharacters are well-formed") << QByteArray("\xef\xbf\xbf\xef\xb7\x90") << true;
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x9f\xbf") << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("cut short at the end") << QByteArray("a\xf0\x9f\x98") << false;
    QTest::newRow("lead byte C1") << QByteArray("\xc1\xbf") << false;
}

void tst_ReferenceUtf8::referenceValidator()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);

    QCOMPARE(referenceIsUtf8(bytes.constData(), bytes.size()), valid);
}

void tst_ReferenceUtf8::validatorsMatchTheReference_data()
{
    QTest::addColumn<uint>("seed");

    QTest::newRow("seed 1") << 1u;
    QTest::newRow("seed 2") << 2u;
}

void tst_ReferenceUtf8::validatorsMatchTheReference()
{
    QFETCH(uint, seed);

    QRandomGenerator random(seed);
    // The pieces are cut by a generator of their own, so that shortening an
    // input does not change how the rest of it is cut.
    const RandomComparison comparison = compareOnRandomInputs(
        randomInputCount(20000), [&] { return randomBytes(random); },
        [](const QByteArray &qbaBytes) {
            QRandomGenerator pieces(qbaBytes.size());
            return validatorsDiffer(qbaBytes, pieces);
        });
    qInfo("%d byte strings compared, %d differ", comparison.iCompared, comparison.iDiffering);
    QVERIFY2(comparison.iDiffering == 0, qPrintable(comparison.failure()));
}

QTEST_GUILESS_MAIN(tst_ReferenceUtf8)
#include "tst_reference_utf8.moc"
