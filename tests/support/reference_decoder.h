#ifndef REFERENCE_DECODER_H
#define REFERENCE_DECODER_H

#include <QByteArray>
#include <QString>
#include <QVector>

// Decoding that shares no code with the product, for tests to compare it
// with: glibc's iconv on Linux, MultiByteToWideChar with MB_ERR_INVALID_CHARS
// on Windows, one character at a time, and a UTF-8 validator written from
// the Unicode table of well-formed byte sequences.

// One character, or a maximal run of bytes that the reference cannot decode
// (iBadBytes > 0, cp unused).
struct ReferenceUnit
{
    uint cp = 0;
    int iBadBytes = 0;

    bool operator==(const ReferenceUnit &other) const { return cp == other.cp && iBadBytes == other.iBadBytes; }
};
using ReferenceText = QVector<ReferenceUnit>;

// Whether the bytes are well-formed UTF-8 (The Unicode Standard, table 3-7).
bool referenceIsUtf8(const char *pData, qint64 iSize);

// Decodes bytes in a codec named as Qt names it ("UTF-8", "GBK", "GB18030",
// "windows-1252", "UTF-16LE", "UTF-16BE"; "System" is the ANSI code page on
// Windows). False where this system has no reference for the codec.
bool referenceDecode(const QByteArray &qbaBytes, const QByteArray &qbaCodec, ReferenceText &text);

// Whether this system has a reference for the codec: Wine, for one, has no
// GB18030 code page.
bool referenceSupports(const QByteArray &qbaCodec);

// A list as the tool must read it: refused as no text where it starts as a
// zip, an Office file, a PDF, an image or an archive does, or its first
// 64 KiB hold NUL bytes beyond a stray few; the encoding by byte-order mark;
// without one UTF-16 where those NUL bytes stand nearly all at one parity,
// UTF-8 where the whole list is valid UTF-8 with bytes beyond ASCII,
// otherwise qbaLocaleCodec; then its lines, each trimmed as
// QString::trimmed() trims.
struct ReferenceList
{
    enum Kind { Text, Empty, Sheet, NotText };
    Kind kind = Empty;
    QByteArray qbaEncoding;
    QVector<ReferenceText> lines;
    // False where the platform has no reference for the encoding.
    bool bDecoded = true;
};
ReferenceList referenceList(const QByteArray &qbaList, const QByteArray &qbaLocaleCodec);

// Whether text, a row as the tool wrote it, is what the reference says the
// line holds: every character exactly and in order, and each run of bytes
// the reference cannot decode as 1 to that many U+FFFD.
bool matchesReference(const ReferenceText &reference, const QVector<uint> &qvText);

// The text's code points, a surrogate without its other half kept as it is.
QVector<uint> codePoints(const QString &qsText);
QString fromCodePoints(const QVector<uint> &qvText);

// Readable forms for failure messages.
QString describe(const ReferenceText &text);
QString describe(const QVector<uint> &qvText);

#endif // REFERENCE_DECODER_H
