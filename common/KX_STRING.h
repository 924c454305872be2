#ifndef KX_STRING_H
#define KX_STRING_H

#include <QObject>
#include <QString>

class QByteArray;
class QTextCodec;

// Static helpers that turn bytes into text; never instantiated.
class KX_STRING : public QObject
{
    Q_OBJECT
public:
    KX_STRING() = delete;

    // Reads the text as a list is read (KX_TextDecoding): UTF-16 by mark or
    // by where its NUL bytes stand, UTF-8 by mark, otherwise the locale's
    // 8-bit codec, unless the text is valid UTF-8 with characters beyond
    // ASCII: editors save UTF-8 without a mark, and text in the locale's
    // encoding is practically never valid UTF-8. Where qsCodecName is exactly
    // "UTF8", a text without a mark is UTF-8. Empty data gives a null
    // string. NUL bytes are decoded like any other character. Whatever is no
    // character (a malformed sequence, half a surrogate pair, an odd last
    // byte of UTF-16) becomes U+FFFD.
    static QString decodeText(const QByteArray &qbaData, const QString &qsCodecName);

    // Decodes text of an ASCII-compatible codec so that no line feed ever
    // becomes part of a character and each byte that starts no character
    // becomes one U+FFFD and takes nothing after it along; an unfinished
    // character at the end of a line or of the text is such a byte.
    static QString decodeLines(QTextCodec *pCodec, const char *pData, int iSize);

    // A half of a surrogate pair without its other half is no character:
    // written as UTF-8 it would become '?', which a code may well hold, so it
    // becomes U+FFFD. Returns whether anything was replaced.
    static bool replaceLoneSurrogates(QString &qsText, int iFrom = 0, int iTo = -1);

    // Moves the first iCount units (all for -1) of text that comes in pieces
    // to the end of qbaOut as UTF-8, each half of a surrogate pair alone as
    // U+FFFD; a high half at the end waits in qsText for the piece after it,
    // unless bLast. Returns the number of units moved.
    static int moveToUtf8(QString &qsText, QByteArray &qbaOut, bool bLast, int iCount = -1);

    // Windows' code pages, and Qt's GBK after them, give some single bytes
    // that are no character a private-use stand-in (U+F8F0 to U+F8FF: 0xFF
    // in GBK is U+F8F5) where they should fail: shown as a blank or a box, a
    // damaged code would look whole. Such a byte alone is no character.
    static bool isStandIn(QChar c) { return c.unicode() >= 0xF8F0 && c.unicode() <= 0xF8FF; }
    // Whether decoded text holds a stand-in, so that the bytes behind it
    // need a look one character at a time.
    static bool hasStandIn(const QString &qsText);

    // The program keeps its Chinese texts as GB2312 byte strings.
    static QString fromGb2312(const char *szText);
};

#endif // KX_STRING_H
