#include "KX_SheetConverter.h"

#include "KX_File.h"
#include "KX_SheetWriter.h"
#include "KX_STRING.h"

#include <QFileInfo>
#include <QTextCodec>
#include <QTextDecoder>

#include <climits>
#include <cstring>

namespace {

// "认证码,是否已使用", GB2312-encoded so that the sources stay ASCII.
const char szHeader[] = "\xc8\xcf\xd6\xa4\xc2\xeb,\xca\xc7\xb7\xf1\xd2\xd1\xca\xb9\xd3\xc3";
const int iDefaultChunkSize = 1 << 20;
const char acUtf8Mark[] = "\xEF\xBB\xBF";

// Qt's UTF-16 codec, which takes the byte order from the mark.
const int iUtf16Mib = 1015;
const int iUtf8Mib = 106;

inline bool isAsciiSpace(uchar c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

inline bool needsQuotes(uchar c)
{
    return c == ',' || c == '"' || c == '\r';
}

// Eight bytes at a time: whether any byte has its high bit set, and whether
// any is a comma, a double quote or a carriage return.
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

inline void scanBytes(const uchar *p, const uchar *pEnd, bool &bHigh, bool &bQuote)
{
    quint64 iAll = 0;
    quint64 iSpecial = 0;
    for (; pEnd - p >= 8; p += 8) {
        const quint64 v = load64(p);
        iAll |= v;
        iSpecial |= hasByte(v, ',') | hasByte(v, '"') | hasByte(v, '\r');
    }
    for (; p < pEnd; ++p) {
        iAll |= *p;
        iSpecial |= needsQuotes(*p);
    }
    bHigh = (iAll & 0x8080808080808080ULL) != 0;
    bQuote = iSpecial != 0;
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

bool isCleanUtf8(const uchar *p, const uchar *pEnd)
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

// The start of the last sequence before pEnd in clean UTF-8.
inline const uchar *lastSequence(const uchar *pBegin, const uchar *pEnd)
{
    const uchar *p = pEnd - 1;
    while (p > pBegin && (*p & 0xC0) == 0x80)
        --p;
    return p;
}

// Decodes a line taken from the middle of UTF-8 text exactly as decoding the
// whole text would have. Qt drops a byte-order mark at the very start of what
// it decodes, which is right for the text's start but not for a line's.
QString decodeUtf8Line(const char *pBegin, const char *pEnd)
{
    const int iSize = int(qMin<qint64>(pEnd - pBegin, INT_MAX - 1));
    if (iSize < 3 || memcmp(pBegin, acUtf8Mark, 3) != 0)
        return QString::fromUtf8(pBegin, iSize);
    QByteArray qbaLine;
    qbaLine.reserve(iSize + 1);
    qbaLine.append('\n').append(pBegin, iSize);
    return QString::fromUtf8(qbaLine.constData(), qbaLine.size()).mid(1);
}

} // namespace

KX_SheetConverter::KX_SheetConverter(KX_File &kxFile)
    : m_kxFile(kxFile)
    , m_iChunkSize(iDefaultChunkSize)
{
}

KX_SheetConverter::~KX_SheetConverter() = default;

void KX_SheetConverter::setChunkSize(int iChunkSize)
{
    m_iChunkSize = qMax(1, iChunkSize);
}

void KX_SheetConverter::setWarningHandler(WarningHandler handler)
{
    m_warningHandler = std::move(handler);
}

QString KX_SheetConverter::header()
{
    return KX_STRING::fromGb2312(szHeader);
}

KX_SheetConverter::Outcome KX_SheetConverter::convert(const QString &qsInputPath, const QString &qsOutputPath)
{
    m_qsOutputPath = qsOutputPath;
    m_pWriter.reset();
    m_iLine = 0;
    m_iReferenceLength = 0;
    m_iTextSize = 0;
    m_iBytesRead = 0;
    m_bStarted = false;
    m_bRefused = false;
    m_iWriteResult = 0;
    m_qsHeader = header();
    m_qbaHeader = m_qsHeader.toUtf8();

    QFile input(qsInputPath);
    if (!m_kxFile.openForReading(input))
        return Unreadable;
    const qint64 iSize = input.size();

    // Enough bytes to tell the encoding and a second UTF-8 mark.
    QByteArray qbaBuffer;
    int iFilled = 0;
    while (iFilled < 6) {
        const qint64 iRead = readMore(input, qbaBuffer, iFilled);
        if (iRead < 0)
            return finish(false, iSize, input);
        if (iRead == 0)
            break;
    }

    const uchar *p = reinterpret_cast<const uchar *>(qbaBuffer.constData());
    bool bComplete;
    if (iFilled >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        bComplete = convertText(input, qbaBuffer, iFilled, nullptr);
    } else if (iFilled >= 3 && memcmp(p, acUtf8Mark, 3) == 0) {
        // Decoding drops a second mark right behind the first as well.
        const int iStart = (iFilled >= 6 && memcmp(p + 3, acUtf8Mark, 3) == 0) ? 6 : 3;
        bComplete = convertUtf8(input, qbaBuffer, iFilled, iStart);
    } else if (QTextCodec::codecForLocale()->mibEnum() == iUtf8Mib) {
        bComplete = convertUtf8(input, qbaBuffer, iFilled, 0);
    } else {
        bComplete = convertText(input, qbaBuffer, iFilled, QTextCodec::codecForLocale());
    }
    return finish(bComplete, iSize, input);
}

qint64 KX_SheetConverter::readMore(QFile &input, QByteArray &qbaBuffer, int &iFilled)
{
    if (qbaBuffer.size() - iFilled < m_iChunkSize) {
        if (qint64(iFilled) + m_iChunkSize > INT_MAX - 64)
            return -1;
        qbaBuffer.resize(iFilled + m_iChunkSize);
    }
    const qint64 iRead = input.read(qbaBuffer.data() + iFilled, m_iChunkSize);
    if (iRead > 0) {
        iFilled += int(iRead);
        m_iBytesRead += iRead;
    }
    return iRead;
}

bool KX_SheetConverter::convertUtf8(QFile &input, QByteArray &qbaBuffer, int iFilled, int iStart)
{
    m_iTextSize = iFilled - iStart;
    int iLineStart = iStart;
    int iScan = iStart;
    for (;;) {
        const char *pData = qbaBuffer.constData();
        while (const void *pFound = memchr(pData + iScan, '\n', size_t(iFilled - iScan))) {
            const int iEnd = int(static_cast<const char *>(pFound) - pData);
            if (!handleUtf8Line(pData + iLineStart, pData + iEnd))
                return true;
            iLineStart = iScan = iEnd + 1;
        }
        // Keep the unfinished line at the front and read behind it.
        iFilled -= iLineStart;
        memmove(qbaBuffer.data(), qbaBuffer.constData() + iLineStart, size_t(iFilled));
        iScan = iFilled;
        iLineStart = 0;
        const qint64 iRead = readMore(input, qbaBuffer, iFilled);
        if (iRead < 0)
            return false;
        if (iRead == 0)
            break;
        m_iTextSize += iRead;
    }
    // Text after the last line feed is the last line, empty or not.
    if (m_iTextSize > 0)
        handleUtf8Line(qbaBuffer.constData(), qbaBuffer.constData() + iFilled);
    return true;
}

bool KX_SheetConverter::convertText(QFile &input, QByteArray &qbaBuffer, int iFilled, QTextCodec *pCodec)
{
    QString qsPending;
    // UTF-16 goes through a stateful decoder, so chunks may split its units.
    // Other codecs get whole lines only: a line feed byte always ends a
    // character in them, so decoding line by line gives what decoding the whole
    // text would, and nothing is left pending when the list ends.
    std::unique_ptr<QTextDecoder> pDecoder;
    if (!pCodec)
        pDecoder.reset(QTextCodec::codecForMib(iUtf16Mib)->makeDecoder());

    int iScan = 0;
    for (;;) {
        int iUsed = iFilled;
        if (pCodec) {
            int iLast = iFilled - 1;
            while (iLast >= iScan && qbaBuffer.at(iLast) != '\n')
                --iLast;
            iUsed = iLast < iScan ? 0 : iLast + 1;
        }
        if (iUsed > 0) {
            const QString qsText = pDecoder ? pDecoder->toUnicode(qbaBuffer.constData(), iUsed)
                                            : pCodec->toUnicode(qbaBuffer.constData(), iUsed);
            if (!handleText(qsText, qsPending))
                return true;
            iFilled -= iUsed;
            memmove(qbaBuffer.data(), qbaBuffer.constData() + iUsed, size_t(iFilled));
        }
        iScan = iFilled;
        const qint64 iRead = readMore(input, qbaBuffer, iFilled);
        if (iRead < 0)
            return false;
        if (iRead == 0)
            break;
    }
    // A UTF-16 text's odd last byte stays in the decoder and is ignored.
    if (pCodec && iFilled > 0) {
        const QString qsText = pCodec->toUnicode(qbaBuffer.constData(), iFilled);
        if (!handleText(qsText, qsPending))
            return true;
    }
    if (m_iTextSize > 0)
        handleTextLine(qsPending);
    return true;
}

bool KX_SheetConverter::handleText(const QString &qsText, QString &qsPending)
{
    m_iTextSize += qsText.size();
    const QStringView text(qsText);
    int iFrom = 0;
    for (int iEnd; (iEnd = qsText.indexOf(QLatin1Char('\n'), iFrom)) >= 0; iFrom = iEnd + 1) {
        bool bGoOn;
        if (qsPending.isEmpty()) {
            bGoOn = handleTextLine(text.mid(iFrom, iEnd - iFrom));
        } else {
            qsPending.append(text.mid(iFrom, iEnd - iFrom));
            bGoOn = handleTextLine(qsPending);
            qsPending.clear();
        }
        if (!bGoOn)
            return false;
    }
    qsPending.append(text.mid(iFrom));
    return true;
}

bool KX_SheetConverter::handleUtf8Line(const char *pLineBegin, const char *pLineEnd)
{
    const uchar *p = reinterpret_cast<const uchar *>(pLineBegin);
    const uchar *pEnd = reinterpret_cast<const uchar *>(pLineEnd);
    while (p < pEnd && isAsciiSpace(*p))
        ++p;
    while (pEnd > p && isAsciiSpace(pEnd[-1]))
        --pEnd;

    bool bHigh = false;
    bool bQuote = false;
    scanBytes(p, pEnd, bHigh, bQuote);

    qint64 iLength = pEnd - p;
    if (bHigh) {
        if (!isCleanUtf8(p, pEnd))
            return handleTextLine(decodeUtf8Line(pLineBegin, pLineEnd));
        // Trim the white space outside ASCII too, such as ideographic spaces.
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
        // Length in UTF-16 units: one per sequence, two for those beyond the
        // BMP. The quote test runs again, as a CR may have been trimmed away.
        iLength = 0;
        bQuote = false;
        for (const uchar *q = p; q < pEnd; ++q) {
            iLength += ((*q & 0xC0) != 0x80) + (*q >= 0xF0);
            bQuote |= needsQuotes(*q);
        }
    }

    if (!m_bStarted) {
        const bool bHeader = pEnd - p >= m_qbaHeader.size() && memcmp(p, m_qbaHeader.constData(), size_t(m_qbaHeader.size())) == 0;
        if (!startSheet(bHeader))
            return false;
    }
    if (p < pEnd) {
        const char *pCode = reinterpret_cast<const char *>(p);
        const char *pCodeEnd = reinterpret_cast<const char *>(pEnd);
        if (m_iReferenceLength == 0)
            m_iReferenceLength = iLength;
        else if (iLength != m_iReferenceLength && m_warningHandler)
            m_warningHandler(m_iLine, decodeUtf8Line(pCode, pCodeEnd));
        appendRow(pCode, pCodeEnd, bQuote);
    }
    ++m_iLine;
    return true;
}

bool KX_SheetConverter::handleTextLine(QStringView line)
{
    const QStringView code = line.trimmed();
    if (!m_bStarted && !startSheet(code.startsWith(m_qsHeader)))
        return false;
    if (!code.isEmpty()) {
        if (m_iReferenceLength == 0)
            m_iReferenceLength = code.size();
        else if (code.size() != m_iReferenceLength && m_warningHandler)
            m_warningHandler(m_iLine, code.toString());
        const QByteArray qbaCode = code.toUtf8();
        const uchar *pBytes = reinterpret_cast<const uchar *>(qbaCode.constData());
        bool bHigh;
        bool bQuote;
        scanBytes(pBytes, pBytes + qbaCode.size(), bHigh, bQuote);
        appendRow(qbaCode.constData(), qbaCode.constData() + qbaCode.size(), bQuote);
    }
    ++m_iLine;
    return true;
}

bool KX_SheetConverter::startSheet(bool bHeaderLine)
{
    m_bStarted = true;
    if (bHeaderLine) {
        m_bRefused = true;
        return false;
    }
    m_pWriter = std::make_unique<KX_SheetWriter>(m_qsOutputPath, qMax(m_iChunkSize, 4096));
    if (!m_qsTargetRefusal.isEmpty())
        m_pWriter->fail(KX_SheetWriter::NotOpened, m_qsTargetRefusal);
    else
        (void)m_pWriter->open();
    const QByteArray qbaStart = QByteArray(acUtf8Mark) + m_qbaHeader + "\r\n";
    m_pWriter->append(qbaStart.constData(), qbaStart.size());
    return true;
}

void KX_SheetConverter::appendRow(const char *pBegin, const char *pEnd, bool bQuote)
{
    KX_SheetWriter &writer = *m_pWriter;
    const qint64 iSize = pEnd - pBegin;
    if (!bQuote) {
        if (char *pOut = writer.reserve(iSize + 3)) {
            // The common row, copied in one go.
            memcpy(pOut, pBegin, size_t(iSize));
            pOut[iSize] = ',';
            pOut[iSize + 1] = '\r';
            pOut[iSize + 2] = '\n';
            writer.advance(int(iSize + 3));
        } else {
            writer.append(pBegin, iSize);
            writer.append(",\r\n", 3);
        }
        return;
    }
    writer.append("\"", 1);
    for (const char *p = pBegin;;) {
        const char *pQuote = static_cast<const char *>(memchr(p, '"', size_t(pEnd - p)));
        if (!pQuote) {
            writer.append(p, pEnd - p);
            break;
        }
        writer.append(p, pQuote + 1 - p);
        writer.append("\"", 1);
        p = pQuote + 1;
    }
    writer.append("\",\r\n", 4);
}

KX_SheetConverter::Outcome KX_SheetConverter::finish(bool bComplete, qint64 iSize, QFile &input)
{
    if (m_bRefused)
        return AlreadyConverted;
    if (!bComplete || m_iBytesRead != iSize || input.size() != iSize || m_iTextSize == 0) {
        // Nothing reaches the target.
        m_pWriter.reset();
        if (!bComplete || m_iBytesRead != iSize) {
            m_kxFile.iErrorCode = -3;
            m_kxFile.qsErrorText = KX_File::readErrorText(input.fileName(), input.size(), m_iBytesRead);
        } else {
            m_kxFile.iErrorCode = 0;
        }
        return Unreadable;
    }

    const bool bWritten = m_pWriter->commit();
    m_iWriteResult = m_pWriter->result();
    m_kxFile.iErrorCode = bWritten ? 0 : m_iWriteResult;
    if (!bWritten)
        m_kxFile.qsErrorText = m_pWriter->errorString();
    m_pWriter.reset();
    return bWritten ? Written : WriteFailed;
}
