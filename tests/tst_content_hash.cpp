#include "KX_ContentHash.h"

#include <QtTest>

// The digest by which a list's reader tells whether the list still holds
// the bytes it read.
class tst_ContentHash : public QObject
{
    Q_OBJECT

private slots:
    void contentHashSeesEveryByte();
};

// The digest must tell apart what the comparison of a list's bytes should,
// however the bytes are cut.
void tst_ContentHash::contentHashSeesEveryByte()
{
    QByteArray qbaBytes;
    for (int i = 0; i < 1000; ++i)
        qbaBytes += char('0' + i % 10);
    const auto digest = [](const QByteArray &qbaData, int iPiece) {
        KX_ContentHash hash;
        for (int i = 0; i < qbaData.size(); i += iPiece)
            hash.add(qbaData.constData() + i, qMin(iPiece, qbaData.size() - i));
        return hash.result();
    };
    const quint64 iWhole = digest(qbaBytes, qbaBytes.size());
    for (const int iPiece : {1, 3, 31, 32, 33, 64, 999})
        QCOMPARE(digest(qbaBytes, iPiece), iWhole);
    // A byte changed anywhere: in a block, in the tail that fills no block.
    for (int i = 0; i < qbaBytes.size(); ++i) {
        QByteArray qbaOther = qbaBytes;
        qbaOther[i] = 'x';
        QVERIFY2(digest(qbaOther, 7) != iWhole, qPrintable(QString::number(i)));
    }
    // Blocks swapped, lines swapped, a NUL appended.
    QByteArray qbaSwapped = qbaBytes.mid(32, 32) + qbaBytes.left(32) + qbaBytes.mid(64);
    qbaSwapped[0] = 'a';
    QByteArray qbaOriginal = qbaBytes;
    qbaOriginal[32] = 'a';
    QVERIFY(digest(qbaSwapped, 5) != digest(qbaOriginal, 5));
    QVERIFY(digest("AAAA\nBBBB\n", 3) != digest("BBBB\nAAAA\n", 3));
    QVERIFY(digest(qbaBytes + '\0', 32) != iWhole);
}

QTEST_GUILESS_MAIN(tst_ContentHash)
#include "tst_content_hash.moc"
