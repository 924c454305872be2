#include "KX_LineSource.h"

#include "KX_Encoding.h"
#include "KX_LineDecoder.h"
#include "KX_Platform.h"
#include "KX_STRING.h"
#include "KX_Utf8.h"

#include <QDateTime>
#include <QtEndian>
#include <QThread>
#include <QTextCodec>

#include <climits>
#include <cstring>

namespace {


// How shortly before it was opened a list may have been written for its
// times to miss a write during the reading: a tick of the system's clock, a
// FAT volume's two seconds, a little skew with a network server.
const qint64 iRacyWindow = Q_INT64_C(3000000000);

// A list whose times keep moving while it is compared is given up.
const int iComparisons = 3;

// How the files most often dropped by mistake begin. Each holds bytes that
// no list starts with.
struct Signature
{
    const char *pszBytes;
    int iLength;
    KX_LineSource::Content content;
};
const Signature aSignatures[] = {
    {"PK\x03\x04", 4, KX_LineSource::ZipArchive},
    {"PK\x05\x06", 4, KX_LineSource::ZipArchive},
    {"PK\x07\x08", 4, KX_LineSource::ZipArchive},
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8, KX_LineSource::OfficeFile},
    {"\x89PNG\r\n\x1A\n", 8, KX_LineSource::Image},
    {"\xFF\xD8\xFF", 3, KX_LineSource::Image},
    {"II*\0", 4, KX_LineSource::Image},
    {"MM\0*", 4, KX_LineSource::Image},
    {"\x1F\x8B", 2, KX_LineSource::Archive},
    {"7z\xBC\xAF\x27\x1C", 6, KX_LineSource::Archive},
    {"Rar!\x1A\x07", 6, KX_LineSource::Archive},
    {"\xFD" "7zXZ\0", 6, KX_LineSource::Archive},
    {"\x28\xB5\x2F\xFD", 4, KX_LineSource::Archive},
    {"\x04\x22\x4D\x18", 4, KX_LineSource::Archive},
    {"\x7F" "ELF", 4, KX_LineSource::Binary},
    {"\xCF\xFA\xED\xFE", 4, KX_LineSource::Binary},
    {"\xCE\xFA\xED\xFE", 4, KX_LineSource::Binary},
    {"\xCA\xFE\xBA\xBE", 4, KX_LineSource::Binary},
};

