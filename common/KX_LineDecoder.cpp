#include "KX_LineDecoder.h"

#include "KX_STRING.h"

#include <QTextCodec>

#include <cstring>

namespace {

// Pieces in which a long line is decoded.
const int iLongPiece = 1 << 16;
// Longer runs remembered at most; past that they are forgotten and asked
// for again, so that random bytes cannot grow the table without end.
const int iLongerKept = 1 << 16;

// What makes a decoded line need a look one character at a time: a
// replacement, or a stand-in that may be a single byte's.
inline bool needsLook(ushort c)
{
    return c == QChar::ReplacementCharacter || (c >= 0xF8F0 && c <= 0xF8FF);
}

bool needsLook(const QChar *p, const QChar *pEnd)
{
    for (; p < pEnd; ++p) {
        if (needsLook(p->unicode()))
            return true;
    }
    return false;
}

int countLineFeeds(const char *pData, int iSize)
{
    int iCount = 0;
    for (const char *p = pData; (p = static_cast<const char *>(memchr(p, '\n', size_t(pData + iSize - p)))); ++p)
        ++iCount;
    return iCount;
}

} // namespace

// Appends units to a string through room made ahead, so that a line costs
// no change of the string's size; the size is settled once, at the end.
class KX_LineDecoder::UnitWriter
{
public:
    explicit UnitWriter(QString &qsOut)
        : m_qsOut(qsOut)
        , m_iSize(qsOut.size())
    {
    }
    ~UnitWriter() { m_qsOut.resize(m_iSize); }
    UnitWriter(const UnitWriter &) = delete;
    UnitWriter &operator=(const UnitWriter &) = delete;

    ushort *room(int iUnits)
    {
        if (m_iSize + iUnits > m_qsOut.size())
            m_qsOut.resize(qMax(m_iSize + iUnits, 2 * m_qsOut.size()));
        return reinterpret_cast<ushort *>(m_qsOut.data()) + m_iSize;
    }
    void advance(int iUnits) { m_iSize += iUnits; }
    void append(const QChar *p, int iUnits)
    {
        memcpy(room(iUnits), p, size_t(iUnits) * sizeof(QChar));
        advance(iUnits);
    }

private:
    QString &m_qsOut;
    int m_iSize;
};

KX_LineDecoder::KX_LineDecoder(QTextCodec *pCodec)
    : m_pCodec(pCodec)
{
}

KX_LineDecoder::~KX_LineDecoder() = default;

void KX_LineDecoder::decodeLines(const char *pData, int iSize, QString &qsOut)
{
    if (iSize <= 0)
        return;
    int iComplete = iSize;
    while (iComplete > 0 && pData[iComplete - 1] != '\n')
        --iComplete;
    if (iComplete > 0) {
        // The complete lines in one go. Where the codec kept every line feed,
        // each line's part of the text is what decoding it alone gives, and
        // only the lines that hold something that is no character are read
        // again, character by character.
        const QString qsText = m_pCodec->toUnicode(pData, iComplete);
        const QChar *const pText = qsText.constData();
        const QChar *const pTextEnd = pText + qsText.size();
        int iLineFeeds = 0;
        bool bLook = false;
        for (const QChar *p = pText; p < pTextEnd; ++p) {
            iLineFeeds += *p == QLatin1Char('\n');
            bLook = bLook || needsLook(p->unicode());
        }
        if (iLineFeeds != countLineFeeds(pData, iComplete)) {
            // A codec took a line feed into a character: each line alone.
            for (int iFrom = 0; iFrom < iComplete;) {
                const int iEnd = int(static_cast<const char *>(memchr(pData + iFrom, '\n', size_t(iComplete - iFrom))) - pData);
                decodeLine(pData + iFrom, iEnd - iFrom, qsOut);
                qsOut += QLatin1Char('\n');
                iFrom = iEnd + 1;
            }
        } else if (!bLook) {
            qsOut += qsText;
        } else {
            // Room for the text as it is, and for a unit more for each byte
            // read again, in one go: growing a large string step by step
            // costs as much as the reading.
            UnitWriter out(qsOut);
            out.room(qsText.size() + iComplete);
            const QChar *p = pText;
            for (int iFrom = 0; iFrom < iComplete;) {
                const int iEnd = int(static_cast<const char *>(memchr(pData + iFrom, '\n', size_t(iComplete - iFrom))) - pData);
                const QChar *pLineEnd = p;
                while (*pLineEnd != QLatin1Char('\n'))
                    ++pLineEnd;
                if (needsLook(p, pLineEnd)) {
                    decodeByCharacter(pData + iFrom, iEnd - iFrom, 0, iEnd - iFrom, out);
                    out.append(pLineEnd, 1);
                } else {
                    out.append(p, int(pLineEnd - p) + 1);
                }
                p = pLineEnd + 1;
                iFrom = iEnd + 1;
            }
        }
    }
    // The last line, with nothing behind it to close an open character.
    if (iComplete < iSize)
        decodeLine(pData + iComplete, iSize - iComplete, qsOut);
}

