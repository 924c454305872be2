#include "sweep_cases.h"

#include "test_files.h"

#include <QRandomGenerator>
#include <QTextCodec>
#include <QVector>

#include <iterator>

namespace {

// Pieces that codes, blanks and line ends are made of, chosen to meet every
// rule: white space of each kind, CSV specials, place markers, CJK and astral
// characters, NUL, stray marks and the sheet header.
const char *const apszPieces[] = {
    "A", "7", "x", "Q9", " ", "  ", "\t", "\xe3\x80\x80", "\xc2\xa0", "\xc2\x85", ",", "\"", "\r", "%1", "%2", "%3",
    "\xe4\xb8\xad", "\xe7\xa0\x81", "\xf0\x9f\x98\x80", "\xef\xbb\xbf", ("\xe8\xae\xa4\xe8\xaf\x81\xe7\xa0\x81,\xe6\x98\xaf"
     "\xe5\x90\xa6\xe5\xb7\xb2\xe4\xbd\xbf\xe7\x94\xa8"), "\xef\xbf\xbf", "\xe2\x80\xa8",
};

// Byte sequences Qt's UTF-8 decoder rejects: stray continuation bytes, bytes
// that never start a sequence, overlong forms, surrogates, sequences beyond
// U+10FFFF and sequences cut short.
const char *const apszInvalid[] = {
    "\x80", "\xff", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe4\xb8", "\xf0\x9f\x98", "\xc3",
};

QByteArray randomText(QRandomGenerator &random, bool bInvalidBytes, bool bNul)
{
    QByteArray qbaText;
    const int iLines = random.bounded(0, 12);
    const int iLongLine = random.bounded(0, 8) == 0 ? random.bounded(0, qMax(iLines, 1)) : -1;
    for (int iLine = 0; iLine < iLines; ++iLine) {
        const int iPieces = iLine == iLongLine ? 300 : random.bounded(0, 6);
        for (int i = 0; i < iPieces; ++i) {
            const int iKind = random.bounded(0, 20);
            if (bInvalidBytes && iKind == 0)
                qbaText += apszInvalid[random.bounded(0, int(std::size(apszInvalid)))];
            else if (bNul && iKind == 1)
                qbaText += QByteArray(1, '\0');
            else if (iKind < 10)
                qbaText += QByteArray(1, "ABCDEFGH0123456789"[random.bounded(0, 18)]);
            else
                qbaText += apszPieces[random.bounded(0, int(std::size(apszPieces)))];
        }
        qbaText += random.bounded(0, 3) == 0 ? "\r\n" : "\n";
    }
    if (iLines > 0 && random.bounded(0, 2) == 0)
        qbaText.chop(random.bounded(0, 2) == 0 ? 1 : 0);
    return qbaText;
}

const char *const apszUtf8Valid[] = {
    "A", "7", "x", " ", "\t", "\r", ",", "\"", "\xc2\xa0", "\xc2\x85", "\xe3\x80\x80", "\xe2\x80\xa8", "\xe4\xb8\xad",
    "\xe0\xb8\x81", "\xef\xbb\xbf", "\xef\xbf\xbd", "\xef\xbf\xbf", "\xf0\x9f\x98\x80", "\xf0\xa0\x82\xa4", "\xf4\x8f\xbf\xbf",
};
// Stray continuation bytes, bytes that start nothing, overlong forms,
// surrogates, beyond U+10FFFF, and sequences cut short.
const char *const apszUtf8Broken[] = {
    "\x80", "\xbf", "\xc0\x80", "\xc1\xbf", "\xe0\x80\x80", "\xe0\x9f\xbf", "\xed\xa0\x80", "\xed\xbf\xbf",
    "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xfe", "\xff", "\xc3", "\xe4", "\xe4\xb8", "\xf0",
    "\xf0\x9f\x98",
};

QByteArray randomByte(QRandomGenerator &random, int iFrom, int iTo)
{
    return QByteArray(1, char(random.bounded(iFrom, iTo + 1)));
}

QByteArray chineseBytesPiece(QRandomGenerator &random)
{
    switch (random.bounded(0, 8)) {
    case 0: // a lead byte alone, before ASCII, a line end or the list's end
        return randomByte(random, 0x81, 0xFE);
    case 1: // a two-byte character, or a lead byte and a byte no GBK trail
        return randomByte(random, 0x81, 0xFE) + randomByte(random, 0x40, 0xFE);
    case 2: // a four-byte GB18030 character, perhaps beyond the BMP
        return randomByte(random, 0x81, random.bounded(0, 2) ? 0x84 : 0xE3) + randomByte(random, 0x30, 0x39)
            + randomByte(random, 0x81, 0xFE) + randomByte(random, 0x30, 0x39);
    case 3:
        return randomByte(random, 0x80, 0xFF);
    case 4:
        return QByteArray("\xd6\xd0\xce\xc4"); // 中文
    default:
        return randomByte(random, 0x20, 0x7E);
    }
}

QByteArray utf16Piece(QRandomGenerator &random, bool bLittleEndian)
{
    static const char16_t aUnits[] = {u'A', u'7', u' ', u'\t', u'\r', u',', u'"', 0x00A0, 0x3000, 0x4E2D, 0xFEFF, 0xFFFD, 0xFFFF};
    QVector<char16_t> qvUnits;
    switch (random.bounded(0, 6)) {
    case 0: // a pair
        qvUnits = {char16_t(random.bounded(0xD800, 0xDC00)), char16_t(random.bounded(0xDC00, 0xE000))};
        break;
    case 1: // half of one
        qvUnits = {char16_t(random.bounded(0xD800, 0xE000))};
        break;
    case 2:
        qvUnits = {char16_t(random.bounded(0, 0x10000))};
        break;
    default:
        qvUnits = {aUnits[random.bounded(0, int(std::size(aUnits)))]};
    }
    QByteArray qbaBytes;
    for (const char16_t c : qvUnits) {
        const char cHigh = char(c >> 8);
        const char cLow = char(c & 0xFF);
        qbaBytes.append(bLittleEndian ? cLow : cHigh).append(bLittleEndian ? cHigh : cLow);
    }
    return qbaBytes;
}

QByteArray piece(QRandomGenerator &random, ListKind kind)
{
    switch (kind) {
    case ListKind::Utf8WithMark:
    case ListKind::Utf8WithoutMark:
        // Without a mark, mostly valid: a list is UTF-8 only if all of it is.
        if (random.bounded(0, kind == ListKind::Utf8WithMark ? 3 : 30) == 0)
            return apszUtf8Broken[random.bounded(0, int(std::size(apszUtf8Broken)))];
        return apszUtf8Valid[random.bounded(0, int(std::size(apszUtf8Valid)))];
    case ListKind::ChineseBytes:
        return chineseBytesPiece(random);
    case ListKind::Latin1Bytes:
        return random.bounded(0, 2) ? randomByte(random, 0x80, 0xFF) : randomByte(random, 0x20, 0x7E);
    case ListKind::Utf16LE:
    case ListKind::Utf16BE:
        return utf16Piece(random, kind == ListKind::Utf16LE);
    case ListKind::AnyBytes:
        break;
    }
    return randomByte(random, 0, 0xFF);
}

} // namespace

