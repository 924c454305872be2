#ifndef KX_ROWBUFFER_H
#define KX_ROWBUFFER_H

#include "KX_Format.h"

#include <QString>

#include <memory>

class QIODevice;

// Gathers a sheet's rows and writes them to a device in large pieces. Without
// a device, or once a write has failed, rows are taken and dropped, so that
// the caller can finish its pass over the list without checking each one.
class KX_RowBuffer
{
public:
    explicit KX_RowBuffer(QIODevice *pDevice, int iCapacity = KX_Format::iChunkSize);
    KX_RowBuffer(const KX_RowBuffer &) = delete;
    KX_RowBuffer &operator=(const KX_RowBuffer &) = delete;

    void append(const char *pData, qint64 iSize);
    // Room for iSize bytes, or null when they do not fit at all; advance()
    // then takes what was put there.
    char *reserve(qint64 iSize);
    void advance(int iSize) { m_iUsed += iSize; }

    // Writes what is gathered. False once any write has failed.
    bool flush();
    bool failed() const { return m_bFailed; }
    // The device's own text for the failed write.
    QString errorString() const { return m_qsError; }

private:
    void writeOut(const char *pData, qint64 iSize);

    QIODevice *m_pDevice;
    std::unique_ptr<char[]> m_pBuffer;
    int m_iCapacity;
    int m_iUsed = 0;
    bool m_bFailed = false;
    QString m_qsError;
};

inline char *KX_RowBuffer::reserve(qint64 iSize)
{
    if (m_iUsed + iSize <= m_iCapacity)
        return m_pBuffer.get() + m_iUsed;
    flush();
    return iSize <= m_iCapacity ? m_pBuffer.get() : nullptr;
}

#endif // KX_ROWBUFFER_H
