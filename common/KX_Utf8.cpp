#include "KX_Utf8.h"

#include "KX_Encoding.h"

#include <QByteArray>
#include <QtEndian>

#include <climits>

namespace KX_Utf8 {

namespace {

// The length of the UTF-8 sequence that starts with cLead, or 0 where no
// sequence can start.
int sequenceLength(uchar cLead)
{
    if (cLead < 0x80)
        return 1;
    // 0xC0 and 0xC1 only start overlong forms; from 0xF5 on, beyond U+10FFFF.
    if (cLead < 0xC2 || cLead > 0xF4)
        return 0;
    return cLead < 0xE0 ? 2 : cLead < 0xF0 ? 3 : 4;
}

// Whether the iSize bytes at p (at most a whole sequence) can begin a
// well-formed sequence: no overlong form, no surrogate, nothing past
// U+10FFFF.
bool isSequenceStart(const uchar *p, int iSize)
{
    uchar cLow = 0x80;
    uchar cHigh = 0xBF;
    switch (p[0]) {
    case 0xE0: cLow = 0xA0; break;
    case 0xED: cHigh = 0x9F; break;
    case 0xF0: cLow = 0x90; break;
    case 0xF4: cHigh = 0x8F; break;
    default: break;
    }
    if (iSize > 1 && (p[1] < cLow || p[1] > cHigh))
        return false;
    for (int i = 2; i < iSize; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return false;
    }
    return true;
}

} // namespace

bool Validator::feed(const char *pData, qint64 iSize)
{
    const uchar *p = reinterpret_cast<const uchar *>(pData);
    const uchar *const pEnd = p + iSize;
    // First the sequence that the last piece left open.
    while (m_bValid && m_iPending > 0 && p < pEnd) {
        m_acPending[m_iPending++] = *p++;
        const int iLength = sequenceLength(m_acPending[0]);
        m_bValid = isSequenceStart(m_acPending, m_iPending);
        if (m_iPending == iLength)
            m_iPending = 0;
    }
    while (m_bValid && p < pEnd) {
        // Runs of ASCII, eight bytes at a time.
        quint64 iWord;
        while (pEnd - p >= 8 && (memcpy(&iWord, p, sizeof iWord), (iWord & 0x8080808080808080ULL) == 0))
            p += 8;
        if (p == pEnd)
            break;
        const int iLength = sequenceLength(*p);
        if (iLength == 0)
            return m_bValid = false;
        const int iAvailable = int(qMin<qint64>(iLength, pEnd - p));
        if (!isSequenceStart(p, iAvailable))
            return m_bValid = false;
        if (iAvailable < iLength) {
            memcpy(m_acPending, p, size_t(iAvailable));
            m_iPending = iAvailable;
        }
        p += iAvailable;
    }
    return m_bValid;
}

bool isValid(const char *pData, qint64 iSize)
{
    Validator validator;
    return validator.feed(pData, iSize) && validator.finish();
}

QString decodeLine(const char *pBegin, const char *pEnd)
{
    const int iSize = int(qMin<qint64>(pEnd - pBegin, INT_MAX - 1));
    if (iSize < 3 || memcmp(pBegin, KX_Encoding::acUtf8Mark, KX_Encoding::iUtf8MarkSize) != 0)
        return QString::fromUtf8(pBegin, iSize);
    // Explicit sizes: the QByteArray overloads stop at the first NUL byte.
    QByteArray qbaLine;
    qbaLine.reserve(iSize + 1);
    qbaLine.append('\n').append(pBegin, iSize);
    QString qsLine = QString::fromUtf8(qbaLine.constData(), qbaLine.size());
    qsLine.remove(0, 1);
    return qsLine;
}

void decodeLine(const char *pBegin, const char *pEnd, QString &qsOut)
{
    const uchar *p = reinterpret_cast<const uchar *>(pBegin);
    const uchar *pStop = reinterpret_cast<const uchar *>(pEnd);
    if (pStop - p > INT_MAX - 1 || hasHighBytes(p, pStop)) {
        qsOut = decodeLine(pBegin, pEnd);
        return;
    }
    if (qsOut.size() != pStop - p)
        qsOut.resize(int(pStop - p));
    ushort *pOut = reinterpret_cast<ushort *>(qsOut.data());
    while (p < pStop)
        *pOut++ = *p++;
}

// A message may be one of millions of warnings, mostly short runs of ASCII
// between Chinese characters: each kind is taken in a loop of its own.
int encode(const QString &qsText, QByteArray &qbaOut)
{
    const int iSize = qsText.size();
    // One byte more than the longest encoding: a three-byte sequence is
    // stored as four bytes, the last overwritten by what follows.
    if (qbaOut.size() < iSize * 3 + 1)
        qbaOut.resize(iSize * 3 + 1);
    const ushort *p = reinterpret_cast<const ushort *>(qsText.constData());
    const ushort *const pEnd = p + iSize;
    uchar *const pStart = reinterpret_cast<uchar *>(qbaOut.data());
    uchar *pOut = pStart;
    while (p < pEnd) {
        ushort c = *p;
        if (c < 0x80) {
            quint64 iFour;
            while (pEnd - p >= 4 && (memcpy(&iFour, p, sizeof iFour), (iFour & 0xFF80FF80FF80FF80ULL) == 0)) {
                pOut[0] = uchar(p[0]);
                pOut[1] = uchar(p[1]);
                pOut[2] = uchar(p[2]);
                pOut[3] = uchar(p[3]);
                pOut += 4;
                p += 4;
            }
            while (p < pEnd && (c = *p) < 0x80) {
                *pOut++ = uchar(c);
                ++p;
            }
            continue;
        }
        if (c >= 0x800 && !QChar::isSurrogate(c)) {
            do {
                const quint32 iSequence = 0x8080E0u | quint32(c >> 12) | quint32((c >> 6) & 0x3F) << 8
                    | quint32(c & 0x3F) << 16;
                qToUnaligned(qToLittleEndian(iSequence), pOut);
                pOut += 3;
                ++p;
            } while (p < pEnd && (c = *p) >= 0x800 && !QChar::isSurrogate(c));
            continue;
        }
        ++p;
        if (c < 0x800) {
            *pOut++ = uchar(0xC0 | (c >> 6));
            *pOut++ = uchar(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && p < pEnd && QChar::isLowSurrogate(*p)) {
            const uint cp = QChar::surrogateToUcs4(c, *p++);
            *pOut++ = uchar(0xF0 | (cp >> 18));
            *pOut++ = uchar(0x80 | ((cp >> 12) & 0x3F));
            *pOut++ = uchar(0x80 | ((cp >> 6) & 0x3F));
            *pOut++ = uchar(0x80 | (cp & 0x3F));
        } else {
            // What Qt writes for half a surrogate pair.
            *pOut++ = '?';
        }
    }
    return int(pOut - pStart);
}

} // namespace KX_Utf8
