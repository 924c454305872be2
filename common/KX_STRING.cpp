#include "KX_STRING.h"

#include <QByteArray>
#include <QTextCodec>
#include <QVector>

#include <cstring>

namespace {

bool startsWith(const QByteArray &qbaData, const char *szPrefix, int iLength)
{
    return qbaData.size() >= iLength && memcmp(qbaData.constData(), szPrefix, size_t(iLength)) == 0;
}

} // namespace

QString KX_STRING::decodeText(const QByteArray &qbaData, const QString &qsCodecName)
{
    if (qbaData.isEmpty())
        return QString();

    if (startsWith(qbaData, "\xFF\xFE", 2) || startsWith(qbaData, "\xFE\xFF", 2)) {
        // The decoder takes the byte order from the mark and drops it; an odd
        // trailing byte cannot form a unit and is left out.
        const int iUnits = qbaData.size() / 2;
        const char *pBytes = qbaData.constData();
        if (reinterpret_cast<quintptr>(pBytes) % alignof(char16_t) == 0)
            return QString::fromUtf16(reinterpret_cast<const char16_t *>(pBytes), iUnits);
        QVector<char16_t> qvUnits(iUnits);
        memcpy(qvUnits.data(), pBytes, size_t(iUnits) * sizeof(char16_t));
        return QString::fromUtf16(qvUnits.constData(), iUnits);
    }

    const bool bUtf8Mark = startsWith(qbaData, "\xEF\xBB\xBF", 3);
    // The explicit lengths matter: the QByteArray overloads stop at the
    // first NUL byte and would silently drop every code after it.
    if (bUtf8Mark)
        return QString::fromUtf8(qbaData.constData() + 3, qbaData.size() - 3);
    if (qsCodecName.compare(QLatin1String("UTF8"), Qt::CaseSensitive) == 0)
        return QString::fromUtf8(qbaData.constData(), qbaData.size());
    return QString::fromLocal8Bit(qbaData.constData(), qbaData.size());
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
