#ifndef KX_CONTENTHASH_H
#define KX_CONTENTHASH_H

#include <QtGlobal>

// A fast 64-bit digest of a stream of bytes, the same however the stream is
// cut into pieces. It tells whether a file still holds the bytes read from
// it earlier, where only accident, not an adversary, could make two
// contents alike.
class KX_ContentHash
{
public:
    void add(const char *pData, qint64 iSize);
    quint64 result() const;

private:
    static const int iBlockSize = 32;
    void addBlock(const uchar *pBlock);

    quint64 m_aiLanes[4] = {0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL, 0x165667B19E3779F9ULL, 0x27D4EB2F165667C5ULL};
    uchar m_acTail[iBlockSize] = {};
    int m_iTail = 0;
    quint64 m_iLength = 0;
};

#endif // KX_CONTENTHASH_H
