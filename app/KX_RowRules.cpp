#include "KX_RowRules.h"

#include "KX_Encoding.h"
#include "KX_Format.h"
#include "KX_STRING.h"
#include "KX_RowBuffer.h"
#include "KX_CsvBytes_p.h"

#include <cstring>

namespace {

// "认证码,是否已使用", GB2312-encoded so that the sources stay ASCII.

// Capacity in characters kept for the next warned code.
const int iKeptCodeCapacity = 1 << 16;

} // namespace

KX_RowRules::KX_RowRules(KX_RowBuffer &rows, WarningHandler warningHandler)
    : m_rows(rows)
    , m_warningHandler(std::move(warningHandler))
    , m_qbaHeader(header().toUtf8())
{
}

QString KX_RowRules::header()
{
    return KX_STRING::fromGb2312(KX_Format::szHeaderCode) + QLatin1Char(',')
        + KX_STRING::fromGb2312(KX_Format::szHeaderUsed);
}

// The common row, copied in one go; inline, since every line of a list
// comes here.
inline void KX_RowRules::appendRow(const char *pBegin, const char *pEnd, bool bQuote)
{
    if (m_pCodes)
        m_pCodes->takeCode(m_iLine, pBegin, pEnd);
    const qint64 iSize = pEnd - pBegin;
    if (bQuote) {
        appendQuotedRow(pBegin, pEnd);
        return;
    }
    if (char *pOut = m_rows.reserve(iSize + 3)) {
        memcpy(pOut, pBegin, size_t(iSize));
        pOut[iSize] = ',';
        pOut[iSize + 1] = '\r';
        pOut[iSize + 2] = '\n';
        m_rows.advance(int(iSize + 3));
    } else {
        m_rows.append(pBegin, iSize);
        m_rows.append(",\r\n", 3);
    }
}

bool KX_RowRules::takeLine(const char *pBegin, const char *pEnd, bool bAscii, QStringView text)
{
    const uchar *p = reinterpret_cast<const uchar *>(pBegin);
    const uchar *pStop = reinterpret_cast<const uchar *>(pEnd);
    KX_Utf8::trim(p, pStop, bAscii);
    if (m_iLine == 0 && !startSheet(p, pStop))
        return false;

    if (p < pStop) {
        const char *pCode = reinterpret_cast<const char *>(p);
        const char *pCodeEnd = reinterpret_cast<const char *>(pStop);
        const qint64 iLength = bAscii ? pStop - p : KX_Utf8::utf16Length(p, pStop);
        if (m_iReferenceLength == 0)
            m_iReferenceLength = iLength;
        else if (iLength != m_iReferenceLength)
            warn(pCode, pCodeEnd, text);
        appendRow(pCode, pCodeEnd, KX_CsvBytes::hasQuoteBytes(p, pStop));
    }
    ++m_iLine;
    return true;
}

bool KX_RowRules::takeAsciiLines(const char *pBegin, const char *pEnd)
{
    // The first line decides about the header and the reference length.
    while (pBegin < pEnd && m_iReferenceLength == 0) {
        const char *pLineEnd = static_cast<const char *>(memchr(pBegin, '\n', size_t(pEnd - pBegin)));
        if (!takeLine(pBegin, pLineEnd, true, QStringView()))
            return false;
        pBegin = pLineEnd + 1;
    }
    // The same rules as takeLine(), for ASCII alone, in one tight loop. Most
    // runs hold no comma and no double quote, which leaves only carriage
    // returns to look for in each code.
    const size_t iRunSize = pBegin < pEnd ? size_t(pEnd - pBegin) : 0;
    const bool bQuoteBytes = memchr(pBegin, ',', iRunSize) || memchr(pBegin, '"', iRunSize);
    while (pBegin < pEnd) {
        const uchar *p = reinterpret_cast<const uchar *>(pBegin);
        const uchar *pStop = static_cast<const uchar *>(memchr(p, '\n', size_t(pEnd - pBegin)));
        pBegin = reinterpret_cast<const char *>(pStop) + 1;
        while (p < pStop && KX_Utf8::isAsciiSpace(*p))
            ++p;
        while (pStop > p && KX_Utf8::isAsciiSpace(pStop[-1]))
            --pStop;
        if (p < pStop) {
            const char *pCode = reinterpret_cast<const char *>(p);
            const char *pCodeEnd = reinterpret_cast<const char *>(pStop);
            if (pStop - p != m_iReferenceLength)
                warn(pCode, pCodeEnd, QStringView());
            appendRow(pCode, pCodeEnd, bQuoteBytes ? KX_CsvBytes::hasQuoteBytes(p, pStop) : KX_CsvBytes::hasCarriageReturn(p, pStop));
        }
        ++m_iLine;
    }
    return true;
}

