#include "KX_NameCodec.h"
#include "KX_STRING.h"

#include <cstring>

namespace {

// A byte kept as a character is a low surrogate on its own; the same value
// behind a high surrogate is the second half of a character beyond the BMP,
// such as an emoji or a CJK Extension B ideograph.
const QChar *findByteChar(const QChar *p, const QChar *pEnd)
{
    for (; p < pEnd; ++p) {
        if (p->isHighSurrogate() && p + 1 < pEnd && p[1].isLowSurrogate())
            ++p;
        else if (p->unicode() >= 0xDC80 && p->unicode() <= 0xDCFF)
            return p;
    }
    return pEnd;
}

} // namespace

QString KX_NameCodec::convertToUnicode(const char *pIn, int iLength, ConverterState *pState) const
{
    // A stream decodes as the system does; names come whole.
    if (pState)
        return m_pSystem->toUnicode(pIn, iLength, pState);
    QString qsText = m_pSystem->toUnicode(pIn, iLength);
    const QByteArray qbaBack = m_pSystem->fromUnicode(qsText);
    if (qbaBack.size() == iLength && memcmp(qbaBack.constData(), pIn, size_t(iLength)) == 0
        && !KX_STRING::hasStandIn(qsText))
        return qsText;
    // Character by character: the shortest run of bytes that decodes and
    // encodes back unchanged, or else the byte on its own.
    QString qsKept;
    for (int i = 0; i < iLength;) {
        int iTaken = 0;
        if (uchar(pIn[i]) < 0x80) {
            qsKept += QLatin1Char(pIn[i]);
            iTaken = 1;
        }
        for (int iTry = 1; iTaken == 0 && iTry <= 4 && i + iTry <= iLength; ++iTry) {
            const QString qsChar = m_pSystem->toUnicode(pIn + i, iTry);
            // A single byte's stand-in is no character: the byte is kept.
            if (iTry == 1 && qsChar.size() == 1 && KX_STRING::isStandIn(qsChar.at(0)))
                break;
            if (!qsChar.isEmpty() && m_pSystem->fromUnicode(qsChar) == QByteArray::fromRawData(pIn + i, iTry)) {
                qsKept += qsChar;
                iTaken = iTry;
            }
        }
        if (iTaken == 0) {
            qsKept += QChar(ushort(0xDC00 + uchar(pIn[i])));
            iTaken = 1;
        }
        i += iTaken;
    }
    return qsKept;
}

QByteArray KX_NameCodec::convertFromUnicode(const QChar *pIn, int iLength, ConverterState *pState) const
{
    const QChar *const pEnd = pIn + iLength;
    const QChar *pByte = pState ? pEnd : findByteChar(pIn, pEnd);
    if (pByte == pEnd)
        return m_pSystem->fromUnicode(pIn, iLength, pState);
    QByteArray qbaName;
    while (pIn < pEnd) {
        qbaName += m_pSystem->fromUnicode(pIn, int(pByte - pIn));
        if (pByte == pEnd)
            break;
        qbaName += char(pByte->unicode() - 0xDC00);
        pIn = pByte + 1;
        pByte = findByteChar(pIn, pEnd);
    }
    return qbaName;
}
