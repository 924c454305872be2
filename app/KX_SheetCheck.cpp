#include "KX_SheetCheck.h"

#include "KX_CsvBytes_p.h"
#include "KX_Encoding.h"
#include "KX_Format.h"
#include "KX_RowRules.h"
#include "KX_Utf8.h"

#include <QFile>

#include <cstring>

namespace {

const qint64 iChunk = KX_Format::iChunkSize;

// A row as the row rules write it, without its line end: the trimmed,
// valid code, quoted where it holds a comma, a double quote or a carriage
// return, then the empty second column.
bool isRow(const char *pBegin, const char *pEnd)
{
    if (pEnd - pBegin < 2 || pEnd[-1] != ',')
        return false;
    --pEnd;
    QByteArray qbaCode;
    const char *pCode = pBegin;
    const char *pCodeEnd = pEnd;
    if (*pBegin == '"') {
        if (pEnd - pBegin < 2 || pEnd[-1] != '"')
            return false;
        // Each quote inside doubled, and nothing else.
        for (const char *p = pBegin + 1; p < pEnd - 1; ++p) {
            if (*p == '"' && (p + 1 >= pEnd - 1 || *++p != '"'))
                return false;
            qbaCode.append(*p);
        }
        pCode = qbaCode.constData();
        pCodeEnd = pCode + qbaCode.size();
    }
    const auto *p = reinterpret_cast<const uchar *>(pCode);
    const auto *pStop = reinterpret_cast<const uchar *>(pCodeEnd);
    if (p == pStop || KX_CsvBytes::hasQuoteBytes(p, pStop) != (*pBegin == '"')
        || !KX_Utf8::isValid(pCode, pCodeEnd - pCode))
        return false;
    const uchar *pTrimmed = p;
    const uchar *pTrimmedEnd = pStop;
    KX_Utf8::trim(pTrimmed, pTrimmedEnd, !KX_Utf8::hasHighBytes(p, pStop));
    return pTrimmed == p && pTrimmedEnd == pStop;
}

} // namespace

bool KX_SheetCheck::isUntouched(QIODevice &sheet)
{
    const QByteArray qbaFirst = QByteArray(KX_Encoding::acUtf8Mark, KX_Encoding::iUtf8MarkSize)
        + KX_RowRules::header().toUtf8() + KX_Format::szLineEnd;
    QByteArray qbaBuffer;
    qint64 iLine = 0;
    bool bEnd = false;
    while (!bEnd) {
        const qint64 iKept = qbaBuffer.size();
        qbaBuffer.resize(int(iKept + iChunk));
        const qint64 iRead = sheet.read(qbaBuffer.data() + iKept, iChunk);
        if (iRead < 0)
            return false;
        qbaBuffer.resize(int(iKept + iRead));
        bEnd = iRead == 0;
        // Whole lines, each ending in CR LF; the rest waits for more.
        const char *p = qbaBuffer.constData();
        const char *const pEnd = p + qbaBuffer.size();
        while (const char *pLf = static_cast<const char *>(memchr(p, '\n', size_t(pEnd - p)))) {
            if (iLine == 0 ? qbaFirst != QByteArray::fromRawData(p, int(pLf + 1 - p))
                           : pLf == p || pLf[-1] != '\r' || !isRow(p, pLf - 1))
                return false;
            ++iLine;
            p = pLf + 1;
        }
        qbaBuffer.remove(0, int(p - qbaBuffer.constData()));
        // Rows are never longer than the codes a cell of memory held.
        if (qbaBuffer.size() > (1 << 30))
            return false;
    }
    // Nothing after the last line end. An empty file holds nothing either.
    return qbaBuffer.isEmpty();
}

bool KX_SheetCheck::isUntouched(const QString &qsPath)
{
    QFile sheet(qsPath);
    return sheet.open(QIODevice::ReadOnly) && isUntouched(sheet);
}
