#ifndef KX_ENCODING_H
#define KX_ENCODING_H

#include <QtGlobal>

// The numbers Qt's codecs go by (QTextCodec::mibEnum(), codecForMib()) and
// the byte-order marks, named once.
namespace KX_Encoding {

const int iAsciiMib = 3;
const int iUtf8Mib = 106;
// UTF-16 whose byte order comes from its mark, and each order without one.
const int iUtf16Mib = 1015;
const int iUtf16BigEndianMib = 1013;
const int iUtf16LittleEndianMib = 1014;

const char acUtf8Mark[] = "\xEF\xBB\xBF";
const int iUtf8MarkSize = 3;
const int iUtf16MarkSize = 2;

// Whether the bytes start with a UTF-16 mark, in either byte order.
inline bool startsWithUtf16Mark(const char *pData, qint64 iSize)
{
    const auto *p = reinterpret_cast<const uchar *>(pData);
    return iSize >= iUtf16MarkSize && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF));
}

} // namespace KX_Encoding

#endif // KX_ENCODING_H
