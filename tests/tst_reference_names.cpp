#include "KX_Platform.h"
#include "support/random_inputs.h"
#include "support/test_files.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTextCodec>
#include <QtTest>

#include <iterator>

// Unix names are bytes: whatever bytes a name holds, the name codec must
// give them back unchanged, under every locale. Seeded random names.
class tst_ReferenceNames : public QObject
{
    Q_OBJECT

private slots:
    void namesKeepTheirBytes_data();
    void namesKeepTheirBytes();
};

namespace {

// Pieces of names: characters of UTF-8 and GBK of every length, beyond the
// BMP among them, and bytes that neither can decode.
const char *const apszPieces[] = {
    "a",  ".",  "-",  " ",  "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x93\x8b", "\xf0\xa0\x82\xa4", "\xf4\x8f\xbf\xbf",
    "\xd6\xd0", "\xc7\xe5\xb5\xa5", "\x81\x30\x81\x30", "\x80", "\xff", "\xc0", "\xed\xa0\x80", "\xee\x80\x80",
};

QByteArray randomName(QRandomGenerator &random)
{
    QByteArray qbaName;
    for (int i = random.bounded(1, 8); i > 0; --i) {
        if (random.bounded(0, 3) == 0) {
            // Any byte a name may hold: not NUL, not '/'.
            const char c = char(random.bounded(1, 256));
            qbaName += c == '/' ? 'b' : c;
        } else {
            qbaName += apszPieces[random.bounded(0, int(std::size(apszPieces)))];
        }
    }
    return qbaName;
}

} // namespace

void tst_ReferenceNames::namesKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("localeCodec");

    QTest::newRow("UTF-8 locale") << QByteArray("UTF-8");
    QTest::newRow("GBK locale") << QByteArray("GBK");
}

void tst_ReferenceNames::namesKeepTheirBytes()
{
    QFETCH(QByteArray, localeCodec);

    // The C library's codeset only picks Qt's codec, which the name codec
    // then wraps: setting Qt's codec gives the same codec as a GBK locale,
    // without making one with localedef.
    const LocaleCodecGuard codec(localeCodec);
    QVERIFY(codec.isValid());
    KX_Platform::adoptSystemLocaleCodec();
    QCOMPARE(KX_Platform::systemTextCodec()->name(), localeCodec);

    QRandomGenerator random(qHash(localeCodec));
    const RandomComparison comparison = compareOnRandomInputs(
        randomInputCount(5000), [&] { return randomName(random); },
        [](const QByteArray &qbaName) {
            const QString qsName = QFile::decodeName(qbaName);
            const QByteArray qbaBack = QFile::encodeName(qsName);
            if (qbaBack == qbaName)
                return QString();
            QStringList qslUnits;
            for (const QChar c : qsName)
                qslUnits.append(QString::number(c.unicode(), 16).toUpper());
            return QStringLiteral("decoded as %1, encoded back as %2")
                .arg(qslUnits.join(QLatin1Char(' ')), QString::fromLatin1(qbaBack.toHex(' ')));
        });
    qInfo("%d names compared, %d differ", comparison.iCompared, comparison.iDiffering);
    QVERIFY2(comparison.iDiffering == 0, qPrintable(comparison.failure()));
}

QTEST_GUILESS_MAIN(tst_ReferenceNames)
#include "tst_reference_names.moc"
