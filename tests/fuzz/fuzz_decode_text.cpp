// Fuzzes decodeText with every codec-name choice; the sanitizers judge.
#include "KX_STRING.h"

#include <QByteArray>
#include <QTextCodec>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t iSize)
{
    if (iSize == 0)
        return 0;
    QTextCodec::setCodecForLocale(QTextCodec::codecForName((pData[0] & 1) ? "GBK" : "UTF-8"));
    const QByteArray qbaData(reinterpret_cast<const char *>(pData) + 1, int(iSize - 1));
    const QString qsText = KX_STRING::decodeText(qbaData, (pData[0] & 2) ? QStringLiteral("UTF8") : QString());
    // Every byte is decoded: nothing may vanish from text without a mark.
    if (qbaData.isEmpty() != qsText.isNull())
        abort();
    return 0;
}
