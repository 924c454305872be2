#ifndef KX_CSVBYTES_P_H
#define KX_CSVBYTES_P_H

// The bytes that decide how a code is written in a sheet, eight at a time.
// Private to app/ and its tests.

#include "KX_Utf8.h"

namespace KX_CsvBytes {

// The bytes that make a code need quotes in a sheet.
inline bool needsQuotes(uchar c)
{
    return c == ',' || c == '"' || c == '\r';
}

inline quint64 hasZeroByte(quint64 v)
{
    return (v - 0x0101010101010101ULL) & ~v & 0x8080808080808080ULL;
}

inline quint64 hasByte(quint64 v, uchar c)
{
    return hasZeroByte(v ^ (0x0101010101010101ULL * c));
}

// Whether any byte is a comma, a double quote or a carriage return.
inline bool hasQuoteBytes(const uchar *p, const uchar *pEnd)
{
    quint64 iSpecial = 0;
    for (; pEnd - p >= 8; p += 8) {
        const quint64 v = KX_Utf8::load64(p);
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
        iFound |= hasByte(KX_Utf8::load64(p), '\r');
    for (; p < pEnd; ++p)
        iFound |= (*p == '\r');
    return iFound != 0;
}

} // namespace KX_CsvBytes

#endif // KX_CSVBYTES_P_H
