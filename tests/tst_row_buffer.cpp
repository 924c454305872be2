/*
 * Checks how KX_RowBuffer passes bytes on to a QIODevice, with an in-memory device of limited room
 * standing in for a disk. The device keeps the bytes it accepted and counts the write calls, so
 * once flush() has run a test can compare both the content and the number of writes. Mixed piece
 * sizes, a device that runs full and a null device are covered.
 */
#include "KX_RowBuffer.h"

#include <QBuffer>
#include <QtTest>

namespace {

// A device that takes a set number of bytes and then fails, as a full disk
// does: the first write past the limit is cut short, the next one fails.
class FillingDevice : public QIODevice
{
public:
    explicit FillingDevice(qint64 iRoom)
        : m_iRoom(iRoom)
    {
        open(QIODevice::WriteOnly);
    }
    QByteArray qbaData;
    // Counts refused calls too, so an unchanged count shows that the device was not called at all.
    int iWrites = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *pData, qint64 iSize) override
    {
        ++iWrites;
        // With room for 6000 and 4000 stored, an offer of 4000 takes 2000; the next one finds no
        // room and gets -1.
        const qint64 iTaken = qMin(iSize, m_iRoom - qbaData.size());
        if (iTaken <= 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        qbaData.append(pData, int(iTaken));
        return iTaken;
    }

private:
    qint64 m_iRoom;
};

} // namespace

class tst_RowBuffer : public QObject
{
    Q_OBJECT

private slots:
    void buffersAndWritesThrough_data();
    void buffersAndWritesThrough();
    void failedWriteDropsTheRest();
    void withoutDeviceRowsAreDropped();
};

void tst_RowBuffer::buffersAndWritesThrough_data()
{
    QTest::addColumn<QList<int>>("pieces");
    QTest::addColumn<int>("writes");

    // 1000 and 3000 fit into 4096 bytes together, so seven pieces need only five writes.
    QTest::newRow("small pieces fill the buffer many times") << QList<int>{1000, 3000, 5000, 7, 4096, 4095, 1} << 5;
    QTest::newRow("pieces larger than the buffer go straight through") << QList<int>{10, 100000, 3, 8192, 4097} << 5;
}

void tst_RowBuffer::buffersAndWritesThrough()
{
    QFETCH(QList<int>, pieces);
    QFETCH(int, writes);

    FillingDevice device(1 << 30);
    KX_RowBuffer rowBuffer(&device, 4096);
    QByteArray qbaExpected;
    char cNext = 'a';
    for (const int iSize : qAsConst(pieces)) {
        // Each piece repeats its own letter, so that lost or swapped pieces show in the final
        // comparison.
        const QByteArray qbaPiece(iSize, cNext);
        cNext = cNext == 'z' ? 'a' : char(cNext + 1);
        // reserve() is the rows' way in, append() everyone else's.
        if (char *pSpace = (iSize % 2) ? rowBuffer.reserve(iSize) : nullptr) {
            // Only odd sizes get here, and only if reserve() gave space; a null sends the piece
            // through append().
            memcpy(pSpace, qbaPiece.constData(), size_t(iSize));
            rowBuffer.advance(iSize);
        } else {
            rowBuffer.append(qbaPiece.constData(), iSize);
        }
        qbaExpected += qbaPiece;
    }
    QVERIFY(rowBuffer.flush());
    QCOMPARE(device.qbaData, qbaExpected);
    // Large pieces, not a write per row.
    QCOMPARE(device.iWrites, writes);
}

void tst_RowBuffer::failedWriteDropsTheRest()
{
    FillingDevice device(6000);
    KX_RowBuffer rowBuffer(&device, 4096);
    for (int i = 0; i < 10; ++i)
        rowBuffer.append(QByteArray(1000, 'x').constData(), 1000);
    // 10000 bytes went in against room for 6000, so the failure must show by now.
    QVERIFY(!rowBuffer.flush());
    QVERIFY(rowBuffer.failed());
    QCOMPARE(rowBuffer.errorString(), QStringLiteral("No space left on device"));
    // Nothing is offered to a device that has failed.
    const int iWrites = device.iWrites;
    rowBuffer.append(QByteArray(10000, 'y').constData(), 10000);
    QVERIFY(!rowBuffer.flush());
    QCOMPARE(device.iWrites, iWrites);
    QCOMPARE(device.qbaData, QByteArray(6000, 'x'));
}

void tst_RowBuffer::withoutDeviceRowsAreDropped()
{
    KX_RowBuffer rowBuffer(nullptr, 4096);
    rowBuffer.append(QByteArray(10000, 'x').constData(), 10000);
    // Without a device, dropping the rows counts as success.
    QVERIFY(rowBuffer.flush());
    QVERIFY(!rowBuffer.failed());
}

QTEST_GUILESS_MAIN(tst_RowBuffer)
#include "tst_row_buffer.moc"