const char *listKindName(ListKind kind)
{
    switch (kind) {
    case ListKind::Utf8WithMark: return "UTF-8 with a mark";
    case ListKind::Utf8WithoutMark: return "UTF-8 without a mark";
    case ListKind::ChineseBytes: return "GBK and GB18030 bytes";
    case ListKind::Latin1Bytes: return "Windows-1252 bytes";
    case ListKind::Utf16LE: return "UTF-16 LE";
    case ListKind::Utf16BE: return "UTF-16 BE";
    case ListKind::AnyBytes: return "any bytes";
    }
    return "";
}

QByteArray adversarialList(QRandomGenerator &random, ListKind kind)
{
    const bool bUtf16 = kind == ListKind::Utf16LE || kind == ListKind::Utf16BE;
    const QByteArray qbaLineFeed = bUtf16 ? (kind == ListKind::Utf16LE ? QByteArray("\n\0", 2) : QByteArray("\0\n", 2))
                                          : QByteArray("\n");
    QByteArray qbaList;
    if (kind == ListKind::Utf8WithMark)
        qbaList = random.bounded(0, 4) ? "\xEF\xBB\xBF" : "\xEF\xBB\xBF\xEF\xBB\xBF";
    else if (bUtf16)
        qbaList = kind == ListKind::Utf16LE ? "\xFF\xFE" : "\xFE\xFF";
    const int iLines = random.bounded(0, 6);
    for (int iLine = 0; iLine < iLines; ++iLine) {
        for (int i = random.bounded(0, 7); i > 0; --i)
            qbaList += piece(random, kind);
        if (iLine + 1 < iLines || random.bounded(0, 2))
            qbaList += qbaLineFeed;
    }
    if (bUtf16 && random.bounded(0, 4) == 0)
        qbaList += randomByte(random, 0, 0xFF);
    return qbaList;
}

