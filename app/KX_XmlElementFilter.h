#ifndef KX_XMLELEMENTFILTER_H
#define KX_XMLELEMENTFILTER_H

#include <QByteArray>
#include <QLatin1String>

#include <cstring>
#include <functional>

// Stands between inflated XML and QXmlStreamReader, and hands each whole
// element of one name to a decider, which writes what the reader is to see
// of it: the element, a short stand-in, or nothing. A worksheet's rows of a
// code alone and the shared strings no one asked for then cost a scan of
// their bytes instead of a parse.
//
// Only where a scan cannot be fooled: markup is found by '<', which XML
// allows nowhere else but in comments, CDATA and processing instructions.
// At the first of those, or at a prefixed name, an element cut short, a
// nested one of the same name, or when the decider asks, the filter stops
// for good and the rest passes as it is, for the reader to judge.
class KX_XmlElementFilter
{
public:
    // pBegin..pEnd is the element from '<' to its end tag's '>', or its
    // empty tag. Returns false to stop filtering; the element then passes
    // as it is, after whatever the decider has written.
    using Decide = std::function<bool(const char *pBegin, const char *pEnd, QByteArray &qbaOut)>;

    KX_XmlElementFilter(const QByteArray &qbaName, Decide decide);

    // Appends to qbaOut what the reader is to see of the next piece; the
    // end of an element still to come is held back.
    void feed(const char *pData, int iSize, QByteArray &qbaOut);
    // The end of the part: what is held back passes as it is.
    void finish(QByteArray &qbaOut);

    bool isStopped() const { return m_bStopped; }

    // Elements longer than this pass as they are, and the filter stops.
    static constexpr int iMaxElement = 1 << 22;

    // Each attribute of the start tag at pBegin ('<'), its name and its
    // value as written, until handler(QLatin1String, QLatin1String) returns
    // false; false then, or when the tag cannot be read.
    template <typename Handler>
    static bool forEachAttribute(const char *pBegin, const char *pEnd, Handler handler);

private:
    // The element at pData[i] ('<'): its length, 0 when it is not complete
    // yet, -1 when the filter is to stop.
    int element(const char *pData, int iSize, int i) const;

    QByteArray m_qbaName;
    QByteArray m_qbaEnd;
    Decide m_decide;
    QByteArray m_qbaCarry;
    bool m_bStopped = false;
};

template <typename Handler>
bool KX_XmlElementFilter::forEachAttribute(const char *pBegin, const char *pEnd, Handler handler)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const char *p = pBegin + 1;
    while (p < pEnd && !isSpace(*p) && *p != '>' && *p != '/')
        ++p;
    for (;;) {
        while (p < pEnd && isSpace(*p))
            ++p;
        if (p >= pEnd)
            return false;
        if (*p == '>' || *p == '/')
            return true;
        const char *pName = p;
        while (p < pEnd && !isSpace(*p) && *p != '=' && *p != '>' && *p != '/')
            ++p;
        const QLatin1String name(pName, int(p - pName));
        while (p < pEnd && isSpace(*p))
            ++p;
        if (p >= pEnd || *p != '=')
            return false;
        ++p;
        while (p < pEnd && isSpace(*p))
            ++p;
        if (p >= pEnd || (*p != '"' && *p != '\''))
            return false;
        const char *pValue = p + 1;
        const char *pValueEnd = static_cast<const char *>(memchr(pValue, *p, size_t(pEnd - pValue)));
        if (!pValueEnd)
            return false;
        if (!handler(name, QLatin1String(pValue, int(pValueEnd - pValue))))
            return false;
        p = pValueEnd + 1;
    }
}

#endif // KX_XMLELEMENTFILTER_H
