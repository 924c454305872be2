/*
 * Scans XML for '<' and gives each whole element of one name to a decider, copying the text
 * between them unchanged. feed() joins what the last call held back with the new piece, and holds
 * back again whatever markup the piece cuts off. element() measures a match, using the tag
 * helpers. Once m_bStopped is set nothing clears it, and later pieces are only appended. finish()
 * has to come last, or held bytes are lost.
 */
#include "KX_XmlElementFilter.h"

#include <cstring>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool endsName(char c)
{
    return isSpace(c) || c == '>' || c == '/';
}

const char *findChar(const char *pFrom, const char *pEnd, char c)
{
    return pFrom < pEnd ? static_cast<const char *>(memchr(pFrom, c, size_t(pEnd - pFrom))) : nullptr;
}

// The end of the name of the tag opened at pTag; null when the name has a
// prefix, pEnd when it is not complete yet.
const char *nameEnd(const char *pTag, const char *pEnd)
{
    const char *p = pTag + 1;
    for (; p < pEnd && !endsName(*p); ++p) {
        if (*p == ':')
            return nullptr;
    }
    return p;
}

bool isName(const char *pTag, const char *pNameEnd, const QByteArray &qbaName)
{
    // The length is compared first, so that "rows" does not match "row" and memcmp stays inside
    // the name.
    return pNameEnd - (pTag + 1) == qbaName.size() && memcmp(pTag + 1, qbaName.constData(), size_t(qbaName.size())) == 0;
}

// The '>' that ends the tag opened at pTag, past quoted values; null when
// it is not there yet, pEnd when the tag is broken.
const char *tagEnd(const char *pTag, const char *pEnd)
{
    // Holds the open quote character, so that a '>' or the other kind of quote inside a value does
    // not end anything.
    char cQuote = 0;
    for (const char *p = pTag + 1; p < pEnd; ++p) {
        if (cQuote) {
            if (*p == cQuote)
                cQuote = 0;
        } else if (*p == '"' || *p == '\'') {
            cQuote = *p;
        } else if (*p == '>') {
            return p;
        } else if (*p == '<') {
            return pEnd;
        }
    }
    return nullptr;
}

} // namespace

// m_qbaEnd leaves out the '>', since XML allows space before it, as in "</row >".
KX_XmlElementFilter::KX_XmlElementFilter(const QByteArray &qbaName, Decide decide)
    : m_qbaName(qbaName)
    , m_qbaEnd("</" + qbaName)
    , m_decide(std::move(decide))
{
}

int KX_XmlElementFilter::element(const char *pData, int iSize, int i) const
{
    const char *pEnd = pData + iSize;
    const char *pStart = pData + i;
    const char *pTagEnd = tagEnd(pStart, pEnd);
    // Null asks for more data here, while pEnd means broken; nameEnd() uses the two the other way
    // round. The size limit keeps an element that never ends from being held for ever.
    if (!pTagEnd)
        return iSize - i > iMaxElement ? -1 : 0;
    if (pTagEnd == pEnd)
        return -1;
    // For "<c/>" the '>' is at offset 3, which gives a length of 4.
    if (pTagEnd[-1] == '/')
        return int(pTagEnd + 1 - pStart);
    for (const char *p = findChar(pTagEnd + 1, pEnd, '<'); p; p = findChar(p + 1, pEnd, '<')) {
        if (p + 1 >= pEnd)
            break;
        if (p[1] == '!' || p[1] == '?')
            return -1;
        if (p[1] == '/') {
            const int iLeft = int(pEnd - p);
            // For "row" this needs 6 bytes: "</row" and one more to show that the name ends there.
            // With fewer, waiting loses nothing, as the element's own end tag is still to come.
            if (iLeft < m_qbaEnd.size() + 1)
                break;
            if (memcmp(p, m_qbaEnd.constData(), size_t(m_qbaEnd.size())) != 0)
                continue;
            const char *pAfter = p + m_qbaEnd.size();
            while (pAfter < pEnd && isSpace(*pAfter))
                ++pAfter;
            if (pAfter >= pEnd)
                break;
            // A longer name that only starts like ours, such as "</rows>".
            if (*pAfter != '>')
                continue;
            return int(pAfter + 1 - pStart);
        }
        // A start tag inside: no prefix, and not one of ours again.
        const char *pName = nameEnd(p, pEnd);
        if (!pName)
            return -1;
        if (pName >= pEnd)
            break;
        // With one of ours nested inside, the first end tag found would close the inner element,
        // not this one.
        if (isName(p, pName, m_qbaName))
            return -1;
    }
    return iSize - i > iMaxElement ? -1 : 0;
}