// A bzip2 stream: "BZh", its block size as a digit, then the block's magic
// number, which no text holds.
bool isBzip2(const char *pData, int iSize)
{
    return iSize >= 10 && memcmp(pData, "BZh", 3) == 0 && pData[3] >= '1' && pData[3] <= '9'
        && memcmp(pData + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0;
}

// Signatures that are ASCII words, which a list's first code may start with:
// a GIF's screen size follows in binary (two little-endian numbers, whose
// high bytes are control characters for any size below 8192), and a PDF
// holds objects ("1 0 obj").
bool isGif(const char *pData, int iSize)
{
    if (iSize < 10 || (memcmp(pData, "GIF87a", 6) != 0 && memcmp(pData, "GIF89a", 6) != 0))
        return false;
    for (int i = 6; i < 10; ++i) {
        const uchar c = uchar(pData[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return true;
    }
    return false;
}

bool isPdf(const char *pData, int iSize)
{
    return iSize >= 5 && memcmp(pData, "%PDF-", 5) == 0
        && QByteArray::fromRawData(pData, iSize).contains(QByteArrayLiteral(" obj"));
}

// NUL bytes that a text list may hold by accident: a few, and well under
// one in sixty-four bytes (random bytes have one in 256).
const int iStrayNuls = 8;
const int iNulShare = 64;

// A Windows program: "MZ", which a code may start with, and at the offset
// its header gives, the signature of the program's own header.
bool isWindowsProgram(const char *pData, int iSize)
{
    if (iSize < 0x40 || memcmp(pData, "MZ", 2) != 0)
        return false;
    const quint32 iOffset = qFromLittleEndian<quint32>(pData + 0x3C);
    return iOffset <= quint32(iSize - 4) && memcmp(pData + iOffset, "PE\0\0", 4) == 0;
}

// Control characters other than tab, CR and LF, and bytes that are no
// character, that a list may hold by accident: a few, and well under these
// shares of its characters. Compressed or encrypted data of a format
// without a signature here has one control character in nine bytes, and
// as UTF-8 mostly bytes that are no character.
const int iStrayControls = 32;
const int iControlShare = 16;
const int iNoCharacterShare = 4;

bool isControl(uint c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

// Whether the first bytes, read in the list's own encoding, are too full of
// control characters or of bytes that are no character to be a list. Where
// no mark names the encoding, only control characters tell: those are the
// same bytes in every codec a list may be in, and a list in another codec
// than the locale's is a list all the same.
bool isGarbled(const char *pData, int iSize, const KX_TextDecoding::Start &start)
{
    qint64 iCharacters = 0;
    qint64 iControls = 0;
    qint64 iNoCharacters = 0;
    const uchar *p = reinterpret_cast<const uchar *>(pData);
    const uchar *pEnd = p + iSize;
    if (start.road == KX_TextDecoding::Start::Utf16) {
        const bool bLittle = start.iUtf16Mib == KX_Encoding::iUtf16LittleEndianMib
            || (start.iUtf16Mib == KX_Encoding::iUtf16Mib && iSize >= 2 && p[0] == 0xFF && p[1] == 0xFE);
        if (start.iUtf16Mib == KX_Encoding::iUtf16Mib)
            p += 2;
        bool bHigh = false;
        for (; pEnd - p >= 2; p += 2) {
            const uint c = bLittle ? uint(p[0] | p[1] << 8) : uint(p[0] << 8 | p[1]);
            const bool bLow = c >= 0xDC00 && c <= 0xDFFF;
            iNoCharacters += (bHigh && !bLow) || (!bHigh && bLow);
            bHigh = c >= 0xD800 && c <= 0xDBFF;
            iControls += isControl(c);
            ++iCharacters;
        }
    } else {
        const bool bUtf8 = start.road == KX_TextDecoding::Start::Utf8;
        // A sample the size of the look ends at its last line feed, so that
        // no character is cut in two.
        if (bUtf8 && iSize == KX_TextDecoding::iSniffSize) {
            const int iLast = QByteArray::fromRawData(pData, iSize).lastIndexOf('\n');
            if (iLast >= 0)
                pEnd = p + iLast + 1;
        }
        while (p < pEnd) {
            uint c = *p;
            int iLength = 1;
            if (bUtf8 && c >= 0x80) {
                // What Qt's decoder, which reads the list, takes as a character.
                iLength = KX_Utf8::decodeWellFormed(p, pEnd, c);
                if (iLength == 0) {
                    // A byte that is no character is no control character.
                    c = *p;
                    ++iNoCharacters;
                    iLength = 1;
                }
            }
            iControls += isControl(c);
            ++iCharacters;
            p += iLength;
        }
    }
    return (iControls > iStrayControls && iControls * iControlShare > iCharacters)
        || (iNoCharacters > iStrayControls && iNoCharacters * iNoCharacterShare > iCharacters);
}

// A decoded line longer than this many bytes goes on as its UTF-8 alone,
// made a piece at a time: held as text as well, it would take several times
// its size. Shorter lines are decoded as many bytes of lines at a time.
const int iLongLine = 1 << 18;
// The UTF-8 of a malformed long line is made in pieces of about this size.
const int iUtf8Piece = 1 << 16;

// Where a piece of malformed UTF-8 may end so that Qt's decoder reads the
// rest as it would have read on: after an ASCII byte or a whole exact
// sequence, where it holds nothing back. At the end where there is none.
const uchar *utf8Cut(const uchar *pFrom, const uchar *pEnd)
{
    const auto endsWhole = [pFrom](const uchar *pCut) {
        if (pCut[-1] < 0x80)
            return true;
        const uchar *pLead = pCut - 1;
        while (pLead > pFrom && pCut - pLead < 4 && (*pLead & 0xC0) == 0x80)
            --pLead;
        uint cp;
        return KX_Utf8::decodeSequence(pLead, pCut, cp) == pCut - pLead;
    };
    for (const uchar *pCut = pFrom + qMin<qint64>(iUtf8Piece, pEnd - pFrom); pCut < pEnd; ++pCut) {
        if (endsWhole(pCut))
            return pCut;
    }
    return pEnd;
}

} // namespace

bool KX_LineSink::takeAsciiLines(const char *pBegin, const char *pEnd)
{
    while (pBegin < pEnd) {
        const char *pLineEnd = static_cast<const char *>(memchr(pBegin, '\n', size_t(pEnd - pBegin)));
        if (!takeLine(pBegin, pLineEnd, true, QStringView()))
            return false;
        pBegin = pLineEnd + 1;
    }
    return true;
}

KX_LineSource::KX_LineSource(const QString &qsPath, int iChunkSize)
    : m_iChunkSize(qMax(1, iChunkSize))
{
    m_file.setFileName(qsPath);
}

bool KX_LineSource::open()
{
    // The whole-file reader's rules: regular files only, its error texts.
    KX_File opener;
    if (!opener.openForReading(m_file)) {
        m_iErrorCode = opener.iErrorCode;
        m_qsErrorText = opener.qsErrorText;
        return false;
    }
    // Read as a list, standard output would grow with every warning it
    // prints, and the list would never end.
    if (KX_Platform::isStandardStreamFile(m_file)) {
        m_file.close();
        m_bRunOutput = true;
        m_iErrorCode = kx_result::Refused;
        m_qsErrorText = QStringLiteral("input file is output file");
        return false;
    }
    // A list another program is still writing is read once it is done, or
    // not at all: a writer stalled within one long write changes neither
    // the list's times nor its bytes while both passes read it.
    if (!waitForWriters()) {
        m_file.close();
        m_bBeingWritten = true;
        m_iErrorCode = kx_result::Refused;
        m_qsErrorText = QStringLiteral("input file is being written");
        return false;
    }
    m_openState = KX_Platform::openFileState(m_file);
    m_iOpenedAt = QDateTime::currentMSecsSinceEpoch() * 1000000;
    m_iSize = m_file.size();
    // Room for a piece behind an unfinished line, made once: grown by
    // readMore(), each realloc would copy the whole buffer, and a list that
    // does not end in a line feed would grow it at its very end.
    m_qbaBuffer.reserve(int(qMin<qint64>(INT_MAX - 64, m_iChunkSize + qMin<qint64>(m_iSize, m_iChunkSize))));
    return true;
}

bool KX_LineSource::waitForWriters()
{
    const int iStep = 100;
    for (int iWaited = 0;; iWaited += iStep) {
        switch (KX_Platform::openForWriting(m_file)) {
        case KX_Platform::Writers::NotWritten:
            return true;
        case KX_Platform::Writers::Written:
            if (iWaited >= iWriterPatienceMs)
                return false;
            QThread::msleep(iStep);
            continue;
        case KX_Platform::Writers::Unknown:
            break;
        }
        break;
    }
    // No one to ask: a list changed within the racy window is read once its
    // times have stood still for a second, and compared afterwards as any.
    KX_FileState last = KX_Platform::openFileState(m_file);
    const qint64 iNow = QDateTime::currentMSecsSinceEpoch() * 1000000;
    if (!last.bValid || qMax(last.iModified, last.iChanged) <= iNow - iRacyWindow)
        return true;
    int iStill = 0;
    for (int iWaited = 0; iWaited < iWriterPatienceMs && iStill < 1000; iWaited += iStep) {
        QThread::msleep(iStep);
        const KX_FileState now = KX_Platform::openFileState(m_file);
        iStill = now == last ? iStill + iStep : 0;
        last = now;
    }
    return true;
}

KX_LineSource::Status KX_LineSource::read(KX_LineSink &sink)
{
    if (!sniffList())
        return finish(Failed);
    if (m_content != Text) {
        m_iErrorCode = kx_result::Refused;
        return NotText;
    }
    // The marks to drop, read whole.
    while (m_iFilled < m_start.iUtf8Mark) {
        const qint64 iRead = readMore();
        if (iRead < 0)
            return finish(Failed);
        if (iRead == 0)
            break;
    }
    switch (m_start.road) {
    case KX_TextDecoding::Start::Utf16:
        return finish(readUtf16(sink));
    case KX_TextDecoding::Start::Utf8:
        // Fewer only where the list was cut short after its first bytes were
        // looked at, which finish() tells.
        return finish(readUtf8(sink, qMin(m_start.iUtf8Mark, m_iFilled), nullptr));
    case KX_TextDecoding::Start::Undecided:
        break;
    }
    // Without a mark the list is read as UTF-8 until its first line beyond
    // ASCII, which decides: ASCII reads the same in every codec of a locale.
    return finish(readUtf8(sink, 0, KX_TextDecoding::undecidedCodec()));
}

// Looks at the list's first bytes and reads it from its start again.
bool KX_LineSource::sniffList()
{
    QByteArray qbaFirst(int(qMin<qint64>(iSniffSize, m_iSize)), Qt::Uninitialized);
    qint64 iFilled = 0;
    qint64 iRead = 0;
    while (iFilled < qbaFirst.size() && (iRead = m_file.read(qbaFirst.data() + iFilled, qbaFirst.size() - iFilled)) > 0)
        iFilled += iRead;
    if (iRead < 0 || !m_file.seek(0))
        return false;
    const Sniff found = sniff(qbaFirst.constData(), int(iFilled));
    m_content = found.content;
    m_start = found.start;
    return true;
}

KX_LineSource::Sniff KX_LineSource::sniff(const char *pData, int iSize)
{
    Sniff found;
    found.start = KX_TextDecoding::decideStart(pData, iSize);
    // UTF-32's marks begin as UTF-16's and UTF-8's never do: read as
    // UTF-16, every code would come out as other characters.
    if (iSize >= 4 && (memcmp(pData, "\xFF\xFE\0\0", 4) == 0 || memcmp(pData, "\0\0\xFE\xFF", 4) == 0)) {
        found.content = Utf32;
        return found;
    }
    // A UTF-16 mark says text, whatever the NUL bytes behind it, unless
    // its characters are none.
    if (KX_Encoding::startsWithUtf16Mark(pData, iSize)) {
        if (isGarbled(pData, iSize, found.start))
            found.content = Garbled;
        return found;
    }
    for (const Signature &signature : aSignatures) {
        if (iSize >= signature.iLength && memcmp(pData, signature.pszBytes, size_t(signature.iLength)) == 0) {
            found.content = signature.content;
            return found;
        }
    }
    // Signatures that take more than a comparison of their first bytes.
    const struct
    {
        bool (*pIs)(const char *, int);
        Content content;
    } aShapes[] = {{isBzip2, Archive}, {isGif, Image}, {isPdf, Pdf}, {isWindowsProgram, Binary}};
    for (const auto &shape : aShapes) {
        if (shape.pIs(pData, iSize)) {
            found.content = shape.content;
            return found;
        }
    }
    // NUL bytes at one parity are UTF-16's high bytes.
    if (found.start.road != KX_TextDecoding::Start::Utf16 && found.start.iNuls > iStrayNuls
        && qint64(found.start.iNuls) * iNulShare > iSize)
        found.content = Binary;
    else if (isGarbled(pData, iSize, found.start))
        found.content = Garbled;
    return found;
}

qint64 KX_LineSource::readMore()
{
    if (m_qbaBuffer.size() - m_iFilled < m_iChunkSize) {
        // A single line beyond what a QByteArray holds cannot be converted.
        if (qint64(m_iFilled) + m_iChunkSize > INT_MAX - 64)
            return -1;
        m_qbaBuffer.resize(m_iFilled + m_iChunkSize);
    }
    // Never past the size the list had when it was opened: a list that grows
    // while it is read is a changed list, not a longer one.
    const qint64 iWanted = qMin<qint64>(m_iChunkSize, m_iSize - m_iBytesRead);
    if (iWanted <= 0)
        return 0;
    const qint64 iRead = m_file.read(m_qbaBuffer.data() + m_iFilled, iWanted);
    if (iRead > 0) {
        m_hash.add(m_qbaBuffer.constData() + m_iFilled, iRead);
        m_iFilled += int(iRead);
        m_iBytesRead += iRead;
    }
    return iRead;
}

KX_LineSource::Status KX_LineSource::readUtf8(KX_LineSink &sink, int iStart, QTextCodec *pUndecided)
{
    m_iTextSize = m_iFilled - iStart;
    int iLineStart = iStart;
    int iScan = iStart;
    for (;;) {
        const char *pData = m_qbaBuffer.constData();
        // Whole lines that are plain ASCII go on as one run.
        int iRunEnd = m_iFilled;
        while (iRunEnd > iScan && pData[iRunEnd - 1] != '\n')
            --iRunEnd;
        if (iRunEnd > iScan) {
            const uchar *pRun = reinterpret_cast<const uchar *>(pData);
            if (!KX_Utf8::hasHighBytes(pRun + iLineStart, pRun + iRunEnd)) {
                if (!sink.takeAsciiLines(pData + iLineStart, pData + iRunEnd))
                    return Stopped;
                iLineStart = iScan = iRunEnd;
            }
        }
        while (const void *pFound = memchr(pData + iScan, '\n', size_t(m_iFilled - iScan))) {
            const int iEnd = int(static_cast<const char *>(pFound) - pData);
            if (pUndecided && !decideEncoding(pUndecided, iLineStart, iEnd))
                return m_bDecisionFailed ? Failed : readDecodedFrom(sink, pUndecided, iLineStart);
            if (!handOnUtf8Line(sink, pData + iLineStart, pData + iEnd))
                return Stopped;
            iLineStart = iScan = iEnd + 1;
        }
        // Keep the unfinished line at the front and read behind it.
        m_iFilled -= iLineStart;
        memmove(m_qbaBuffer.data(), m_qbaBuffer.constData() + iLineStart, size_t(m_iFilled));
        iScan = m_iFilled;
        iLineStart = 0;
        const qint64 iRead = readMore();
        if (iRead < 0)
            return Failed;
        if (iRead == 0)
            break;
        m_iTextSize += iRead;
    }
    if (m_iTextSize == 0)
        return Empty;
    if (pUndecided && !decideEncoding(pUndecided, 0, m_iFilled))
        return m_bDecisionFailed ? Failed : readDecodedFrom(sink, pUndecided, 0);
    // Text after the last line feed is the last line, empty or not.
    if (!handOnUtf8Line(sink, m_qbaBuffer.constData(), m_qbaBuffer.constData() + m_iFilled))
        return Stopped;
    return Complete;
}

bool KX_LineSource::decideEncoding(QTextCodec *&pUndecided, int iLineStart, int iLineEnd)
{
    if (!KX_TextDecoding::Utf8Check::decidesAt(m_qbaBuffer.constData() + iLineStart, m_qbaBuffer.constData() + iLineEnd))
        return true;
    // The first line beyond ASCII: UTF-8 if the list is UTF-8 from here to
    // its end, read ahead and then read again; otherwise the locale's codec.
    KX_TextDecoding::Utf8Check check;
    bool bUtf8 = check.feed(m_qbaBuffer.constData() + iLineStart, m_iFilled - iLineStart);
    if (bUtf8) {
        const qint64 iPosition = m_file.pos();
        QByteArray qbaAhead(1 << 16, Qt::Uninitialized);
        qint64 iRead = 0;
        qint64 iLeft = m_iSize - m_iBytesRead;
        while (bUtf8 && iLeft > 0 && (iRead = m_file.read(qbaAhead.data(), qMin<qint64>(qbaAhead.size(), iLeft))) > 0) {
            bUtf8 = check.feed(qbaAhead.constData(), iRead);
            iLeft -= iRead;
        }
        if (iRead < 0 || !m_file.seek(iPosition)) {
            m_bDecisionFailed = true;
            return false;
        }
        bUtf8 = bUtf8 && check.isUtf8();
    }
    if (!bUtf8)
        return false;
    pUndecided = nullptr;
    return true;
}

KX_LineSource::Status KX_LineSource::readDecodedFrom(KX_LineSink &sink, QTextCodec *pCodec, int iLineStart)
{
    m_iFilled -= iLineStart;
    memmove(m_qbaBuffer.data(), m_qbaBuffer.constData() + iLineStart, size_t(m_iFilled));
    return readDecoded(sink, pCodec);
}

bool KX_LineSource::handOnUtf8Line(KX_LineSink &sink, const char *pBegin, const char *pEnd)
{
    const uchar *p = reinterpret_cast<const uchar *>(pBegin);
    const uchar *pStop = reinterpret_cast<const uchar *>(pEnd);
    if (!KX_Utf8::hasHighBytes(p, pStop))
        return sink.takeLine(pBegin, pEnd, true, QStringView());
    if (KX_Utf8::isExact(p, pStop))
        return sink.takeLine(pBegin, pEnd, false, QStringView());
    // Qt's own decoder settles what malformed bytes become.
    if (pEnd - pBegin > iLongLine) {
        QString qsPiece;
        for (const uchar *pFrom = p; pFrom < pStop;) {
            const uchar *pCut = utf8Cut(pFrom, pStop);
            qsPiece = KX_Utf8::decodeLine(reinterpret_cast<const char *>(pFrom), reinterpret_cast<const char *>(pCut));
            KX_STRING::moveToUtf8(qsPiece, m_qbaLongLine, true);
            pFrom = pCut;
        }
        return handOnLongLine(sink);
    }
    const QString qsLine = KX_Utf8::decodeLine(pBegin, pEnd);
    const QByteArray qbaLine = qsLine.toUtf8();
    return sink.takeLine(qbaLine.constData(), qbaLine.constData() + qbaLine.size(), false, qsLine);
}

bool KX_LineSource::handOnLongLine(KX_LineSink &sink)
{
    // A long line goes on as its UTF-8 alone where that says exactly what
    // its text does; otherwise the text is read back from it, as UTF-8 keeps
    // every character it holds.
    const char *pBegin = m_qbaLongLine.constData();
    const char *pEnd = pBegin + m_qbaLongLine.size();
    const uchar *p = reinterpret_cast<const uchar *>(pBegin);
    const uchar *pStop = reinterpret_cast<const uchar *>(pEnd);
    const bool bAscii = !KX_Utf8::hasHighBytes(p, pStop);
    m_iTextSize += m_qbaLongLine.size();
    bool bGoOn;
    if (bAscii || KX_Utf8::isExact(p, pStop))
        bGoOn = sink.takeLine(pBegin, pEnd, bAscii, QStringView());
    else
        bGoOn = sink.takeLine(pBegin, pEnd, false, KX_Utf8::decodeLine(pBegin, pEnd));
    m_qbaLongLine = QByteArray();
    m_bLongLine = false;
    return bGoOn;
}

KX_LineSource::Status KX_LineSource::readDecoded(KX_LineSink &sink, QTextCodec *pCodec)
{
    // Whole lines only, decoded so that a line feed byte always ends a line,
    // and nothing is left pending when the list ends.
    KX_LineDecoder decoder(pCodec);
    int iScan = 0;
    for (;;) {
        if (!handOnBufferedLines(sink, decoder, iScan))
            return Stopped;
        iScan = m_iFilled;
        const qint64 iRead = readMore();
        if (iRead < 0)
            return Failed;
        if (iRead == 0)
            break;
    }
    // Text after the last line feed is the last line, empty or not.
    if (m_bLongLine || m_iFilled > iLongLine) {
        if (!m_bLongLine)
            decoder.beginLongLine();
        addToLongLine(decoder, m_iFilled);
        decoder.finishLongLine(m_qbaLongLine);
        return handOnLongLine(sink) ? Complete : Stopped;
    }
    QString qsText;
    decoder.decodeLines(m_qbaBuffer.constData(), m_iFilled, qsText);
    return handOnLastLine(sink, qsText);
}

// Hands on the lines the buffer holds and leaves an unfinished one at its
// front; its first iScan bytes hold no line feed. A line longer than a piece
// is read as it comes, and its bytes given up as they are read.
bool KX_LineSource::handOnBufferedLines(KX_LineSink &sink, KX_LineDecoder &decoder, int iScan)
{
    for (;;) {
        if (m_bLongLine) {
            const void *pFound = memchr(m_qbaBuffer.constData() + iScan, '\n', size_t(m_iFilled - iScan));
            addToLongLine(decoder, pFound ? int(static_cast<const char *>(pFound) - m_qbaBuffer.constData()) : m_iFilled);
            if (!pFound)
                return true;
            decoder.finishLongLine(m_qbaLongLine);
            dropFromBuffer(1);
            if (!handOnLongLine(sink))
                return false;
            iScan = 0;
        }
        int iLast = m_iFilled - 1;
        while (iLast >= iScan && m_qbaBuffer.at(iLast) != '\n')
            --iLast;
        if (iLast < iScan) {
            if (m_iFilled > iLongLine) {
                decoder.beginLongLine();
                addToLongLine(decoder, m_iFilled);
            }
            return true;
        }
        int iLongStart = -1;
        if (!handOnDecodedLines(sink, decoder, iLast + 1, iLongStart))
            return false;
        dropFromBuffer(iLongStart < 0 ? iLast + 1 : iLongStart);
        if (iLongStart < 0)
            return true;
        decoder.beginLongLine();
        m_bLongLine = true;
        iScan = 0;
    }
}

// Hands on the complete lines of [0, iEnd) of the buffer, a piece of lines
// at a time, so that their text and its UTF-8 stay small. Stops before a
// single line longer than a piece: iLongStart is where it starts.
bool KX_LineSource::handOnDecodedLines(KX_LineSink &sink, KX_LineDecoder &decoder, int iEnd, int &iLongStart)
{
    const char *const pData = m_qbaBuffer.constData();
    QString qsText;
    for (int iFrom = 0; iFrom < iEnd;) {
        int iCut = qMin(iFrom + iLongLine, iEnd);
        if (iCut < iEnd) {
            while (iCut > iFrom && pData[iCut - 1] != '\n')
                --iCut;
        }
        if (iCut == iFrom) {
            iLongStart = iFrom;
            return true;
        }
        qsText.clear();
        decoder.decodeLines(pData + iFrom, iCut - iFrom, qsText);
        m_iTextSize += qsText.size();
        int iSearched = 0;
        if (!handOnText(sink, qsText, iSearched))
            return false;
        iFrom = iCut;
    }
    return true;
}

// Reads the first iSize bytes of the buffer into the long line, a piece at a
// time, each piece given up once read: the bytes and the UTF-8 made of them
// are never both held whole.
void KX_LineSource::addToLongLine(KX_LineDecoder &decoder, int iSize)
{
    m_bLongLine = true;
    while (iSize > 0) {
        const int iPiece = qMax(qMin(iSize, iLongLine), iSize / 4);
        decoder.addToLongLine(m_qbaBuffer.constData(), iPiece, m_qbaLongLine);
        dropFromBuffer(iPiece);
        iSize -= iPiece;
    }
}

void KX_LineSource::dropFromBuffer(int iSize)
{
    m_iFilled -= iSize;
    memmove(m_qbaBuffer.data(), m_qbaBuffer.constData() + iSize, size_t(m_iFilled));
    // A buffer grown for a long line goes back to its usual size.
    if (m_qbaBuffer.size() > 2 * (m_iFilled + m_iChunkSize) + iLongLine) {
        m_qbaBuffer.resize(m_iFilled + m_iChunkSize);
        m_qbaBuffer.squeeze();
    }
}

KX_LineSource::Status KX_LineSource::readUtf16(KX_LineSink &sink)
{
    // A piece at a time, so that the text and its UTF-8 stay small.
    KX_TextDecoding::Utf16Decoder decoder(m_start.iUtf16Mib);
    // Decoded text not yet handed on: an unfinished line, of which the first
    // iSearched characters hold no line feed.
    QString qsText;
    int iSearched = 0;
    for (;;) {
        for (int iFrom = 0; iFrom < m_iFilled;) {
            const int iPiece = qMin(iLongLine, m_iFilled - iFrom);
            const int iBefore = qsText.size();
            decoder.decode(m_qbaBuffer.constData() + iFrom, iPiece, qsText);
            m_iTextSize += qsText.size() - iBefore;
            if (!handOnText(sink, qsText, iSearched))
                return Stopped;
            iFrom += iPiece;
        }
        m_iFilled = 0;
        const qint64 iRead = readMore();
        if (iRead < 0)
            return Failed;
        if (iRead == 0)
            break;
    }
    const int iBefore = qsText.size();
    decoder.finish(qsText);
    m_iTextSize += qsText.size() - iBefore;
    if (m_bLongLine) {
        KX_STRING::moveToUtf8(qsText, m_qbaLongLine, true);
        return handOnLongLine(sink) ? Complete : Stopped;
    }
    return handOnLastLine(sink, qsText);
}

KX_LineSource::Status KX_LineSource::handOnLastLine(KX_LineSink &sink, QString &qsText)
{
    if (m_iTextSize == 0)
        return Empty;
    // Decoded, even where nothing is left after the last line feed.
    if (qsText.isNull())
        qsText = QStringLiteral("");
    KX_STRING::replaceLoneSurrogates(qsText);
    const QByteArray qbaLine = qsText.toUtf8();
    const uchar *pLine = reinterpret_cast<const uchar *>(qbaLine.constData());
    const bool bAscii = !KX_Utf8::hasHighBytes(pLine, pLine + qbaLine.size());
    if (!sink.takeLine(qbaLine.constData(), qbaLine.constData() + qbaLine.size(), bAscii, qsText))
        return Stopped;
    return Complete;
}

// Hands on the complete lines at the front of qsText, converted to UTF-8 in
// one go, and leaves the unfinished rest there. Only what was added since the
// last call is searched, so that one long line costs linear time; an
// unfinished line grown long goes on to UTF-8 meanwhile.
bool KX_LineSource::handOnText(KX_LineSink &sink, QString &qsText, int &iSearched)
{
    const int iComplete = int(QStringView(qsText).mid(iSearched).lastIndexOf(QLatin1Char('\n'))) + 1;
    if (iComplete == 0) {
        if (qsText.size() > iLongLine / 2) {
            m_bLongLine = true;
            KX_STRING::moveToUtf8(qsText, m_qbaLongLine, false);
        }
        iSearched = qsText.size();
        return true;
    }
    int iFrom = 0;
    if (m_bLongLine) {
        const int iEnd = int(QStringView(qsText).mid(iSearched).indexOf(QLatin1Char('\n'))) + iSearched;
        QString qsLast = qsText.left(iEnd);
        KX_STRING::moveToUtf8(qsLast, m_qbaLongLine, true);
        if (!handOnLongLine(sink))
            return false;
        iFrom = iEnd + 1;
    }
    // A pair's halves never stand on two sides of a line feed, so each half
    // alone here is no character; written as UTF-8 it would become '?'.
    KX_STRING::replaceLoneSurrogates(qsText, iFrom, iSearched + iComplete);
    const QStringView complete = QStringView(qsText).mid(iFrom, iSearched + iComplete - iFrom);
    const QByteArray qbaUtf8 = complete.toUtf8();
    const char *p = qbaUtf8.constData();
    const char *const pStop = p + qbaUtf8.size();
    // Line feeds stand at the same places in both.
    for (int iLine = 0; iLine < complete.size();) {
        const int iEnd = int(complete.indexOf(QLatin1Char('\n'), iLine));
        const char *pEnd = static_cast<const char *>(memchr(p, '\n', size_t(pStop - p)));
        const bool bAscii = !KX_Utf8::hasHighBytes(reinterpret_cast<const uchar *>(p), reinterpret_cast<const uchar *>(pEnd));
        if (!sink.takeLine(p, pEnd, bAscii, complete.mid(iLine, iEnd - iLine)))
            return false;
        iLine = iEnd + 1;
        p = pEnd + 1;
    }
    qsText.remove(0, iSearched + iComplete);
    iSearched = 0;
    return true;
}

KX_LineSource::Status KX_LineSource::finish(Status status)
{
    if (status == Stopped)
        return status;
    m_iErrorCode = kx_result::ShortRead;
    m_qsErrorText = KX_File::readErrorText(m_file.fileName(), m_file.size(), m_iBytesRead);
    if (status == Failed)
        return Failed;
    // A list whose bytes changed while it was read is not the list that was
    // named, even where its size stayed: rewritten in place, or with other
    // codes. One that was only renamed, linked or given other rights is.
    // A writer that came after the look at open() and holds the list still
    // may have written any of it while it was read.
    if (m_iBytesRead != m_iSize || KX_Platform::openForWriting(m_file) == KX_Platform::Writers::Written
        || !stillHoldsWhatWasRead())
        return Changed;
    m_iErrorCode = kx_result::Ok;
    m_qsErrorText.clear();
    return status;
}

KX_LineSource::Verdict KX_LineSource::compareStates(const KX_FileState &opened, const KX_FileState &now,
                                                    qint64 iOpenedAt)
{
    if (!opened.bValid || !now.bValid)
        return CompareBytes;
    if (!opened.isSameFile(now) || opened.iSize != now.iSize || opened.iModified != now.iModified)
        return Rewritten;
    // A rewrite whose modification time was put back still moves this one.
    if (opened.iChanged != now.iChanged)
        return CompareBytes;
    if (qMax(opened.iModified, opened.iChanged) > iOpenedAt - iRacyWindow)
        return CompareBytes;
    return Unchanged;
}

bool KX_LineSource::stillHoldsWhatWasRead()
{
    QByteArray qbaPiece(1 << 16, Qt::Uninitialized);
    for (int iTry = 0; iTry < iComparisons; ++iTry) {
        const KX_FileState before = KX_Platform::openFileState(m_file);
        switch (compareStates(m_openState, before, m_iOpenedAt)) {
        case Unchanged:
            return true;
        case Rewritten:
            return false;
        case CompareBytes:
            break;
        }
        if (!m_file.seek(0))
            return false;
        KX_ContentHash hash;
        qint64 iLeft = m_iSize;
        qint64 iRead = 0;
        while (iLeft > 0 && (iRead = m_file.read(qbaPiece.data(), qMin<qint64>(qbaPiece.size(), iLeft))) > 0) {
            hash.add(qbaPiece.constData(), iRead);
            iLeft -= iRead;
        }
        if (iLeft != 0 || hash.result() != m_hash.result())
            return false;
        // Equal bytes count only if nothing moved while they were compared.
        if (KX_Platform::openFileState(m_file) == before)
            return true;
    }
    return false;
}
