// Fuzzes readLines over a file holding the fuzzed bytes and checks that the
// lines put back together give the decoded text.
#include "KX_File.h"
#include "KX_STRING.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t iSize)
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        return 0;
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    const QByteArray qbaData(reinterpret_cast<const char *>(pData), int(iSize));
    QFile file(dir.filePath(QStringLiteral("codes.txt")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(qbaData) != qbaData.size())
        return 0;
    file.close();
    if (!file.open(QIODevice::ReadOnly))
        return 0;

    KX_File kxFile;
    const QStringList qslLines = kxFile.readLines(&file, QString());
    if (kxFile.iErrorCode != 0)
        abort();
    if (qslLines.join(QLatin1Char('\n')) != KX_STRING::decodeText(qbaData, QString()))
        abort();
    return 0;
}
