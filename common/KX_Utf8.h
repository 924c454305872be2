#ifndef KX_UTF8_H
#define KX_UTF8_H

// UTF-8, asked about once each: whether bytes are UTF-8 at all, whether Qt's
// decoder gives back exactly their code points, what they are when decoded
// and trimmed, and what text becomes as UTF-8.
//
// Two rules answer "is it UTF-8", and they differ only in noncharacters
// (U+FDD0..U+FDEF and the last two code points of each plane):
// - valid: well-formed as Unicode defines it (no overlong form, no encoded
//   surrogate, nothing past U+10FFFF, no sequence cut short). Noncharacters
//   are valid; this decides whether a list without a byte-order mark is UTF-8.
// - exact: valid, and no noncharacter. Such bytes are their own UTF-8 as the
//   sheet writes it and can be handled as bytes; everything else, the
//   noncharacters included, goes through Qt's decoder, which settles what it
//   becomes, so that the fast road and Qt's never disagree.

#include <QChar>
#include <QString>
#include <QtGlobal>

#include <cstring>

namespace KX_Utf8 {

inline quint64 load64(const uchar *p)
{
    quint64 v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Whether any byte has its high bit set: the text is not plain ASCII.
inline bool hasHighBytes(const uchar *p, const uchar *pEnd)
{
    quint64 iAll = 0;
    // Whole runs of lines come here: 32 bytes per step, then 8.
    for (; pEnd - p >= 32; p += 32)
        iAll |= load64(p) | load64(p + 8) | load64(p + 16) | load64(p + 24);
    for (; pEnd - p >= 8; p += 8)
        iAll |= load64(p);
    uchar cRest = 0;
    for (; p < pEnd; ++p)
        cRest |= *p;
    return ((iAll & 0x8080808080808080ULL) | (cRest & 0x80)) != 0;
}

// Checks validity in pieces, a sequence possibly split between two of them.
class Validator
{
public:
    // False from the first byte on that UTF-8 cannot hold.
    bool feed(const char *pData, qint64 iSize);
    // Whether every byte so far was valid, with no sequence left open.
    bool finish() const { return m_bValid && m_iPending == 0; }

private:
    unsigned char m_acPending[4] = {};
    int m_iPending = 0;
    bool m_bValid = true;
};

bool isValid(const char *pData, qint64 iSize);

// The length of the well-formed sequence at p and its code point, or 0
// where the bytes there are not (The Unicode Standard, table 3-7). As Qt's
// decoder, it takes noncharacters.
inline int decodeWellFormed(const uchar *p, const uchar *pEnd, uint &cp)
{
    const uchar b = *p;
    int iLength;
    uint iMinimum;
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    // 0xC0 and 0xC1 only start overlong forms; from 0xF5 on, beyond U+10FFFF.
    if (b < 0xC2 || b >= 0xF5)
        return 0;
    if (b < 0xE0) {
        iLength = 2;
        iMinimum = 0x80;
        cp = b & 0x1F;
    } else if (b < 0xF0) {
        iLength = 3;
        iMinimum = 0x800;
        cp = b & 0x0F;
    } else {
        iLength = 4;
        iMinimum = 0x10000;
        cp = b & 0x07;
    }
    if (pEnd - p < iLength)
        return 0;
    for (int i = 1; i < iLength; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < iMinimum || QChar::isSurrogate(cp) || cp > QChar::LastValidCodePoint)
        return 0;
    return iLength;
}

// The length of the exact sequence at p and its code point, or 0 where the
// bytes there are not exact: well-formed, and no noncharacter.
inline int decodeSequence(const uchar *p, const uchar *pEnd, uint &cp)
{
    const int iLength = decodeWellFormed(p, pEnd, cp);
    return iLength > 0 && !QChar::isNonCharacter(cp) ? iLength : 0;
}

// Whether the bytes are exact.
inline bool isExact(const uchar *p, const uchar *pEnd)
{
    uint cp;
    while (p < pEnd) {
        const int iLength = decodeSequence(p, pEnd, cp);
        if (iLength == 0)
            return false;
        p += iLength;
    }
    return true;
}

inline bool isAsciiSpace(uchar c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// The start of the last sequence before pEnd in valid UTF-8.
inline const uchar *lastSequence(const uchar *pBegin, const uchar *pEnd)
{
    const uchar *p = pEnd - 1;
    while (p > pBegin && (*p & 0xC0) == 0x80)
        --p;
    return p;
}

// Narrows [p, pEnd) of valid UTF-8 to what QString::trimmed() keeps: white
// space is every code point QChar::isSpace() accepts.
inline void trim(const uchar *&p, const uchar *&pEnd, bool bAscii)
{
    while (p < pEnd && isAsciiSpace(*p))
        ++p;
    while (pEnd > p && isAsciiSpace(pEnd[-1]))
        --pEnd;
    if (bAscii)
        return;
    uint cp;
    int iStep;
    while (p < pEnd && (iStep = decodeSequence(p, pEnd, cp)) > 0 && QChar::isSpace(cp))
        p += iStep;
    while (pEnd > p) {
        const uchar *pLast = lastSequence(p, pEnd);
        if (decodeSequence(pLast, pEnd, cp) == 0 || !QChar::isSpace(cp))
            break;
        pEnd = pLast;
    }
}

// The length in UTF-16 units of valid UTF-8: one per sequence, two for the
// four-byte sequences beyond the BMP.
inline qint64 utf16Length(const uchar *p, const uchar *pEnd)
{
    qint64 iLength = 0;
    for (; p < pEnd; ++p)
        iLength += ((*p & 0xC0) != 0x80) + (*p >= 0xF0);
    return iLength;
}

// Decodes a line taken from the middle of UTF-8 text exactly as decoding the
// whole text would have: Qt drops a byte-order mark at the very start of what
// it decodes, which is right for the text's start but not for a line's.
QString decodeLine(const char *pBegin, const char *pEnd);
// The same into qsOut, whose buffer is reused: ASCII, the common case, is
// widened in place.
void decodeLine(const char *pBegin, const char *pEnd, QString &qsOut);

// The text as QString::toUtf8() gives it (half a surrogate pair becomes '?'),
// into qbaOut, whose buffer is reused and grown as needed; returns the number
// of bytes.
int encode(const QString &qsText, QByteArray &qbaOut);

} // namespace KX_Utf8

#endif // KX_UTF8_H
