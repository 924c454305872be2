#include "KX_STRING.h"

#include "KX_Encoding.h"
#include "KX_LineDecoder.h"
#include "KX_Platform.h"
#include "KX_Utf8.h"

#include <QByteArray>
#include <QTextCodec>
#include <QVector>

#include <climits>
#include <cstring>

namespace {

bool startsWith(const QByteArray &qbaData, const char *szPrefix, int iLength)
{
    return qbaData.size() >= iLength && memcmp(qbaData.constData(), szPrefix, size_t(iLength)) == 0;
}

} // namespace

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

    if (KX_Encoding::startsWithUtf16Mark(qbaData.constData(), qbaData.size())) {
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

    const bool bUtf8Mark = startsWith(qbaData, KX_Encoding::acUtf8Mark, KX_Encoding::iUtf8MarkSize);
    // The explicit lengths matter: the QByteArray overloads stop at the
    // first NUL byte and would silently drop every code after it.
    if (bUtf8Mark)
        return QString::fromUtf8(qbaData.constData() + KX_Encoding::iUtf8MarkSize,
                                 qbaData.size() - KX_Encoding::iUtf8MarkSize);
    if (qsCodecName.compare(QLatin1String("UTF8"), Qt::CaseSensitive) == 0)
        return QString::fromUtf8(qbaData.constData(), qbaData.size());
    QTextCodec *pLocal = KX_Platform::systemTextCodec();
    if (pLocal->mibEnum() == KX_Encoding::iUtf8Mib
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
