// Fuzzes the chunked converter against the reference decoder: any
// difference in outcome, warnings or sheet bytes aborts.
#include "support/sheet_oracle.h"

#include <QTemporaryDir>
#include <QTextCodec>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t iSize)
{
    static QTemporaryDir dir;
    if (iSize == 0 || !dir.isValid())
        return 0;
    // The first byte picks the chunk size and the locale's codec.
    const int iChunkSize = (pData[0] & 0x3F) + 1;
    QTextCodec::setCodecForLocale(QTextCodec::codecForName((pData[0] & 0x40) ? "GBK" : "UTF-8"));
    const QByteArray qbaInput(reinterpret_cast<const char *>(pData) + 1, int(iSize - 1));
    const QString qsDifference = compareWithOracle(qbaInput, dir.path(), iChunkSize);
    if (!qsDifference.isEmpty()) {
        fprintf(stderr, "%s\n", qPrintable(qsDifference));
        abort();
    }
    return 0;
}
