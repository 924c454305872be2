/*
 * Builds the sweep's cases for a UTF-8 and a GBK locale, hands each to compareWithOracle() with
 * the disk as target, and gathers the differences into one message at the end. Cases share one
 * folder within a row and run one after another.
 */
#include "support/sheet_oracle.h"
#include "support/sweep_cases.h"
#include "support/test_files.h"

#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

// The chunked converter against the reference decoder once more, its sheets
// going through the durable writer to disk as the program's do.
class tst_SheetConverterDisk : public QObject
{
    Q_OBJECT

private slots:
    void matchesTheReference_data();
    void matchesTheReference();
};

void tst_SheetConverterDisk::matchesTheReference_data()
{
    QTest::addColumn<QByteArray>("localeCodec");

    for (const char *pszCodec : {"UTF-8", "GBK"})
        QTest::newRow(pszCodec) << QByteArray(pszCodec);
}

void tst_SheetConverterDisk::matchesTheReference()
{
    // The codec is set before the cases are made, because they are derived from it.
    QFETCH(QByteArray, localeCodec);

    const LocaleCodecGuard codec(localeCodec);
    QVERIFY(codec.isValid());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<QByteArray> qbalCases = sweepCases(QTextCodec::codecForLocale(), 40);
    QStringList qslDifferences;
    for (const QByteArray &qbaCase : qbalCases) {
        // A case that differs at chunk size 3 is not tried at 0, so it is reported once.
        for (int iChunkSize : {3, 0}) {
            const QString qsDifference = compareWithOracle(qbaCase, dir.path(), iChunkSize, SheetTarget::Disk);
            if (!qsDifference.isEmpty()) {
                qslDifferences.append(qsDifference);
                break;
            }
        }
    }
    QVERIFY2(qslDifferences.isEmpty(), qPrintable(sweepFailure(qslDifferences, qbalCases.size())));
}

QTEST_GUILESS_MAIN(tst_SheetConverterDisk)
#include "tst_sheet_converter_disk.moc"