void KX_XmlElementFilter::feed(const char *pData, int iSize, QByteArray &qbaOut)
{
    if (m_bStopped) {
        qbaOut.append(pData, iSize);
        return;
    }
    QByteArray qbaWork;
    if (!m_qbaCarry.isEmpty()) {
        qbaWork = m_qbaCarry;
        qbaWork.append(pData, iSize);
        m_qbaCarry.clear();
        pData = qbaWork.constData();
        iSize = qbaWork.size();
    }
    const char *pEnd = pData + iSize;
    // Bytes before iEmitted are already dealt with, and those from iHold on wait for the next
    // piece.
    int iEmitted = 0;
    int iHold = iSize;
    const auto stop = [&]() {
        m_bStopped = true;
        qbaOut.append(pData + iEmitted, iSize - iEmitted);
    };
    for (const char *p = findChar(pData, pEnd, '<'); p; p = findChar(p, pEnd, '<')) {
        const int i = int(p - pData);
        if (p + 1 >= pEnd) {
            iHold = i;
            break;
        }
        if (p[1] == '!' || p[1] == '?') {
            // Comments, CDATA and instructions end at their first end mark,
            // whatever they hold; a document type may hold markup.
            const int iLeft = int(pEnd - p);
            const auto opens = [&](const char *pszMark) { return iLeft >= int(strlen(pszMark)) && memcmp(p, pszMark, strlen(pszMark)) == 0; };
            // True where the piece ends inside the mark: "<!-" may still become "<!--", so it is
            // held, while "<!D" can become neither mark and stops the filter.
            const auto mayOpen = [&](const char *pszMark) { return iLeft < int(strlen(pszMark)) && memcmp(p, pszMark, size_t(iLeft)) == 0; };
            const char *pszEnd = nullptr;
            int iSkip = 2;
            if (p[1] == '?') {
                pszEnd = "?>";
            } else if (opens("<!--")) {
                pszEnd = "-->";
                iSkip = 4;
            } else if (opens("<![CDATA[")) {
                pszEnd = "]]>";
                iSkip = 9;
            } else if (!mayOpen("<!--") && !mayOpen("<![CDATA[")) {
                return stop();
            }
            const QByteArray qbaWork = QByteArray::fromRawData(pData, iSize);
            // The search starts after the opening mark, so that the dashes of "<!-->" do not serve
            // as the end mark too.
            const int iEnd = pszEnd ? qbaWork.indexOf(pszEnd, i + iSkip) : -1;
            if (iEnd < 0) {
                if (iSize - i > iMaxElement)
                    return stop();
                iHold = i;
                break;
            }
            p = pData + iEnd;
            continue;
        }
        if (p[1] == '/') {
            // Steps past the '<', or findChar() would return the same one again.
            ++p;
            continue;
        }
        const char *pName = nameEnd(p, pEnd);
        if (!pName)
            return stop();
        if (pName >= pEnd) {
            iHold = i;
            break;
        }
        if (!isName(p, pName, m_qbaName)) {
            p = pName;
            continue;
        }
        const int iLength = element(pData, iSize, i);
        if (iLength < 0)
            return stop();
        if (iLength == 0) {
            iHold = i;
            break;
        }
        qbaOut.append(pData + iEmitted, i - iEmitted);
        // Set before the decider runs, so that on false stop() still appends the whole element. In
        // "ab<c/>d", "ab" goes out and iEmitted is 2; after a true it becomes 6, and "d" follows
        // at the end.
        iEmitted = i;
        if (!m_decide(p, p + iLength, qbaOut))
            return stop();
        iEmitted = i + iLength;
        p += iLength;
    }
    qbaOut.append(pData + iEmitted, iHold - iEmitted);
    m_qbaCarry = QByteArray(pData + iHold, iSize - iHold);
    // The other held pieces were measured above; this catches a tag name that runs on past the
    // limit without an end.
    if (m_qbaCarry.size() > iMaxElement) {
        m_bStopped = true;
        qbaOut.append(m_qbaCarry);
        m_qbaCarry.clear();
    }
}

void KX_XmlElementFilter::finish(QByteArray &qbaOut)
{
    // After a stop the carry is empty, so this adds nothing.
    qbaOut.append(m_qbaCarry);
    m_qbaCarry.clear();
}
