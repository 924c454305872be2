#ifndef KX_UTF8_P_H
#define KX_UTF8_P_H

// Byte-level helpers of the conversion: UTF-8 sequences, white space and the
// CSV specials, eight bytes at a time where it pays. Private to app/ and its
// tests.

#include <QChar>
#include <QString>
#include <QtGlobal>

#include <climits>
#include <cstring>

namespace KX_Utf8 {

const char acMark[] = "\xEF\xBB\xBF";

inline bool isAsciiSpace(uchar c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// The bytes that make a code need quotes in a sheet.
inline bool needsQuotes(uchar c)
{
    return c == ',' || c == '"' || c == '\r';
}

inline quint64 load64(const uchar *p)
{
    quint64 v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline quint64 hasZeroByte(quint64 v)
{
    return (v - 0x0101010101010101ULL) & ~v & 0x8080808080808080ULL;
}

inline quint64 hasByte(quint64 v, uchar c)
{
    return hasZeroByte(v ^ (0x0101010101010101ULL * c));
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

// Whether any byte is a comma, a double quote or a carriage return.
inline bool hasQuoteBytes(const uchar *p, const uchar *pEnd)
{
    quint64 iSpecial = 0;
    for (; pEnd - p >= 8; p += 8) {
        const quint64 v = load64(p);
        iSpecial |= hasByte(v, ',') | hasByte(v, '"') | hasByte(v, '\r');
    }
    for (; p < pEnd; ++p)
        iSpecial |= needsQuotes(*p);
    return iSpecial != 0;
}

// Whether any byte is a carriage return: all that can make a code need
// quotes where the run it comes from holds no comma and no double quote.
inline bool hasCarriageReturn(const uchar *p, const uchar *pEnd)
{
    quint64 iFound = 0;
    for (; pEnd - p >= 8; p += 8)
        iFound |= hasByte(load64(p), '\r');
    for (; p < pEnd; ++p)
        iFound |= (*p == '\r');
    return iFound != 0;
}

// The length of the well-formed UTF-8 sequence at p and its code point, or 0
// where Qt's decoder might not give back exactly that code point: malformed
// sequences and noncharacters are left to Qt itself.
inline int decodeSequence(const uchar *p, const uchar *pEnd, uint &cp)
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
    if (cp < iMinimum || QChar::isSurrogate(cp) || cp > QChar::LastValidCodePoint || QChar::isNonCharacter(cp))
        return 0;
    return iLength;
}

// Whether Qt decodes the bytes to exactly their code points.
inline bool isCleanUtf8(const uchar *p, const uchar *pEnd)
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
// whole text would have. Qt drops a byte-order mark at the very start of what
// it decodes, which is right for the text's start but not for a line's.
inline QString decodeLine(const char *pBegin, const char *pEnd)
{
    const int iSize = int(qMin<qint64>(pEnd - pBegin, INT_MAX - 1));
    if (iSize < 3 || memcmp(pBegin, acMark, 3) != 0)
        return QString::fromUtf8(pBegin, iSize);
    // Explicit sizes: the QByteArray overloads stop at the first NUL byte.
    QByteArray qbaLine;
    qbaLine.reserve(iSize + 1);
    qbaLine.append('\n').append(pBegin, iSize);
    QString qsLine = QString::fromUtf8(qbaLine.constData(), qbaLine.size());
    qsLine.remove(0, 1);
    return qsLine;
}

// The same into qsOut, whose room is reused: ASCII, the common case, is
// widened in place.
inline void decodeLine(const char *pBegin, const char *pEnd, QString &qsOut)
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

} // namespace KX_Utf8

#endif // KX_UTF8_P_H