bool KX_RowRules::isHeader(const QByteArray &qbaHeader, const uchar *pCode, const uchar *pCodeEnd)
{
    return pCodeEnd - pCode >= qbaHeader.size() && memcmp(pCode, qbaHeader.constData(), size_t(qbaHeader.size())) == 0;
}

bool KX_RowRules::startsWithHeader(const char *pBegin, const char *pEnd, bool bAscii)
{
    const uchar *p = reinterpret_cast<const uchar *>(pBegin);
    const uchar *pStop = reinterpret_cast<const uchar *>(pEnd);
    KX_Utf8::trim(p, pStop, bAscii);
    return isHeader(header().toUtf8(), p, pStop);
}

bool KX_RowRules::startSheet(const uchar *pCode, const uchar *pCodeEnd)
{
    if (isHeader(m_qbaHeader, pCode, pCodeEnd)) {
        m_bRefused = true;
        return false;
    }
    m_rows.append(KX_Encoding::acUtf8Mark, KX_Encoding::iUtf8MarkSize);
    m_rows.append(m_qbaHeader.constData(), m_qbaHeader.size());
    m_rows.append("\r\n", 2);
    return true;
}

void KX_RowRules::warn(const char *pCode, const char *pCodeEnd, QStringView text)
{
    ++m_iWarnings;
    const QStringView trimmed = text.isNull() ? QStringView() : text.trimmed();
    if (m_longWarningHandler && (text.isNull() ? pCodeEnd - pCode : trimmed.size() * 2) > iLongCode) {
        warnInPieces(pCode, pCodeEnd, trimmed);
        return;
    }
    if (!m_warningHandler)
        return;
    // A decoded line keeps its exact characters; the bytes of one that was
    // not decoded are its characters.
    if (!text.isNull()) {
        m_warningHandler(m_iLine, trimmed);
        return;
    }
    KX_Utf8::decodeLine(pCode, pCodeEnd, m_qsCode);
    m_warningHandler(m_iLine, m_qsCode);
    // A long code does not keep its large buffer for the short ones after it.
    if (m_qsCode.capacity() > iKeptCodeCapacity)
        m_qsCode = QString();
}

void KX_RowRules::warnInPieces(const char *pCode, const char *pCodeEnd, QStringView text)
{
    const qint64 iPiece = 1 << 20;
    m_longWarningHandler(m_iLine, WarningPart::Begin, QString());
    if (!text.isNull()) {
        for (qint64 iFrom = 0; iFrom < text.size();) {
            // A surrogate pair stays in one piece.
            qint64 iTo = qMin(iFrom + iPiece, qint64(text.size()));
            if (iTo < text.size() && text.at(iTo).isLowSurrogate())
                ++iTo;
            m_longWarningHandler(m_iLine, WarningPart::Piece, text.mid(iFrom, iTo - iFrom).toString());
            iFrom = iTo;
        }
    } else {
        for (const char *p = pCode; p < pCodeEnd;) {
            // Cut where a sequence starts, so that each piece decodes as it
            // would in the whole.
            const char *pCut = p + qMin<qint64>(iPiece, pCodeEnd - p);
            while (pCut < pCodeEnd && (uchar(*pCut) & 0xC0) == 0x80)
                ++pCut;
            m_longWarningHandler(m_iLine, WarningPart::Piece, KX_Utf8::decodeLine(p, pCut));
            p = pCut;
        }
    }
    m_longWarningHandler(m_iLine, WarningPart::End, QString());
}

void KX_RowRules::appendQuotedRow(const char *pBegin, const char *pEnd)
{
    m_rows.append("\"", 1);
    for (const char *p = pBegin;;) {
        const char *pQuote = static_cast<const char *>(memchr(p, '"', size_t(pEnd - p)));
        if (!pQuote) {
            m_rows.append(p, pEnd - p);
            break;
        }
        m_rows.append(p, pQuote + 1 - p);
        m_rows.append("\"", 1);
        p = pQuote + 1;
    }
    m_rows.append("\",\r\n", 4);
}
