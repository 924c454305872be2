#include "reference_decoder.h"

#include <QChar>
#include <QHash>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace {

// A unit that stands for exactly one character, whichever: see aTableDifferences.
const uint iAnyCharacter = 0xFFFFFFFFu;

// The Unicode Standard, table 3-7: how many bytes follow a lead byte in each
// range, and the ranges they must fall in.
struct WellFormedRow
{
    int iFollowing;
    uchar cLeadLow, cLeadHigh;
    uchar acFollowing[3][2];
};
const WellFormedRow aWellFormed[] = {
    {0, 0x00, 0x7F, {}},
    {1, 0xC2, 0xDF, {{0x80, 0xBF}}},
    {2, 0xE0, 0xE0, {{0xA0, 0xBF}, {0x80, 0xBF}}},
    {2, 0xE1, 0xEC, {{0x80, 0xBF}, {0x80, 0xBF}}},
    {2, 0xED, 0xED, {{0x80, 0x9F}, {0x80, 0xBF}}},
    {2, 0xEE, 0xEF, {{0x80, 0xBF}, {0x80, 0xBF}}},
    {3, 0xF0, 0xF0, {{0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {3, 0xF1, 0xF3, {{0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {3, 0xF4, 0xF4, {{0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}},
};

// Byte sequences on which two published tables of one encoding disagree, so
// that either reading is right as long as the bytes become one character:
// GB18030's 2022 edition (glibc) moved characters out of the Private Use Area
// that the 2005 edition (Qt) and Windows' code page 936 keep there, and moved
// others from four-byte codes to those two-byte codes; Qt's GBK is code page
// 936, which also maps 0x80, 0xFF and GBK's own user-defined codes; Qt
// maps the five bytes Windows-1252 leaves unassigned to C1 controls, as
// Windows does, where the product reads them as no character (below).
struct TableDifference
{
    const char *pszCodecs;
    quint32 iFirst, iLast;
    int iLength;
};
const TableDifference aTableDifferences[] = {
    {"GBK GB18030", 0xA6D9, 0xA6DF, 2},   {"GBK GB18030", 0xA6EC, 0xA6ED, 2},   {"GBK GB18030", 0xA6F3, 0xA6F3, 2},
    {"GBK GB18030", 0xFE51, 0xFE53, 2},   {"GBK GB18030", 0xFE59, 0xFE59, 2},   {"GBK GB18030", 0xFE61, 0xFE61, 2},
    {"GBK GB18030", 0xFE66, 0xFE67, 2},   {"GBK GB18030", 0xFE6C, 0xFE6D, 2},   {"GBK GB18030", 0xFE76, 0xFE76, 2},
    {"GBK GB18030", 0xFE7E, 0xFE7E, 2},   {"GBK GB18030", 0xFE90, 0xFE91, 2},   {"GBK GB18030", 0xFEA0, 0xFEA0, 2},
    {"GB18030", 0x82359037, 0x82359039, 4}, {"GB18030", 0x82359130, 0x82359134, 4},
    {"GB18030", 0x84318236, 0x84318239, 4}, {"GB18030", 0x84318330, 0x84318335, 4},
    {"GBK", 0x80, 0x80, 1},               {"GBK", 0xFF, 0xFF, 1},               {"GBK", 0xA2E3, 0xA2E3, 2},
    {"GBK", 0xA8BC, 0xA8BC, 2},           {"GBK", 0xA8BF, 0xA8BF, 2},           {"GBK", 0xA989, 0xA995, 2},
    {"GBK", 0xFE50, 0xFEA0, 2},
#ifndef Q_OS_WIN
    {"windows-1252", 0x81, 0x81, 1},      {"windows-1252", 0x8D, 0x8D, 1},      {"windows-1252", 0x8F, 0x90, 1},
    {"windows-1252", 0x9D, 0x9D, 1},
#endif
};

// The length of a table difference at p, or 0.
int tableDifferenceAt(const QByteArray &qbaCodec, const uchar *p, qint64 iAvailable)
{
    static QHash<QByteArray, QVector<TableDifference>> s_differences;
    if (!s_differences.contains(qbaCodec)) {
        QVector<TableDifference> &differences = s_differences[qbaCodec];
        for (const TableDifference &difference : aTableDifferences) {
            if (QByteArray(difference.pszCodecs).split(' ').contains(qbaCodec))
                differences.append(difference);
        }
    }
    for (const TableDifference &difference : s_differences.value(qbaCodec)) {
        // 0x7F follows no lead byte in either table.
        if (iAvailable < difference.iLength || (difference.iLength == 2 && p[1] == 0x7F))
            continue;
        quint32 iCode = 0;
        for (int i = 0; i < difference.iLength; ++i)
            iCode = iCode << 8 | p[i];
        if (iCode >= difference.iFirst && iCode <= difference.iLast)
            return difference.iLength;
    }
    return 0;
}

enum class Step { Character, Incomplete, Invalid };

struct Codec
{
    // Bytes per unit (2 for UTF-16) and the most units one character takes.
    int iUnit = 1;
    int iMaxUnits = 1;
    bool bBigEndian = false;
#ifdef Q_OS_WIN
    UINT iCodePage = 0;
    bool bUtf16 = false;
#else
    iconv_t cd = nullptr;
    bool bOpened = false;
#endif
    bool isValid() const
    {
#ifdef Q_OS_WIN
        return bUtf16 || iCodePage != 0;
#else
        return bOpened;
#endif
    }
};

Codec openCodec(const QByteArray &qbaCodec)
{
    Codec codec;
    // GBK is GB18030's one- and two-byte part; Windows-1252 one byte.
    if (qbaCodec == "UTF-8" || qbaCodec == "GB18030")
        codec.iMaxUnits = 4;
    else if (qbaCodec == "GBK" || qbaCodec == "System")
        codec.iMaxUnits = 2;
    else if (qbaCodec == "UTF-16LE" || qbaCodec == "UTF-16BE")
        codec.iUnit = codec.iMaxUnits = 2;
    codec.bBigEndian = qbaCodec == "UTF-16BE";
#ifdef Q_OS_WIN
    if (qbaCodec.startsWith("UTF-16")) {
        codec.bUtf16 = true;
    } else if (qbaCodec == "UTF-8") {
        codec.iCodePage = CP_UTF8;
    } else if (qbaCodec == "GBK") {
        codec.iCodePage = 936;
    } else if (qbaCodec == "GB18030") {
        codec.iCodePage = 54936;
    } else if (qbaCodec == "windows-1252") {
        codec.iCodePage = 1252;
    } else if (qbaCodec == "System") {
        codec.iCodePage = GetACP();
    }
#else
    // Opened once for the whole run, closed when it ends.
    struct Descriptors
    {
        QHash<QByteArray, iconv_t> opened;
        ~Descriptors()
        {
            for (const iconv_t cd : qAsConst(opened)) {
                if (isOpen(cd))
                    (void)iconv_close(cd);
            }
        }
        // iconv_open() fails with (iconv_t) -1.
        static bool isOpen(iconv_t cd) { return reinterpret_cast<std::intptr_t>(cd) != -1; }
    };
    static Descriptors s_descriptors;
    const QByteArray qbaName = qbaCodec == "GBK" ? QByteArray("GB18030")
        : qbaCodec == "windows-1252"             ? QByteArray("CP1252")
                                                 : qbaCodec;
    if (!s_descriptors.opened.contains(qbaName))
        s_descriptors.opened.insert(qbaName, iconv_open("UTF-32BE", qbaName.constData()));
    codec.cd = s_descriptors.opened.value(qbaName);
    codec.bOpened = Descriptors::isOpen(codec.cd);
#endif
    return codec;
}

// Decodes exactly iSize bytes as one character.
Step decodeOne(const Codec &codec, const uchar *p, int iSize, uint &cp)
{
#ifdef Q_OS_WIN
    if (codec.bUtf16) {
        auto unit = [&](int i) { return codec.bBigEndian ? uint(p[i] << 8 | p[i + 1]) : uint(p[i + 1] << 8 | p[i]); };
        const uint iFirst = unit(0);
        if (iFirst < 0xD800 || iFirst > 0xDFFF) {
            cp = iFirst;
            return iSize == 2 ? Step::Character : Step::Invalid;
        }
        if (iFirst > 0xDBFF)
            return Step::Invalid;
        if (iSize == 2)
            return Step::Incomplete;
        const uint iSecond = unit(2);
        if (iSecond < 0xDC00 || iSecond > 0xDFFF)
            return Step::Invalid;
        cp = 0x10000 + ((iFirst - 0xD800) << 10) + (iSecond - 0xDC00);
        return Step::Character;
    }
    // Code page 1252's published table has no character for these five
    // bytes, which Windows' own call turns into C1 controls.
    if (codec.iCodePage == 1252 && iSize == 1
        && (p[0] == 0x81 || p[0] == 0x8D || p[0] == 0x8F || p[0] == 0x90 || p[0] == 0x9D))
        return Step::Invalid;
    // Windows cannot tell an unfinished character from an invalid one: a
    // longer try settles it.
    wchar_t awcOut[4];
    const int iOut = MultiByteToWideChar(codec.iCodePage, MB_ERR_INVALID_CHARS, reinterpret_cast<const char *>(p), iSize,
                                         awcOut, 4);
    if (iOut == 0)
        return Step::Incomplete;
    if (iOut == 1 && (awcOut[0] < 0xD800 || awcOut[0] > 0xDFFF)) {
        cp = awcOut[0];
        return Step::Character;
    }
    if (iOut == 2 && awcOut[0] >= 0xD800 && awcOut[0] <= 0xDBFF && awcOut[1] >= 0xDC00 && awcOut[1] <= 0xDFFF) {
        cp = 0x10000 + ((uint(awcOut[0]) - 0xD800) << 10) + (uint(awcOut[1]) - 0xDC00);
        return Step::Character;
    }
    return Step::Invalid;
#else
    // An 'A' in front, so that iconv takes no mark at the start for one and
    // drops it.
    char acIn[16] = {'A'};
    const int iPrefix = codec.iUnit;
    if (codec.bBigEndian)
        std::swap(acIn[0], acIn[1]);
    memcpy(acIn + iPrefix, p, size_t(iSize));
    (void)iconv(codec.cd, nullptr, nullptr, nullptr, nullptr);
    char *pIn = acIn;
    size_t iInLeft = size_t(iPrefix) + size_t(iSize);
    uchar acOut[12];
    char *pOut = reinterpret_cast<char *>(acOut);
    size_t iOutLeft = sizeof acOut;
    const size_t iResult = iconv(codec.cd, &pIn, &iInLeft, &pOut, &iOutLeft);
    if (iResult == size_t(-1) && errno == EINVAL)
        return Step::Incomplete;
    if (iResult == size_t(-1) || iInLeft != 0 || sizeof acOut - iOutLeft != 8)
        return Step::Invalid;
    cp = uint(acOut[4]) << 24 | uint(acOut[5]) << 16 | uint(acOut[6]) << 8 | acOut[7];
    return Step::Character;
#endif
}

void appendBad(ReferenceText &text, int iBytes)
{
    if (!text.isEmpty() && text.last().iBadBytes > 0)
        text.last().iBadBytes += iBytes;
    else
        text.append({0, iBytes});
}

ReferenceText trimmed(const ReferenceText &text)
{
    auto isSpace = [](const ReferenceUnit &unit) {
        return unit.iBadBytes == 0 && unit.cp != iAnyCharacter && QChar::isSpace(unit.cp);
    };
    auto pBegin = std::find_if_not(text.begin(), text.end(), isSpace);
    auto pEnd = text.end();
    while (pEnd > pBegin && isSpace(*(pEnd - 1)))
        --pEnd;
    return ReferenceText(pBegin, pEnd);
}

QVector<ReferenceText> splitLines(const ReferenceText &text)
{
    QVector<ReferenceText> lines(1);
    for (const ReferenceUnit &unit : text) {
        if (unit.iBadBytes == 0 && unit.cp == '\n')
            lines.append(ReferenceText());
        else
            lines.last().append(unit);
    }
    return lines;
}

} // namespace

bool referenceIsUtf8(const char *pData, qint64 iSize)
{
    const uchar *p = reinterpret_cast<const uchar *>(pData);
    const uchar *const pEnd = p + iSize;
    while (p < pEnd) {
        const auto pRow = std::find_if(std::begin(aWellFormed), std::end(aWellFormed), [p](const WellFormedRow &row) {
            return *p >= row.cLeadLow && *p <= row.cLeadHigh;
        });
        if (pRow == std::end(aWellFormed) || pEnd - p <= pRow->iFollowing)
            return false;
        for (int i = 0; i < pRow->iFollowing; ++i) {
            if (p[1 + i] < pRow->acFollowing[i][0] || p[1 + i] > pRow->acFollowing[i][1])
                return false;
        }
        p += 1 + pRow->iFollowing;
    }
    return true;
}

bool referenceDecode(const QByteArray &qbaBytes, const QByteArray &qbaCodec, ReferenceText &text)
{
    const Codec codec = openCodec(qbaCodec);
    if (!codec.isValid())
        return false;
    const uchar *const p = reinterpret_cast<const uchar *>(qbaBytes.constData());
    const qint64 iSize = qbaBytes.size();
    for (qint64 i = 0; i < iSize;) {
        // The tables agree on ASCII.
        const int iDifferent = p[i] >= 0x80 ? tableDifferenceAt(qbaCodec, p + i, iSize - i) : 0;
        if (iDifferent > 0) {
            text.append({iAnyCharacter, 0});
            i += iDifferent;
            continue;
        }
        uint cp = 0;
        Step step = Step::Incomplete;
        int iTaken = 0;
        for (int iUnits = 1; step == Step::Incomplete && iUnits <= codec.iMaxUnits; ++iUnits) {
            iTaken = iUnits * codec.iUnit;
            if (i + iTaken > iSize)
                break;
            step = decodeOne(codec, p + i, iTaken, cp);
        }
        if (step == Step::Character) {
            text.append({cp, 0});
            i += iTaken;
        } else {
            const int iBad = int(qMin<qint64>(codec.iUnit, iSize - i));
            appendBad(text, iBad);
            i += iBad;
        }
    }
    return true;
}

bool referenceSupports(const QByteArray &qbaCodec)
{
    const QByteArray qbaA = qbaCodec == "UTF-16LE" ? QByteArray("A\0", 2) : qbaCodec == "UTF-16BE" ? QByteArray("\0A", 2) : "A";
    ReferenceText text;
    return referenceDecode(qbaA, qbaCodec, text) && text.size() == 1 && text.first().iBadBytes == 0 && text.first().cp == 'A';
}

namespace {

// A control character other than tab, LF and CR, or DEL.
bool isControlCharacter(uint cp)
{
    return cp == 0x7F || (cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D);
}

// Whether the first bytes are too full of control characters (more than 32,
// and more than one character in 16) or of characters that are none (the
// same, one in four) to be a list. qbaRoad: "UTF-16LE" or "UTF-16BE" by
// unit, "UTF-8" by character (the whole look ending at its last line feed,
// the bytes iconv cannot decode one each), "" by byte.
bool isGarbledHead(const QByteArray &qbaHead, const QByteArray &qbaRoad)
{
    qint64 iCharacters = 0;
    qint64 iControls = 0;
    qint64 iNone = 0;
    if (qbaRoad.startsWith("UTF-16")) {
        const bool bLittle = qbaRoad == "UTF-16LE";
        bool bAfterHigh = false;
        for (int i = 0; i + 2 <= qbaHead.size(); i += 2) {
            const uint iFirst = uchar(qbaHead.at(i));
            const uint iSecond = uchar(qbaHead.at(i + 1));
            const uint iUnit = bLittle ? iFirst | iSecond << 8 : iFirst << 8 | iSecond;
            const bool bLow = iUnit >= 0xDC00 && iUnit < 0xE000;
            if (bLow != bAfterHigh)
                ++iNone;
            bAfterHigh = iUnit >= 0xD800 && iUnit < 0xDC00;
            iControls += isControlCharacter(iUnit) ? 1 : 0;
            ++iCharacters;
        }
    } else if (qbaRoad == "UTF-8") {
        QByteArray qbaLook = qbaHead;
        if (qbaLook.size() == 64 * 1024 && qbaLook.contains('\n'))
            qbaLook.truncate(qbaLook.lastIndexOf('\n') + 1);
        ReferenceText text;
        (void)referenceDecode(qbaLook, "UTF-8", text);
        for (const ReferenceUnit &unit : qAsConst(text)) {
            if (unit.iBadBytes > 0) {
                iNone += unit.iBadBytes;
                iCharacters += unit.iBadBytes;
            } else {
                iControls += isControlCharacter(unit.cp) ? 1 : 0;
                ++iCharacters;
            }
        }
    } else {
        for (const char c : qbaHead)
            iControls += isControlCharacter(uchar(c)) ? 1 : 0;
        iCharacters = qbaHead.size();
    }
    return (iControls > 32 && 16 * iControls > iCharacters) || (iNone > 32 && 4 * iNone > iCharacters);
}

// "Text", "UTF-16LE", "UTF-16BE" or "" for no text, from the list's start.
QByteArray sniffedEncoding(const QByteArray &qbaList)
{
    const QByteArray qbaHead = qbaList.left(64 * 1024);
    // UTF-32, LE and BE, before UTF-16, whose LE mark it starts with.
    if (qbaList.startsWith(QByteArray::fromHex("fffe0000")) || qbaList.startsWith(QByteArray::fromHex("0000feff")))
        return QByteArray();
    if (qbaList.startsWith("\xFF\xFE") || qbaList.startsWith("\xFE\xFF")) {
        const QByteArray qbaRoad = qbaList.startsWith("\xFF\xFE") ? "UTF-16LE" : "UTF-16BE";
        return isGarbledHead(qbaHead.mid(2), qbaRoad) ? QByteArray() : QByteArray("Text");
    }
    // zip (three forms), OLE2, PNG, JPEG, TIFF (two), gzip, 7-Zip, RAR, xz,
    // zstd, lz4, ELF, Mach-O (64 and 32 bits, and several in one).
    for (const char *pszMagic : {"504b0304", "504b0506", "504b0708", "d0cf11e0a1b11ae1", "89504e470d0a1a0a", "ffd8ff",
                                 "49492a00", "4d4d002a", "1f8b", "377abcaf271c", "526172211a07", "fd377a585a00", "28b52ffd",
                                 "04224d18", "7f454c46", "cffaedfe", "cefaedfe", "cafebabe"}) {
        if (qbaList.startsWith(QByteArray::fromHex(pszMagic)))
            return QByteArray();
    }
    // A Windows program: MZ, and at the offset in bytes 60 to 63 (little
    // endian) the signature PE and two NUL bytes.
    if (qbaHead.size() >= 64 && qbaHead.startsWith("MZ")) {
        const quint32 iAt = uchar(qbaHead.at(60)) | uint(uchar(qbaHead.at(61))) << 8 | uint(uchar(qbaHead.at(62))) << 16
            | uint(uchar(qbaHead.at(63))) << 24;
        if (qint64(iAt) + 4 <= qbaHead.size() && qbaHead.mid(int(iAt), 4) == QByteArray("PE\0\0", 4))
            return QByteArray();
    }
    // bzip2: BZh, a digit 1 to 9, then pi's digits 314159 in BCD.
    if (qbaHead.size() >= 10 && qbaHead.startsWith("BZh") && qbaHead.at(3) >= '1' && qbaHead.at(3) <= '9'
        && qbaHead.mid(4, 6) == QByteArray::fromHex("314159265359"))
        return QByteArray();
    // GIF: its screen size in binary after the word, a control byte among it.
    if (qbaHead.size() >= 10 && (qbaHead.startsWith("GIF87a") || qbaHead.startsWith("GIF89a"))) {
        const QByteArray qbaSize = qbaHead.mid(6, 4);
        if (std::any_of(qbaSize.begin(), qbaSize.end(), [](char c) { return uchar(c) < 0x20 && c != '\t' && c != '\n' && c != '\r'; }))
            return QByteArray();
    }
    // PDF: the word, and an object somewhere in what is looked at.
    if (qbaHead.startsWith("%PDF-") && qbaHead.contains(" obj"))
        return QByteArray();
    qint64 iAtEven = 0;
    qint64 iAtOdd = 0;
    for (int i = 0; i < qbaHead.size(); i += 2) {
        iAtEven += qbaHead.at(i) == '\0';
        iAtOdd += i + 1 < qbaHead.size() && qbaHead.at(i + 1) == '\0';
    }
    const qint64 iUnits = qbaHead.size() / 2;
    // Behind a UTF-8 mark NUL bytes can only make it no text.
    const bool bUtf8Mark = qbaList.startsWith("\xEF\xBB\xBF");
    const auto unlessGarbled = [&qbaHead](const QByteArray &qbaRoad) {
        return isGarbledHead(qbaHead, qbaRoad) ? QByteArray() : qbaRoad;
    };
    if (!bUtf8Mark && iAtOdd >= 2 && 8 * iAtOdd >= iUnits && 16 * iAtEven <= iAtOdd)
        return unlessGarbled("UTF-16LE");
    if (!bUtf8Mark && iAtEven >= 2 && 8 * iAtEven >= iUnits && 16 * iAtOdd <= iAtEven)
        return unlessGarbled("UTF-16BE");
    // Line feeds as whole units at even offsets, of one byte order only, at
    // least two, and the NUL bytes four to one on their side.
    if (!bUtf8Mark) {
        const QByteArray qbaLe("\n\0", 2);
        const QByteArray qbaBe("\0\n", 2);
        qint64 iLe = 0;
        qint64 iBe = 0;
        for (int i = 0; i + 2 <= qbaHead.size(); i += 2) {
            const QByteArray qbaUnit = qbaHead.mid(i, 2);
            iLe += qbaUnit == qbaLe;
            iBe += qbaUnit == qbaBe;
        }
        if (iLe >= 2 && iBe == 0 && 4 * iAtEven <= iAtOdd)
            return unlessGarbled("UTF-16LE");
        if (iBe >= 2 && iLe == 0 && 4 * iAtOdd <= iAtEven)
            return unlessGarbled("UTF-16BE");
    }
    // More than eight, and more than one in 64 bytes.
    if (iAtEven + iAtOdd > 8 && 64 * (iAtEven + iAtOdd) > qbaHead.size())
        return QByteArray();
    return isGarbledHead(qbaHead, bUtf8Mark ? "UTF-8" : "") ? QByteArray() : QByteArray("Text");
}

} // namespace

ReferenceList referenceList(const QByteArray &qbaList, const QByteArray &qbaLocaleCodec)
{
    ReferenceList list;
    QByteArray qbaText = qbaList;
    const QByteArray qbaUtf8Mark("\xEF\xBB\xBF");
    const QByteArray qbaSniffed = sniffedEncoding(qbaList);
    if (qbaSniffed.isEmpty()) {
        list.kind = ReferenceList::NotText;
        return list;
    }
    if (qbaSniffed.startsWith("UTF-16")) {
        list.qbaEncoding = qbaSniffed;
    } else if (qbaList.startsWith("\xFF\xFE") || qbaList.startsWith("\xFE\xFF")) {
        list.qbaEncoding = qbaList.startsWith("\xFF\xFE") ? "UTF-16LE" : "UTF-16BE";
        qbaText = qbaList.mid(2);
    } else if (qbaList.startsWith(qbaUtf8Mark)) {
        // A second mark right behind the first goes as well.
        list.qbaEncoding = "UTF-8";
        qbaText = qbaList.mid(qbaList.mid(3).startsWith(qbaUtf8Mark) ? 6 : 3);
    } else {
        const bool bHighBytes = std::any_of(qbaList.begin(), qbaList.end(), [](char c) { return uchar(c) >= 0x80; });
        list.qbaEncoding =
            bHighBytes && referenceIsUtf8(qbaList.constData(), qbaList.size()) ? QByteArray("UTF-8") : qbaLocaleCodec;
    }
    if (qbaText.isEmpty())
        return list;

    if (list.qbaEncoding.startsWith("UTF-16")) {
        ReferenceText text;
        list.bDecoded = referenceDecode(qbaText, list.qbaEncoding, text);
        list.lines = splitLines(text);
    } else {
        // A line feed byte ends a line in every codec a list may come in.
        for (const QByteArray &qbaLine : qbaText.split('\n')) {
            ReferenceText text;
            list.bDecoded = referenceDecode(qbaLine, list.qbaEncoding, text) && list.bDecoded;
            list.lines.append(text);
        }
    }
    for (ReferenceText &line : list.lines)
        line = trimmed(line);

    // "认证码,是否已使用"
    static const uint aHeader[] = {0x8BA4, 0x8BC1, 0x7801, ',', 0x662F, 0x5426, 0x5DF2, 0x4F7F, 0x7528};
    const ReferenceText &first = list.lines.first();
    list.kind = ReferenceList::Text;
    if (first.size() >= int(std::size(aHeader))
        && std::equal(std::begin(aHeader), std::end(aHeader), first.begin(),
                      [](uint cp, const ReferenceUnit &unit) { return unit.iBadBytes == 0 && unit.cp == cp; }))
        list.kind = ReferenceList::Sheet;
    return list;
}

QVector<uint> codePoints(const QString &qsText)
{
    QVector<uint> qvText;
    for (int i = 0; i < qsText.size(); ++i) {
        const QChar c = qsText.at(i);
        if (c.isHighSurrogate() && i + 1 < qsText.size() && qsText.at(i + 1).isLowSurrogate())
            qvText.append(QChar::surrogateToUcs4(c, qsText.at(++i)));
        else
            qvText.append(c.unicode());
    }
    return qvText;
}

QString fromCodePoints(const QVector<uint> &qvText)
{
    // Not QString::fromUcs4(), which drops a U+FEFF at the start.
    QString qsText;
    for (const uint cp : qvText) {
        if (QChar::requiresSurrogates(cp))
            qsText.append(QChar(QChar::highSurrogate(cp))).append(QChar(QChar::lowSurrogate(cp)));
        else
            qsText.append(QChar(ushort(cp)));
    }
    return qsText;
}

bool matchesReference(const ReferenceText &reference, const QVector<uint> &qvText)
{
    // Every place in the text that the units so far may have reached.
    QVector<int> qvReached = {0};
    for (const ReferenceUnit &unit : reference) {
        QVector<int> qvNext;
        for (const int iAt : qAsConst(qvReached)) {
            if (unit.iBadBytes > 0) {
                for (int i = 0; i < unit.iBadBytes && iAt + i < qvText.size() && qvText.at(iAt + i) == 0xFFFD; ++i)
                    qvNext.append(iAt + i + 1);
            } else if (iAt < qvText.size() && (unit.cp == iAnyCharacter || qvText.at(iAt) == unit.cp)) {
                qvNext.append(iAt + 1);
            }
        }
        std::sort(qvNext.begin(), qvNext.end());
        qvNext.erase(std::unique(qvNext.begin(), qvNext.end()), qvNext.end());
        if (qvNext.isEmpty())
            return false;
        qvReached = qvNext;
    }
    return qvReached.contains(qvText.size());
}

QString describe(const ReferenceText &text)
{
    QStringList qslUnits;
    for (const ReferenceUnit &unit : text) {
        if (unit.iBadBytes > 0)
            qslUnits.append(QStringLiteral("<%1 bad>").arg(unit.iBadBytes));
        else if (unit.cp == iAnyCharacter)
            qslUnits.append(QStringLiteral("<any>"));
        else
            qslUnits.append(QStringLiteral("U+%1").arg(unit.cp, 4, 16, QLatin1Char('0')).toUpper());
    }
    return qslUnits.join(QLatin1Char(' '));
}

QString describe(const QVector<uint> &qvText)
{
    QStringList qslUnits;
    for (const uint cp : qvText)
        qslUnits.append(QStringLiteral("U+%1").arg(cp, 4, 16, QLatin1Char('0')).toUpper());
    return qslUnits.join(QLatin1Char(' '));
}
