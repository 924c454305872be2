#include "KX_STRING.h"

#include "KX_Platform.h"
#include "KX_Utf8.h"

#include <QByteArray>
#include <QTextCodec>
#include <QVector>

#include <cstring>

namespace {

bool startsWith(const QByteArray &qbaData, const char *szPrefix, int iLength)
{
    return qbaData.size() >= iLength && memcmp(qbaData.constData(), szPrefix, size_t(iLength)) == 0;
}

int countLineFeeds(const char *pData, int iSize)
{
    int iCount = 0;
    for (const char *p = pData; (p = static_cast<const char *>(memchr(p, '\n', size_t(pData + iSize - p)))); ++p)
        ++iCount;
    return iCount;
}

bool hasReplacement(const QString &qsText)
{
    return qsText.contains(QChar(QChar::ReplacementCharacter));
}

// What needs a look one character at a time: a replacement, or a stand-in
// that may be a single byte's.
bool needsCharacterLook(const QString &qsText)
{
    return hasReplacement(qsText) || KX_STRING::hasStandIn(qsText);
}

// Character by character, for a line where the codec met something that is
// no character: a codec may take the bytes after a bad one into it (Qt's
// GB18030 reads 8D 34 AE 31 as one unknown four-byte character, and the
// digits with it), so each character is the shortest run of bytes the codec
// decodes on its own, and a byte that starts none is one U+FFFD.
QString decodeByCharacter(QTextCodec *pCodec, const char *pData, int iSize)
{
    QString qsText;
    qsText.reserve(iSize);
    for (int i = 0; i < iSize;) {
        // Every codec of a locale reads ASCII as ASCII.
        if (uchar(pData[i]) < 0x80) {
            qsText += QLatin1Char(pData[i++]);
            continue;
        }
        int iTaken = 0;
        for (int iLength = 1; iTaken == 0 && iLength <= 4 && i + iLength <= iSize; ++iLength) {
            QTextCodec::ConverterState state;
            const QString qsChar = pCodec->toUnicode(pData + i, iLength, &state);
            if (state.invalidChars != 0 || (iLength == 1 && qsChar.size() == 1 && KX_STRING::isStandIn(qsChar.at(0))))
                break;
            // Some codecs answer U+FFFD without counting it invalid; only the
            // bytes of U+FFFD itself are that character.
            if (state.remainingChars == 0 && !qsChar.isEmpty()
                && (!hasReplacement(qsChar) || pCodec->fromUnicode(qsChar) == QByteArray::fromRawData(pData + i, iLength))) {
                qsText += qsChar;
                iTaken = iLength;
            }
        }
        if (iTaken == 0) {
            qsText += QChar(QChar::ReplacementCharacter);
            iTaken = 1;
        }
        i += iTaken;
    }
    return qsText;
}

// One line, without its line feed.
QString decodeLine(QTextCodec *pCodec, const char *pData, int iSize)
{
    // A line feed behind it shows whether the line ends inside a character:
    // a codec then either replaces the open sequence or takes the line feed
    // into it, where decoding the line alone would silently drop the bytes.
    QByteArray qbaLine;
    qbaLine.reserve(iSize + 1);
    qbaLine.append(pData, iSize).append('\n');
    QString qsLine = pCodec->toUnicode(qbaLine.constData(), qbaLine.size());
    if (qsLine.endsWith(QLatin1Char('\n')) && !needsCharacterLook(qsLine)) {
        qsLine.chop(1);
        return qsLine;
    }
    return decodeByCharacter(pCodec, pData, iSize);
}

} // namespace