void KX_LineDecoder::decodeLine(const char *pLine, int iSize, QString &qsOut)
{
    // A line feed behind it shows whether the line ends inside a character:
    // a codec then either replaces the open sequence or takes the line feed
    // into it, where decoding the line alone would silently drop the bytes.
    m_qbaLine.resize(iSize + 1);
    memcpy(m_qbaLine.data(), pLine, size_t(iSize));
    m_qbaLine[iSize] = '\n';
    const QString qsLine = m_pCodec->toUnicode(m_qbaLine.constData(), m_qbaLine.size());
    if (qsLine.endsWith(QLatin1Char('\n')) && !needsLook(qsLine.constData(), qsLine.constData() + qsLine.size()))
        qsOut.append(qsLine.constData(), qsLine.size() - 1);
    else
        decodeByCharacter(pLine, iSize, 0, iSize, qsOut);
    // A long line's copy is not kept for the short ones.
    if (m_qbaLine.capacity() > iLongPiece)
        m_qbaLine = QByteArray();
}

void KX_LineDecoder::beginLongLine()
{
    m_longLine = LongLine::Agreeing;
    m_pLongState.reset(new QTextCodec::ConverterState);
    m_qbaLongBytes.clear();
    m_qsByQt.clear();
    m_qsByCharacter.clear();
}

void KX_LineDecoder::addToLongLine(const char *pData, int iSize, QByteArray &qbaOut)
{
    // In small pieces, so that what both readings hold stays small.
    for (int iFrom = 0; iFrom < iSize; iFrom += iLongPiece) {
        const int iLength = qMin(iLongPiece, iSize - iFrom);
        // Qt's reading through one state from piece to piece, as a stream is
        // decoded.
        if (m_longLine != LongLine::Bad)
            addByQt(pData + iFrom, iLength);
        // By character: every character whose bytes may all be here.
        m_qbaLongBytes.append(pData + iFrom, iLength);
        const int iReady = m_qbaLongBytes.size() - 3;
        if (iReady > 0) {
            const int iNext = decodeByCharacter(m_qbaLongBytes.constData(), m_qbaLongBytes.size(), 0, iReady, m_qsByCharacter);
            m_qbaLongBytes.remove(0, iNext);
        }
        settleLongLine(qbaOut, false);
    }
}

void KX_LineDecoder::finishLongLine(QByteArray &qbaOut)
{
    decodeByCharacter(m_qbaLongBytes.constData(), m_qbaLongBytes.size(), 0, m_qbaLongBytes.size(), m_qsByCharacter);
    m_qbaLongBytes = QByteArray();
    // As decodeLine() asks: with a line feed behind the line.
    if (m_longLine != LongLine::Bad) {
        addByQt("\n", 1);
        if (m_qsByQt.endsWith(QLatin1Char('\n')))
            m_qsByQt.chop(1);
        else
            m_longLine = LongLine::Bad;
    }
    if (m_longLine != LongLine::Bad)
        KX_STRING::moveToUtf8(m_qsByQt, qbaOut, true);
    else
        KX_STRING::moveToUtf8(m_qsByCharacter, qbaOut, true);
    m_pLongState.reset();
    m_qsByQt = QString();
    m_qsByCharacter = QString();
}

void KX_LineDecoder::addByQt(const char *pData, int iSize)
{
    const QString qsPiece = m_pCodec->toUnicode(pData, iSize, m_pLongState.get());
    if (needsLook(qsPiece.constData(), qsPiece.constData() + qsPiece.size())) {
        m_longLine = LongLine::Bad;
        m_qsByQt = QString();
    } else {
        m_qsByQt += qsPiece;
    }
}

void KX_LineDecoder::settleLongLine(QByteArray &qbaOut, bool bLast)
{
    if (m_longLine == LongLine::Bad) {
        KX_STRING::moveToUtf8(m_qsByCharacter, qbaOut, bLast);
        return;
    }
    if (m_longLine == LongLine::Apart)
        return;
    const int iCommon = qMin(m_qsByQt.size(), m_qsByCharacter.size());
    int iAgreed = 0;
    while (iAgreed < iCommon && m_qsByQt.at(iAgreed) == m_qsByCharacter.at(iAgreed))
        ++iAgreed;
    // Where they part on text Qt reads as clean, both go on until the end
    // shows which one counts.
    if (iAgreed < iCommon) {
        m_longLine = LongLine::Apart;
        return;
    }
    m_qsByQt.remove(0, KX_STRING::moveToUtf8(m_qsByCharacter, qbaOut, bLast, iAgreed));
}

int KX_LineDecoder::decodeByCharacter(const char *pLine, int iSize, int iFrom, int iTo, QString &qsOut)
{
    UnitWriter out(qsOut);
    return decodeByCharacter(pLine, iSize, iFrom, iTo, out);
}

