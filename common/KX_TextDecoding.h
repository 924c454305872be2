#ifndef KX_TEXTDECODING_H
#define KX_TEXTDECODING_H

#include "KX_Utf8.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class QTextCodec;
class QTextDecoder;

// How a text's bytes are read, one rule for a whole text
// (KX_STRING::decodeText) and for a list read in chunks (KX_LineSource):
// - a UTF-16 mark: UTF-16 in its byte order;
// - a UTF-8 mark: UTF-8, a second mark right behind it dropped as well;
// - NUL bytes among the first bytes nearly all at even or all at odd places:
//   UTF-16 in that byte order, without a mark;
// - otherwise UTF-8 where the bytes from the first line beyond ASCII to the
//   end are valid UTF-8, else the locale's codec, decoded line by line
//   through KX_LineDecoder.
// Whatever is no character becomes U+FFFD.
namespace KX_TextDecoding {

// At most how many of the first bytes the NUL bytes are counted in.
const int iSniffSize = 1 << 16;

// What a text's first bytes decide.
struct Start
{
    enum Road {
        Undecided, // no mark and no UTF-16: UTF-8 or the locale's codec, as Utf8Check finds
        Utf8,
        Utf16,
    };
    Road road = Undecided;
    // Utf16: Qt's codec, KX_Encoding::iUtf16Mib by mark (its decoder takes
    // the byte order from the mark and drops it), otherwise the codec of the
    // byte order the NUL bytes show.
    int iUtf16Mib = 0;
    // Utf8: the bytes of its mark (and a second one) to drop.
    int iUtf8Mark = 0;
    // NUL bytes among the first iSniffSize bytes, which tell a list from
    // binary data where the text is not UTF-16.
    int iNuls = 0;
};

// UTF-16 without a mark and with few NUL bytes (Chinese codes) is told by
// its line feeds: this many, and the NUL bytes at their parity at least
// this many times those at the other.
const int iMinUtf16LineFeeds = 2;
const int iUtf16NulBalance = 4;

// From the first bytes, up to iSniffSize of them; six tell the marks. Where
// the caller names UTF-8 (bUtf8Named) NUL bytes decide nothing and a text
// without a mark is UTF-8; a mark still decides.
Start decideStart(const char *pData, qint64 iSize, bool bUtf8Named = false);

// The locale's codec, for a text without a mark that turns out not to be
// UTF-8; null where the locale's codec is UTF-8 and nothing is left to
// decide.
QTextCodec *undecidedCodec();

// Whether a text without a mark is UTF-8: valid from its first line beyond
// ASCII to its end. Up to that line every codec of a locale reads the same.
class Utf8Check
{
public:
    // Whether a line of a text not yet decided decides it.
    static bool decidesAt(const char *pLine, const char *pEnd)
    {
        return KX_Utf8::hasHighBytes(reinterpret_cast<const uchar *>(pLine), reinterpret_cast<const uchar *>(pEnd));
    }
    // The bytes from that line on, in pieces that may split a sequence;
    // false once they cannot be UTF-8.
    bool feed(const char *pData, qint64 iSize) { return m_validator.feed(pData, iSize); }
    // After the text's last byte.
    bool isUtf8() const { return m_validator.finish(); }

    // A whole text at once.
    static bool isUtf8(const char *pData, qint64 iSize);

private:
    KX_Utf8::Validator m_validator;
};

// Decodes UTF-16 given in pieces that may end anywhere, even inside a unit:
// half of a surrogate pair alone becomes U+FFFD (written as UTF-8 it would
// become '?', which a code may well hold), and so does an odd last byte.
class Utf16Decoder
{
public:
    explicit Utf16Decoder(int iMib);
    ~Utf16Decoder();
    Utf16Decoder(const Utf16Decoder &) = delete;
    Utf16Decoder &operator=(const Utf16Decoder &) = delete;

    // Appends the text of the next bytes; a high half at their end waits for
    // the bytes behind it.
    void decode(const char *pData, int iSize, QString &qsOut);
    // Appends what the end of the text leaves open.
    void finish(QString &qsOut);

    // A whole text at once, never a null string.
    static QString decodeAll(int iMib, const char *pData, int iSize);

private:
    std::unique_ptr<QTextDecoder> m_pDecoder;
    qint64 m_iBytes = 0;
    // A high half that ended the last piece, 0 for none.
    char16_t m_cHeld = 0;
};

} // namespace KX_TextDecoding

#endif // KX_TEXTDECODING_H