QString KX_STRING::decodeLines(QTextCodec *pCodec, const char *pData, int iSize)
{
    if (iSize <= 0)
        return QString();
    // The complete lines in one go where the codec keeps every line feed and
    // meets nothing that is no character, as it does in a well-formed list;
    // otherwise line by line. The last line, with nothing behind it to close
    // an open character, on its own.
    int iComplete = iSize;
    while (iComplete > 0 && pData[iComplete - 1] != '\n')
        --iComplete;
    QString qsText = pCodec->toUnicode(pData, iComplete);
    if (qsText.count(QLatin1Char('\n')) != countLineFeeds(pData, iComplete) || needsCharacterLook(qsText)) {
        qsText.clear();
        for (int iFrom = 0; iFrom < iComplete;) {
            const int iEnd = int(static_cast<const char *>(memchr(pData + iFrom, '\n', size_t(iComplete - iFrom))) - pData);
            qsText += decodeLine(pCodec, pData + iFrom, iEnd - iFrom);
            qsText += QLatin1Char('\n');
            iFrom = iEnd + 1;
        }
    }
    if (iComplete < iSize)
        qsText += decodeLine(pCodec, pData + iComplete, iSize - iComplete);
    return qsText;
}

bool KX_STRING::hasStandIn(const QString &qsText)
{
    for (const QChar c : qsText) {
        if (isStandIn(c))
            return true;
    }
    return false;
}

bool KX_STRING::replaceLoneSurrogates(QString &qsText, int iFrom, int iTo)
{
    if (iTo < 0 || iTo > qsText.size())
        iTo = qsText.size();
    bool bReplaced = false;
    const QChar *pText = qsText.constData();
    for (int i = iFrom; i < iTo; ++i) {
        if (!pText[i].isSurrogate())
            continue;
        if (pText[i].isHighSurrogate() && i + 1 < iTo && pText[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        // Detaches only where something is replaced.
        qsText[i] = QChar(QChar::ReplacementCharacter);
        pText = qsText.constData();
        bReplaced = true;
    }
    return bReplaced;
}

QString KX_STRING::decodeText(const QByteArray &qbaData, const QString &qsCodecName)
{
    if (qbaData.isEmpty())
        return QString();

    if (startsWith(qbaData, "\xFF\xFE", 2) || startsWith(qbaData, "\xFE\xFF", 2)) {
        // The decoder takes the byte order from the mark and drops it.
        const int iUnits = qbaData.size() / 2;
        const char *pBytes = qbaData.constData();
        QString qsText;
        if (reinterpret_cast<quintptr>(pBytes) % alignof(char16_t) == 0) {
            qsText = QString::fromUtf16(reinterpret_cast<const char16_t *>(pBytes), iUnits);
        } else {
            QVector<char16_t> qvUnits(iUnits);
            memcpy(qvUnits.data(), pBytes, size_t(iUnits) * sizeof(char16_t));
            qsText = QString::fromUtf16(qvUnits.constData(), iUnits);
        }
        replaceLoneSurrogates(qsText);
        // An odd last byte cannot form a unit, but it was in the list.
        if (qbaData.size() % 2 != 0)
            qsText += QChar(QChar::ReplacementCharacter);
        return qsText;
    }

    const bool bUtf8Mark = startsWith(qbaData, "\xEF\xBB\xBF", 3);
    // The explicit lengths matter: the QByteArray overloads stop at the
    // first NUL byte and would silently drop every code after it.
    if (bUtf8Mark)
        return QString::fromUtf8(qbaData.constData() + 3, qbaData.size() - 3);
    if (qsCodecName.compare(QLatin1String("UTF8"), Qt::CaseSensitive) == 0)
        return QString::fromUtf8(qbaData.constData(), qbaData.size());
    QTextCodec *pLocal = KX_Platform::systemTextCodec();
    if (pLocal->mibEnum() == 106
        || (KX_Utf8::hasHighBytes(reinterpret_cast<const uchar *>(qbaData.constData()),
                                reinterpret_cast<const uchar *>(qbaData.constData()) + qbaData.size())
            && KX_Utf8::isValid(qbaData.constData(), qbaData.size())))
        return QString::fromUtf8(qbaData.constData(), qbaData.size());
    return decodeLines(pLocal, qbaData.constData(), qbaData.size());
}

QString KX_STRING::fromGb2312(const char *szText)
{
    if (!szText)
        return QString();
    if (QTextCodec *pCodec = QTextCodec::codecForName("GB2312"))
        return pCodec->toUnicode(szText);
    // A Qt build without its Chinese codecs: keep every byte visible rather
    // than lose the text.
    return QString::fromLatin1(szText);
}
