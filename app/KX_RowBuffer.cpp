/*
 * Small pieces collect in one fixed block, written out when the next piece would not fit; a piece
 * larger than the block goes straight to the device.
 */
#include "KX_RowBuffer.h"

#include <QIODevice>

#include <cstring>

KX_RowBuffer::KX_RowBuffer(QIODevice *pDevice, int iCapacity)
    : m_pDevice(pDevice)
    , m_pBuffer(new char[size_t(qMax(iCapacity, 4096))])
    , m_iCapacity(qMax(iCapacity, 4096))
{
}

void KX_RowBuffer::append(const char *pData, qint64 iSize)
{
    if (char *pSpace = reserve(iSize)) {
        memcpy(pSpace, pData, size_t(iSize));
        m_iUsed += int(iSize);
        return;
    }
    // reserve() has already flushed the earlier rows, so this direct write keeps their order.
    writeOut(pData, iSize);
}

bool KX_RowBuffer::flush()
{
    if (m_iUsed > 0)
        writeOut(m_pBuffer.get(), m_iUsed);
    // Reset even after a failure, since reserve() then hands out the block from its start.
    m_iUsed = 0;
    return !m_bFailed;
}

void KX_RowBuffer::writeOut(const char *pData, qint64 iSize)
{
    if (m_bFailed || !m_pDevice)
        return;
    // A write cut short by a full disk reports no error; the next one names
    // the cause.
    for (qint64 iDone = 0; iDone < iSize;) {
        const qint64 iWritten = m_pDevice->write(pData + iDone, iSize - iDone);
        // Zero counts as failure too, or the loop might never end.
        if (iWritten <= 0) {
            m_bFailed = true;
            m_qsError = m_pDevice->errorString();
            return;
        }
        iDone += iWritten;
    }
}
