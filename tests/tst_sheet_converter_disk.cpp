#include "support/sheet_oracle.h"
#include "support/sweep_cases.h"
#include "support/test_files.h"

#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

// The chunked converter against the whole-file conversion once more, its
// sheets going through the durable writer to disk as the program's do.
class tst_SheetConverterDisk : public QObject
{
    Q_OBJECT

private slots:
    void matchesWholeFileConversion_data();
    void matchesWholeFileConversion();
};

void tst_SheetConverterDisk::matchesWholeFileConversion_data()
{
    QTest::addColumn<QByteArray>("localeCodec");
    QTest::addColumn<int>("chunkSize");

    for (const char *pszCodec : {"UTF-8", "GBK"}) {
        for (int iChunkSize : {3, 0}) {
            const QByteArray qbaName = QByteArray(pszCodec) + ", chunk " + (iChunkSize ? QByteArray::number(iChunkSize) : "default");
            QTest::newRow(qbaName.constData()) << QByteArray(pszCodec) << iChunkSize;
        }
    }
}

void tst_SheetConverterDisk::matchesWholeFileConversion()
{
    QFETCH(QByteArray, localeCodec);
    QFETCH(int, chunkSize);

    const LocaleCodecGuard codec(localeCodec);
    QVERIFY(codec.isValid());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<QByteArray> qbalCases = sweepCases(QTextCodec::codecForLocale(), 40);
    QStringList qslDifferences;
    for (const QByteArray &qbaCase : qbalCases) {
        const QString qsDifference = compareWithOracle(qbaCase, dir.path(), chunkSize, SheetTarget::Disk);
        if (!qsDifference.isEmpty())
            qslDifferences.append(qsDifference);
    }
    QVERIFY2(qslDifferences.isEmpty(), qPrintable(sweepFailure(qslDifferences, qbalCases.size())));
}

QTEST_GUILESS_MAIN(tst_SheetConverterDisk)
#include "tst_sheet_converter_disk.moc"
