#include "KX_TextDecoding.h"

#include "KX_Encoding.h"
#include "KX_Platform.h"
#include "KX_STRING.h"

#include <QTextCodec>
#include <QTextDecoder>

#include <cstring>

namespace KX_TextDecoding {

Start decideStart(const char *pData, qint64 iSize, bool bUtf8Named)
{
    Start start;
    const uchar *p = reinterpret_cast<const uchar *>(pData);
    const int iLooked = int(qMin<qint64>(iSize, iSniffSize));
    // By byte position, even and odd.
    int aiNuls[2] = {0, 0};
    for (int i = 0; i < iLooked; ++i)
        aiNuls[i & 1] += p[i] == 0;
    start.iNuls = aiNuls[0] + aiNuls[1];

    if (KX_Encoding::startsWithUtf16Mark(pData, iSize)) {
        start.road = Start::Utf16;
        start.iUtf16Mib = KX_Encoding::iUtf16Mib;
        return start;
    }
    const auto hasUtf8Mark = [pData, iSize](int iAt) {
        return iSize >= iAt + KX_Encoding::iUtf8MarkSize
            && memcmp(pData + iAt, KX_Encoding::acUtf8Mark, KX_Encoding::iUtf8MarkSize) == 0;
    };
    // A UTF-8 mark says UTF-8 before any NUL bytes behind it can say UTF-16.
    if (hasUtf8Mark(0)) {
        start.road = Start::Utf8;
        // Decoding drops a second mark right behind the first as well.
        start.iUtf8Mark = hasUtf8Mark(KX_Encoding::iUtf8MarkSize) ? 2 * KX_Encoding::iUtf8MarkSize
                                                                  : KX_Encoding::iUtf8MarkSize;
        return start;
    }
    // UTF-16 without a mark: the high byte of each unit below U+0100 is
    // NUL, so NUL bytes stand almost all at one parity, and many of them.
    const int iUnits = iLooked / 2;
    for (const int iHigh : {1, 0}) {
        const int iLow = 1 - iHigh;
        if (!bUtf8Named && aiNuls[iHigh] >= 2 && aiNuls[iHigh] * 8 >= iUnits && aiNuls[iLow] * 16 <= aiNuls[iHigh]) {
            start.road = Start::Utf16;
            start.iUtf16Mib = iHigh == 1 ? KX_Encoding::iUtf16LittleEndianMib : KX_Encoding::iUtf16BigEndianMib;
            return start;
        }
    }
    // Chinese codes in UTF-16 have few NUL bytes, but every line feed is a
    // unit of its own: 0A 00 (little-endian) or 00 0A (big-endian) at an
    // even offset, which no 8-bit text holds, with the NUL bytes at the line
    // feeds' parity far more than at the other.
    if (!bUtf8Named) {
        int iLittle = 0;
        int iBig = 0;
        for (int i = 0; i + 1 < iLooked; i += 2) {
            iLittle += p[i] == 0x0A && p[i + 1] == 0;
            iBig += p[i] == 0 && p[i + 1] == 0x0A;
        }
        const struct
        {
            int iFeeds;
            int iOthers;
            int iHigh;
            int iMib;
        } aOrders[] = {{iLittle, iBig, 1, KX_Encoding::iUtf16LittleEndianMib},
                       {iBig, iLittle, 0, KX_Encoding::iUtf16BigEndianMib}};
        for (const auto &order : aOrders) {
            if (order.iFeeds >= iMinUtf16LineFeeds && order.iOthers == 0
                && aiNuls[1 - order.iHigh] * iUtf16NulBalance <= aiNuls[order.iHigh]) {
                start.road = Start::Utf16;
                start.iUtf16Mib = order.iMib;
                return start;
            }
        }
    }
    if (bUtf8Named)
        start.road = Start::Utf8;
    return start;
}

QTextCodec *undecidedCodec()
{
    QTextCodec *pLocale = KX_Platform::systemTextCodec();
    return pLocale->mibEnum() == KX_Encoding::iUtf8Mib ? nullptr : pLocale;
}

bool Utf8Check::isUtf8(const char *pData, qint64 iSize)
{
    if (!decidesAt(pData, pData + iSize))
        return false;
    Utf8Check check;
    return check.feed(pData, iSize) && check.isUtf8();
}

Utf16Decoder::Utf16Decoder(int iMib)
    : m_pDecoder(QTextCodec::codecForMib(iMib)->makeDecoder())
{
}

Utf16Decoder::~Utf16Decoder() = default;

void Utf16Decoder::decode(const char *pData, int iSize, QString &qsOut)
{
    m_iBytes += iSize;
    const int iFrom = qsOut.size();
    if (m_cHeld != 0) {
        qsOut += QChar(m_cHeld);
        m_cHeld = 0;
    }
    qsOut += m_pDecoder->toUnicode(pData, iSize);
    if (qsOut.size() > iFrom && qsOut.at(qsOut.size() - 1).isHighSurrogate()) {
        m_cHeld = qsOut.at(qsOut.size() - 1).unicode();
        qsOut.chop(1);
    }
    KX_STRING::replaceLoneSurrogates(qsOut, iFrom);
}

void Utf16Decoder::finish(QString &qsOut)
{
    if (m_cHeld != 0) {
        qsOut += QChar(QChar::ReplacementCharacter);
        m_cHeld = 0;
    }
    // An odd last byte stays in Qt's decoder: it was in the text, so it
    // shows, as an open character of any other codec does.
    if (m_iBytes % 2 != 0)
        qsOut += QChar(QChar::ReplacementCharacter);
}

QString Utf16Decoder::decodeAll(int iMib, const char *pData, int iSize)
{
    QString qsText = QLatin1String("");
    Utf16Decoder decoder(iMib);
    decoder.decode(pData, iSize, qsText);
    decoder.finish(qsText);
    return qsText;
}

} // namespace KX_TextDecoding
