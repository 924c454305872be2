#include "KX_STRING.h"

#include "KX_LineDecoder.h"
#include "KX_TextDecoding.h"
#include "KX_Utf8.h"

#include <QByteArray>
#include <QTextCodec>

#include <climits>

QString KX_STRING::decodeLines(QTextCodec *pCodec, const char *pData, int iSize)
{
    QString qsText;
    KX_LineDecoder decoder(pCodec);
    decoder.decodeLines(pData, iSize, qsText);
    return qsText;
}

int KX_STRING::moveToUtf8(QString &qsText, QByteArray &qbaOut, bool bLast, int iCount)
{
    int iEnd = iCount < 0 ? qsText.size() : qMin(iCount, qsText.size());
    if (!bLast && iEnd > 0 && qsText.at(iEnd - 1).isHighSurrogate())
        --iEnd;
    // Past what a QByteArray holds the line cannot be handed on at all.
    if (qint64(qbaOut.size()) + 3 * qint64(iEnd) > INT_MAX - 64)
        qBadAlloc();
    replaceLoneSurrogates(qsText, 0, iEnd);
    qbaOut += QStringView(qsText).left(iEnd).toUtf8();
    qsText.remove(0, iEnd);
    return iEnd;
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
    const char *pData = qbaData.constData();
    const int iSize = qbaData.size();
    const bool bUtf8Named = qsCodecName.compare(QLatin1String("UTF8"), Qt::CaseSensitive) == 0;
    const KX_TextDecoding::Start start = KX_TextDecoding::decideStart(pData, iSize, bUtf8Named);
    if (start.road == KX_TextDecoding::Start::Utf16)
        return KX_TextDecoding::Utf16Decoder::decodeAll(start.iUtf16Mib, pData, iSize);
    QTextCodec *pLocale = start.road == KX_TextDecoding::Start::Undecided ? KX_TextDecoding::undecidedCodec() : nullptr;
    if (pLocale && !KX_TextDecoding::Utf8Check::isUtf8(pData, iSize))
        return decodeLines(pLocale, pData, iSize);
    // What follows the marks is read as the middle of a text: a further mark
    // there is a character, as the stream keeps it.
    return KX_Utf8::decodeLine(pData + start.iUtf8Mark, pData + iSize);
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