namespace {

// One list in one of the encodings a list may come in.
QByteArray randomList(QRandomGenerator &random, QTextCodec *pLocale)
{
    switch (random.bounded(0, 9)) {
    case 8:
        return adversarialList(random, aListKinds[random.bounded(0, int(std::size(aListKinds)))]);
    case 7: // UTF-8 without a mark, as Notepad and web exports save it
        return randomText(random, random.bounded(0, 4) == 0, true);
    case 0: // UTF-8 with its mark, now and then a second mark behind it
        return QByteArray("\xEF\xBB\xBF") + (random.bounded(0, 4) == 0 ? "\xEF\xBB\xBF" : "")
            + randomText(random, true, true);
    case 1: // no mark: the locale's codec, with bytes it may not accept
        return randomText(random, true, true);
    case 2: // the locale's own encoding of valid text
        return pLocale->fromUnicode(QString::fromUtf8(randomText(random, false, true)));
    case 3:
    case 4: { // UTF-16 either way, sometimes an odd byte long
        QByteArray qbaData = utf16(QString::fromUtf8(randomText(random, false, true)), random.bounded(0, 2) == 0);
        if (random.bounded(0, 3) == 0)
            qbaData += char(random.bounded(0, 256));
        return qbaData;
    }
    case 5: // UTF-16 without a mark, as some database exports write it
        return utf16(QString::fromUtf8(randomText(random, false, false)), true).mid(2);
    default: // bytes of any value
        QByteArray qbaData(random.bounded(0, 64), Qt::Uninitialized);
        for (char &c : qbaData)
            c = char(random.bounded(0, 256));
        return qbaData;
    }
}

} // namespace

QList<QByteArray> sweepCases(QTextCodec *pLocale, int iRandom)
{
    // The ones most likely to go wrong at the edges.
    QList<QByteArray> qbalCases = {
        QByteArray(),
        QByteArray("\xEF\xBB\xBF"),
        QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"),
        QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF" "ab\n"),
        QByteArray("\xFF\xFE"),
        QByteArray("\xFE\xFF"),
        QByteArray("\xFF\xFE" "A"),
        QByteArray("\xFF"),
        QByteArray("\n"),
        QByteArray("ab\n\xEF\xBB\xBF" "cd\n"),
        QByteArray("\xE8\xAE\xA4\xE8\xAF\x81\xE7\xA0\x81,\xE6\x98\xAF\xE5\x90\xA6\xE5\xB7\xB2\xE4\xBD\xBF\xE7\x94\xA8\r\nab"),
        QByteArray("\xEF\xBB\xBF \xE3\x80\x80\xE8\xAE\xA4\xE8\xAF\x81\xE7\xA0\x81,\xE6\x98\xAF\xE5\x90\xA6\xE5\xB7\xB2\xE4\xBD\xBF\xE7\x94\xA8"),
        QByteArray("abcd\xe4\xb8\nabcd\n\xe4\xb8\xad\xe4\n\xc3"),
        QByteArray("\xd6\xd0\xce\xc4\n\xd6\n\xd6\xd0\r\n\x81"),
        QByteArray("a\0b\n\0\n", 6),
        QByteArray(5000, 'x') + "\n" + QByteArray(3, 'y'),
        // Without a mark: UTF-8 where all of it is, the locale's codec where
        // any byte is not, decided at the first line beyond ASCII.
        QByteArray("\xe5\x85\x91\xe6\x8d\xa2\xe7\xa0\x81\nA0001\nA0002\n"),
        QByteArray("\xe5\x85\x91\xe6\x8d\xa2\xe7\xa0\x81\r\nA0001\r\nA0002\r\n"),
        QByteArray("A0001\nA0002\n\xe4\xb8\xad\xe6\x96\x87\nA0003\n\xd6\xd0"),
        QByteArray("AB\n").repeated(700) + "\xc3\xa9t\xc3\xa9\nAB\n",
        QByteArray("AB\n").repeated(700) + "\xc3\xa9t\xc3\xa9\n" + QByteArray("AB\n").repeated(700) + "caf\xe9\n",
        QByteArray("CD\x81\nA0001\nA0002\n"),
        QByteArray("A0001\nCD\x81"),
    };
    QRandomGenerator random(20261216);
    for (int i = 0; i < iRandom; ++i)
        qbalCases.append(randomList(random, pLocale));
    return qbalCases;
}
