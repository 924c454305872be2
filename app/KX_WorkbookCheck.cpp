#include "KX_WorkbookCheck.h"

#include <QByteArray>
#include <QIODevice>

#include <cstring>
#include <memory>

#include <zlib.h>

namespace {

quint32 u16(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8;
}

quint32 u32(const uchar *p)
{
    return u16(p) | u16(p + 2) << 16;
}

quint64 u64(const uchar *p)
{
    return quint64(u32(p)) | quint64(u32(p + 4)) << 32;
}

const uchar *bytes(const QByteArray &qba)
{
    return reinterpret_cast<const uchar *>(qba.constData());
}

QByteArray readAt(QIODevice &file, qint64 iOffset, qint64 iSize)
{
    if (iOffset < 0 || iSize < 0 || !file.seek(iOffset))
        return QByteArray();
    return file.read(iSize);
}

struct Entry
{
    QByteArray qbaName;
    quint32 iMethod = 0;
    quint32 iCrc = 0;
    quint64 iCompressed = 0;
    quint64 iSize = 0;
    quint64 iHeaderOffset = 0;
};

// What a part decompresses to: its size, checksum and end, and for a
// worksheet how many rows end in it.
struct Content
{
    quint64 iSize = 0;
    uLong iCrc = crc32(0L, Z_NULL, 0);
    qint64 iRows = 0;
    QByteArray qbaEnd;
};

const char szRowEnd[] = "</row>";
const int iRowEndSize = int(sizeof szRowEnd) - 1;

// Takes the next piece of a part; pData has iCarry bytes of the piece before
// in front of it, so that a row's end split between pieces is counted once.
void takePiece(Content &content, const char *pData, qint64 iCarry, qint64 iSize)
{
    content.iCrc = crc32(content.iCrc, reinterpret_cast<const Bytef *>(pData + iCarry), uInt(iSize));
    content.iSize += quint64(iSize);
    const char *pEnd = pData + iCarry + iSize;
    for (const char *p = pData; pEnd - p >= iRowEndSize;) {
        p = static_cast<const char *>(memchr(p, '<', size_t(pEnd - p - iRowEndSize + 1)));
        if (!p)
            break;
        if (memcmp(p, szRowEnd, iRowEndSize) == 0)
            ++content.iRows;
        ++p;
    }
    const qint64 iLast = qMin<qint64>(iSize, 64);
    content.qbaEnd.append(pEnd - iLast, int(iLast));
    if (content.qbaEnd.size() > 64)
        content.qbaEnd = content.qbaEnd.right(64);
}

bool decompress(QIODevice &file, const Entry &entry, Content &content)
{
    const QByteArray qbaLocal = readAt(file, qint64(entry.iHeaderOffset), 30);
    if (qbaLocal.size() != 30 || u32(bytes(qbaLocal)) != 0x04034b50)
        return false;
    qint64 iOffset = qint64(entry.iHeaderOffset) + 30 + u16(bytes(qbaLocal) + 26) + u16(bytes(qbaLocal) + 28);
    if (!file.seek(iOffset))
        return false;

    const qint64 iPiece = 1 << 18;
    std::unique_ptr<char[]> pOut(new char[size_t(iPiece + iRowEndSize)]);
    qint64 iCarry = 0;
    // The last bytes of each piece go in front of the next.
    const auto take = [&](qint64 iGot) {
        takePiece(content, pOut.get(), iCarry, iGot);
        const qint64 iHave = iCarry + iGot;
        const qint64 iKeep = qMin<qint64>(iHave, iRowEndSize - 1);
        memmove(pOut.get(), pOut.get() + iHave - iKeep, size_t(iKeep));
        iCarry = iKeep;
    };
    quint64 iLeft = entry.iCompressed;
    if (entry.iMethod == 0) {
        while (iLeft > 0) {
            const qint64 iRead = file.read(pOut.get() + iCarry, qint64(qMin<quint64>(iLeft, quint64(iPiece))));
            if (iRead <= 0)
                return false;
            iLeft -= quint64(iRead);
            take(iRead);
        }
        return true;
    }
    if (entry.iMethod != 8)
        return false;

    z_stream stream;
    memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    QByteArray qbaIn(int(iPiece), Qt::Uninitialized);
    int iStatus = Z_OK;
    while (iStatus != Z_STREAM_END) {
        if (stream.avail_in == 0 && iLeft > 0) {
            const qint64 iRead = file.read(qbaIn.data(), qint64(qMin<quint64>(iLeft, quint64(iPiece))));
            if (iRead <= 0)
                break;
            iLeft -= quint64(iRead);
            stream.next_in = reinterpret_cast<Bytef *>(qbaIn.data());
            stream.avail_in = uInt(iRead);
        }
        stream.next_out = reinterpret_cast<Bytef *>(pOut.get() + iCarry);
        stream.avail_out = uInt(iPiece);
        // Z_BUF_ERROR where the input ends before the stream does.
        iStatus = inflate(&stream, Z_NO_FLUSH);
        if (iStatus != Z_OK && iStatus != Z_STREAM_END)
            break;
        take(iPiece - qint64(stream.avail_out));
    }
    inflateEnd(&stream);
    return iStatus == Z_STREAM_END;
}

// The zip's list of parts, from its end record (the 64-bit one where the
// library wrote that).
bool readEntries(QIODevice &file, QVector<Entry> &entries)
{
    const qint64 iFileSize = file.size();
    const qint64 iTailAt = qMax<qint64>(0, iFileSize - (22 + 0xFFFF));
    const QByteArray qbaTail = readAt(file, iTailAt, iFileSize - iTailAt);
    int iEnd = qbaTail.size() - 22;
    while (iEnd >= 0 && u32(bytes(qbaTail) + iEnd) != 0x06054b50)
        --iEnd;
    if (iEnd < 0)
        return false;
    const uchar *pEnd = bytes(qbaTail) + iEnd;
    quint64 iCount = u16(pEnd + 10);
    quint64 iDirectorySize = u32(pEnd + 12);
    quint64 iDirectoryAt = u32(pEnd + 16);
    if (iCount == 0xFFFF || iDirectorySize == 0xFFFFFFFF || iDirectoryAt == 0xFFFFFFFF) {
        const QByteArray qbaLocator = readAt(file, iTailAt + iEnd - 20, 20);
        if (qbaLocator.size() != 20 || u32(bytes(qbaLocator)) != 0x07064b50)
            return false;
        const QByteArray qbaEnd64 = readAt(file, qint64(u64(bytes(qbaLocator) + 8)), 56);
        if (qbaEnd64.size() != 56 || u32(bytes(qbaEnd64)) != 0x06064b50)
            return false;
        iCount = u64(bytes(qbaEnd64) + 32);
        iDirectorySize = u64(bytes(qbaEnd64) + 40);
        iDirectoryAt = u64(bytes(qbaEnd64) + 48);
    }
    // A workbook lists a few dozen parts.
    if (iDirectorySize > (1 << 24) || iCount > 100000)
        return false;
    const QByteArray qbaDirectory = readAt(file, qint64(iDirectoryAt), qint64(iDirectorySize));
    if (quint64(qbaDirectory.size()) != iDirectorySize)
        return false;
    const uchar *p = bytes(qbaDirectory);
    const uchar *pStop = p + qbaDirectory.size();
    for (quint64 i = 0; i < iCount; ++i) {
        if (pStop - p < 46 || u32(p) != 0x02014b50)
            return false;
        Entry entry;
        entry.iMethod = u16(p + 10);
        entry.iCrc = u32(p + 16);
        entry.iCompressed = u32(p + 20);
        entry.iSize = u32(p + 24);
        entry.iHeaderOffset = u32(p + 42);
        const int iNameSize = int(u16(p + 28));
        const int iExtraSize = int(u16(p + 30));
        const int iCommentSize = int(u16(p + 32));
        if (pStop - p < 46 + iNameSize + iExtraSize + iCommentSize)
            return false;
        entry.qbaName = QByteArray(reinterpret_cast<const char *>(p + 46), iNameSize);
        // The 64-bit values stand in the extra field, in this order, for
        // each one marked as too large for its place.
        for (const uchar *pExtra = p + 46 + iNameSize; pExtra + 4 <= p + 46 + iNameSize + iExtraSize;) {
            const quint32 iId = u16(pExtra);
            const quint32 iLength = u16(pExtra + 2);
            const uchar *pValue = pExtra + 4;
            if (iId == 0x0001) {
                for (quint64 *pField : {&entry.iSize, &entry.iCompressed, &entry.iHeaderOffset}) {
                    if (*pField == 0xFFFFFFFF && pValue + 8 <= pExtra + 4 + iLength) {
                        *pField = u64(pValue);
                        pValue += 8;
                    }
                }
            }
            pExtra += 4 + iLength;
        }
        entries.append(entry);
        p += 46 + iNameSize + iExtraSize + iCommentSize;
    }
    return true;
}

// Worksheet N's part, or 0.
int sheetNumber(const QByteArray &qbaName)
{
    const QByteArray qbaPrefix = QByteArrayLiteral("xl/worksheets/sheet");
    if (!qbaName.startsWith(qbaPrefix) || !qbaName.endsWith(".xml"))
        return 0;
    bool bNumber = false;
    const int iNumber = qbaName.mid(qbaPrefix.size(), qbaName.size() - qbaPrefix.size() - 4).toInt(&bNumber);
    return bNumber ? iNumber : 0;
}

} // namespace

namespace KX_WorkbookCheck {

bool isWhole(QIODevice &file, const QVector<qint64> &rowsPerSheet)
{
    QVector<Entry> entries;
    if (!readEntries(file, entries))
        return false;
    int iSheets = 0;
    for (const Entry &entry : qAsConst(entries)) {
        Content content;
        if (!decompress(file, entry, content) || content.iSize != entry.iSize || content.iCrc != entry.iCrc)
            return false;
        // Directory entries aside, every part is XML and ends with a tag.
        if (entry.qbaName.endsWith('/'))
            continue;
        if (content.iSize == 0 || !content.qbaEnd.trimmed().endsWith('>'))
            return false;
        const int iSheet = sheetNumber(entry.qbaName);
        if (iSheet == 0)
            continue;
        if (iSheet > rowsPerSheet.size() || content.iRows != rowsPerSheet.at(iSheet - 1)
            || !content.qbaEnd.trimmed().endsWith("</worksheet>"))
            return false;
        ++iSheets;
    }
    return iSheets == rowsPerSheet.size();
}

} // namespace KX_WorkbookCheck
