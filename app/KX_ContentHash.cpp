#include "KX_ContentHash.h"

#include <cstring>

namespace {

const quint64 aiPrimes[4] = {0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL, 0x165667B19E3779F9ULL,
                             0x27D4EB2F165667C5ULL};

quint64 finalMix(quint64 iValue)
{
    iValue ^= iValue >> 33;
    iValue *= 0xFF51AFD7ED558CCDULL;
    iValue ^= iValue >> 33;
    iValue *= 0xC4CEB9FE1A85EC53ULL;
    return iValue ^ (iValue >> 33);
}

inline quint64 mixed(quint64 iLane, quint64 iWord, quint64 iPrime)
{
    iLane = (iLane ^ iWord) * iPrime;
    return iLane ^ (iLane >> 29);
}

} // namespace

// Four independent lanes keep the multiplier busy: the digest costs a few
// percent of reading a list from the page cache.
void KX_ContentHash::addBlock(const uchar *pBlock)
{
    for (size_t i = 0; i < 4; ++i) {
        quint64 iWord;
        memcpy(&iWord, pBlock + sizeof iWord * i, sizeof iWord);
        m_aiLanes[i] = mixed(m_aiLanes[i], iWord, aiPrimes[i]);
    }
}

void KX_ContentHash::add(const char *pData, qint64 iSize)
{
    if (iSize <= 0)
        return;
    const uchar *p = reinterpret_cast<const uchar *>(pData);
    m_iLength += quint64(iSize);
    if (m_iTail > 0) {
        const int iTaken = int(qMin<qint64>(iBlockSize - m_iTail, iSize));
        memcpy(m_acTail + m_iTail, p, size_t(iTaken));
        m_iTail += iTaken;
        p += iTaken;
        iSize -= iTaken;
        if (m_iTail < iBlockSize)
            return;
        addBlock(m_acTail);
        m_iTail = 0;
    }
    // The lanes in registers: this loop sees every byte of a list.
    quint64 iLane0 = m_aiLanes[0];
    quint64 iLane1 = m_aiLanes[1];
    quint64 iLane2 = m_aiLanes[2];
    quint64 iLane3 = m_aiLanes[3];
    for (; iSize >= iBlockSize; p += iBlockSize, iSize -= iBlockSize) {
        quint64 aiWords[4];
        memcpy(aiWords, p, sizeof aiWords);
        iLane0 = mixed(iLane0, aiWords[0], aiPrimes[0]);
        iLane1 = mixed(iLane1, aiWords[1], aiPrimes[1]);
        iLane2 = mixed(iLane2, aiWords[2], aiPrimes[2]);
        iLane3 = mixed(iLane3, aiWords[3], aiPrimes[3]);
    }
    m_aiLanes[0] = iLane0;
    m_aiLanes[1] = iLane1;
    m_aiLanes[2] = iLane2;
    m_aiLanes[3] = iLane3;
    memcpy(m_acTail, p, size_t(iSize));
    m_iTail = int(iSize);
}

quint64 KX_ContentHash::result() const
{
    quint64 iResult = finalMix(m_iLength);
    for (int i = 0; i < m_iTail; ++i)
        iResult = (iResult ^ m_acTail[i]) * 0x100000001B3ULL;
    for (int i = 0; i < 4; ++i)
        iResult = finalMix(iResult ^ (m_aiLanes[i] + quint64(i)));
    return iResult;
}