int KX_LineDecoder::decodeByCharacter(const char *pLine, int iSize, int iFrom, int iTo, UnitWriter &out)
{
    const uchar *const p = reinterpret_cast<const uchar *>(pLine);
    // Each character gives at most two units for each of its bytes, and
    // each byte that starts none one unit; only the asked ones may give more.
    ushort *pOut = out.room(2 * (iTo - iFrom) + 2);
    ushort *pStart = pOut;
    int i = iFrom;
    while (i < iTo) {
        // Every codec of a locale reads ASCII as ASCII.
        if (p[i] < 0x80) {
            *pOut++ = p[i++];
            continue;
        }
        int iTaken = 0;
        for (int iLength = 1; iLength <= 4 && i + iLength <= iSize; ++iLength) {
            const Outcome &result = outcome(p + i, iLength);
            if (result.kind == Outcome::Take) {
                *pOut++ = result.acUnits[0];
                if (result.iUnits == 2)
                    *pOut++ = result.acUnits[1];
                iTaken = iLength;
            } else if (result.kind == Outcome::Ask) {
                const QString qsChar = m_pCodec->toUnicode(pLine + i, iLength);
                out.advance(int(pOut - pStart));
                out.append(qsChar.constData(), qsChar.size());
                pOut = pStart = out.room(2 * (iTo - i) + 2);
                iTaken = iLength;
            }
            if (result.kind != Outcome::More)
                break;
        }
        if (iTaken == 0) {
            *pOut++ = QChar::ReplacementCharacter;
            iTaken = 1;
        }
        i += iTaken;
    }
    out.advance(int(pOut - pStart));
    return i;
}

const KX_LineDecoder::Outcome &KX_LineDecoder::outcome(const uchar *p, int iLength)
{
    Outcome *pOutcome;
    if (iLength == 1) {
        if (!m_pSingles)
            m_pSingles.reset(new Outcome[256]);
        pOutcome = &m_pSingles[p[0]];
    } else if (iLength == 2) {
        if (!m_ppPairs)
            m_ppPairs.reset(new std::unique_ptr<Outcome[]>[256]);
        std::unique_ptr<Outcome[]> &pRow = m_ppPairs[p[0]];
        if (!pRow)
            pRow.reset(new Outcome[256]);
        pOutcome = &pRow[p[1]];
    } else {
        quint64 iKey = quint64(iLength) << 32;
        for (int i = 0; i < iLength; ++i)
            iKey |= quint64(p[i]) << (8 * i);
        if (m_longer.size() >= iLongerKept && !m_longer.contains(iKey))
            m_longer.clear();
        pOutcome = &m_longer[iKey];
    }
    if (pOutcome->kind == Outcome::Unknown)
        *pOutcome = ask(p, iLength);
    return *pOutcome;
}

KX_LineDecoder::Outcome KX_LineDecoder::ask(const uchar *p, int iLength)
{
    Outcome result;
    result.kind = Outcome::More;
    const char *pBytes = reinterpret_cast<const char *>(p);
    if (!m_pAskState)
        m_pAskState.reset(new QTextCodec::ConverterState);
    const int iInvalidBefore = m_pAskState->invalidChars;
    const QString qsChar = m_pCodec->toUnicode(pBytes, iLength, m_pAskState.get());
    const bool bInvalid = m_pAskState->invalidChars != iInvalidBefore;
    const bool bPending = m_pAskState->remainingChars != 0;
    // Kept only after an answer that was one whole character: whatever else
    // the converter may hold back would be part of the next question.
    if (bInvalid || bPending || qsChar.size() != 1 || qsChar.at(0) == QChar(QChar::ReplacementCharacter))
        m_pAskState.reset();
    if (bInvalid || (iLength == 1 && qsChar.size() == 1 && KX_STRING::isStandIn(qsChar.at(0)))) {
        result.kind = Outcome::Bad;
        return result;
    }
    if (bPending || qsChar.isEmpty())
        return result;
    // Some codecs answer U+FFFD without counting it invalid; only the bytes
    // of U+FFFD itself are that character.
    if (qsChar.contains(QChar(QChar::ReplacementCharacter))) {
        const QByteArray qbaBack = m_pCodec->fromUnicode(qsChar);
        if (qbaBack != QByteArray::fromRawData(pBytes, iLength)) {
            // A replacement the codec has finished stays in whatever the
            // bytes after it add, and is no character unless written back
            // it begins as these bytes do.
            if (qbaBack.isEmpty() || uchar(qbaBack.at(0)) != p[0])
                result.kind = Outcome::Bad;
            return result;
        }
    }
    if (qsChar.size() > 2) {
        result.kind = Outcome::Ask;
        return result;
    }
    result.kind = Outcome::Take;
    result.iUnits = quint8(qsChar.size());
    result.acUnits[0] = qsChar.at(0).unicode();
    if (qsChar.size() == 2)
        result.acUnits[1] = qsChar.at(1).unicode();
    return result;
}
