#ifndef KX_LINESOURCE_H
#define KX_LINESOURCE_H

#include "KX_ContentHash.h"
#include "KX_File.h"
#include "KX_Format.h"
#include "KX_Platform.h"
#include "KX_TextDecoding.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

class KX_LineDecoder;
class QTextCodec;

// Receives a list's lines, in order.
class KX_LineSink
{
public:
    virtual ~KX_LineSink() = default;

    // [pBegin, pEnd) is the line without its line feed, as valid UTF-8; bAscii
    // when every byte is below 0x80. Where the line had to be decoded first,
    // text holds its exact characters (the bytes are their UTF-8); otherwise
    // text is null, as it is for a decoded line too long to hold twice whose
    // bytes are exact. Returns false to stop the reading.
    virtual bool takeLine(const char *pBegin, const char *pEnd, bool bAscii, QStringView text) = 0;

    // A run of whole lines, each ending in its line feed, all plain ASCII:
    // the common case, which a sink may take faster than line by line.
    virtual bool takeAsciiLines(const char *pBegin, const char *pEnd);
};

// Reads a code list in chunks and hands its lines on as UTF-8, exactly as
// decoding the whole file would have split them, in the encoding
// KX_TextDecoding decides. UTF-8 stays bytes, anything else is decoded,
// and whatever is no character becomes U+FFFD. Only the bytes the list held
// when it was opened are read, and a list whose bytes changed meanwhile is
// reported as such.
class KX_LineSource
{
public:
    enum Status {
        Complete, // every line was handed on
        Stopped,  // the sink asked to stop
        Empty,    // the list holds no text, not even a line feed
        Failed,   // not read in full; see errorCode() and errorString()
        Changed,  // the list changed while it was read
        NotText,  // the list is plainly no text; see content()
    };

    // What a list's first bytes show it to be.
    enum Content {
        Text,
        ZipArchive, // a zip, as an .xlsx workbook is
        OfficeFile, // an older Office file, as an .xls workbook is
        Pdf,
        Image,
        Archive, // another kind of compressed archive
        Utf32,   // text in UTF-32, by its mark, which the program does not read
        Binary,  // a program, or far more NUL bytes than text has, and no UTF-16
        Garbled, // far more control characters or bytes that are no character than text has
    };
    // At most how many of the first bytes tell.
    static const int iSniffSize = KX_TextDecoding::iSniffSize;
    struct Sniff
    {
        Content content = Text;
        // How its bytes are read, where it is text.
        KX_TextDecoding::Start start;
    };
    static Sniff sniff(const char *pData, int iSize);

    explicit KX_LineSource(const QString &qsPath, int iChunkSize = KX_Format::iChunkSize);

    // False when the list is missing, not a regular file or not readable, or
    // is the file the run's own output goes to (isRunOutput()).
    bool open();
    bool isRunOutput() const { return m_bRunOutput; }
    // After open() failed: another program still had the list open for
    // writing when the wait for it ran out.
    bool isBeingWritten() const { return m_bBeingWritten; }
    // How long open() waits for another program to finish writing the list.
    static constexpr int iWriterPatienceMs = 3000;
    Status read(KX_LineSink &sink);
    // After NotText, what the list was taken for.
    Content content() const { return m_content; }

    // What a list's details at open and at the end say of its bytes.
    enum Verdict {
        Unchanged,
        Rewritten,
        // The details cannot tell: its change time moved alone, or the list
        // was written so shortly before it was opened that a write within
        // the same tick of the file system's clock leaves every time as is.
        CompareBytes,
    };
    static Verdict compareStates(const KX_FileState &opened, const KX_FileState &now, qint64 iOpenedAt);

    // A QFileDevice::FileError after a failed open, or kx_result::ShortRead.
    int errorCode() const { return m_iErrorCode; }
    QString errorString() const { return m_qsErrorText; }

private:
    qint64 readMore();
    bool sniffList();
    // pUndecided: the locale's codec while a list without a mark has shown
    // nothing but ASCII.
    Status readUtf8(KX_LineSink &sink, int iStart, QTextCodec *pUndecided);
    bool decideEncoding(QTextCodec *&pUndecided, int iLineStart, int iLineEnd);
    Status readDecodedFrom(KX_LineSink &sink, QTextCodec *pCodec, int iLineStart);
    Status readDecoded(KX_LineSink &sink, QTextCodec *pCodec);
    bool handOnUtf8Line(KX_LineSink &sink, const char *pBegin, const char *pEnd);
    bool handOnText(KX_LineSink &sink, QString &qsText, int &iSearched);
    Status finish(Status status);
    bool stillHoldsWhatWasRead();
    bool waitForWriters();

    // The decoded roads' lines, and a long line's UTF-8 while it is made.
    Status readUtf16(KX_LineSink &sink);
    bool handOnBufferedLines(KX_LineSink &sink, KX_LineDecoder &decoder, int iScan);
    bool handOnDecodedLines(KX_LineSink &sink, KX_LineDecoder &decoder, int iEnd, int &iLongStart);
    void addToLongLine(KX_LineDecoder &decoder, int iSize);
    void dropFromBuffer(int iSize);
    bool handOnLongLine(KX_LineSink &sink);
    Status handOnLastLine(KX_LineSink &sink, QString &qsText);

    QFile m_file;
    int m_iErrorCode = 0;
    QString m_qsErrorText;
    int m_iChunkSize;
    qint64 m_iSize = 0;
    KX_FileState m_openState;
    // When the list was opened, in nanoseconds since 1970.
    qint64 m_iOpenedAt = 0;
    // Of every byte handed on, to compare with the list at the end.
    KX_ContentHash m_hash;
    bool m_bRunOutput = false;
    bool m_bBeingWritten = false;
    Content m_content = Text;
    KX_TextDecoding::Start m_start;
    qint64 m_iBytesRead = 0;
    qint64 m_iTextSize = 0;
    // Bytes read and not yet handed on: an unfinished line at the front.
    QByteArray m_qbaBuffer;
    int m_iFilled = 0;
    // Reading ahead to decide the encoding failed.
    bool m_bDecisionFailed = false;

    // A line too long to hold as text and UTF-8 at once, as UTF-8 so far;
    // m_bLongLine while UTF-16 text still adds to it.
    QByteArray m_qbaLongLine;
    bool m_bLongLine = false;
};

#endif // KX_LINESOURCE_H
