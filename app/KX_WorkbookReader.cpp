/*
 * Reads an xlsx workbook straight from a QIODevice, unzipping each part while it is being parsed.
 * open() comes first: it lists the zip's entries, follows the package's relationships to the
 * workbook, and gathers the sheets, defined names, styles and the path of the shared strings.
 * readSheet() then hands rows to a handler with shared strings still as bare indexes, which
 * loadSharedStrings() and resolve() turn into text. The reading methods work through Part objects
 * on one unzip handle, which has a single current entry, so parts are read one after another. They
 * also draw on one common inflation budget, and report through fail(), which keeps the first
 * error.
 */
#include "KX_WorkbookReader.h"

#include "KX_XmlElementFilter.h"

#include <QIODevice>
#include <QVector>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <cstring>

#include <unzip.h>

namespace {

// minizip reads through these from the device, never by a file name: on
// Windows its own open would take the name in the ANSI code page.
voidpf ZCALLBACK openDevice(voidpf pOpaque, const void *, int)
{
    // The opaque pointer set in open() is the device itself, so it comes back to the other
    // callbacks as their stream; the name is ignored.
    return pOpaque;
}

uLong ZCALLBACK readDevice(voidpf, voidpf pStream, void *pBuffer, uLong iSize)
{
    // A failed read gives -1, which would turn into a huge count as an unsigned uLong. It becomes
    // 0 instead, and minizip sees fewer bytes than it asked for.
    const qint64 iRead = static_cast<QIODevice *>(pStream)->read(static_cast<char *>(pBuffer), qint64(iSize));
    return iRead < 0 ? 0 : uLong(iRead);
}

uLong ZCALLBACK writeDevice(voidpf, voidpf, const void *, uLong)
{
    // The zip is only read, so there is nothing to write to; 0 says that no byte was written.
    return 0;
}

ZPOS64_T ZCALLBACK tellDevice(voidpf, voidpf pStream)
{
    return ZPOS64_T(static_cast<QIODevice *>(pStream)->pos());
}

long ZCALLBACK seekDevice(voidpf, voidpf pStream, ZPOS64_T iOffset, int iOrigin)
{
    auto *pDevice = static_cast<QIODevice *>(pStream);
    qint64 iBase = 0;
    if (iOrigin == ZLIB_FILEFUNC_SEEK_CUR)
        iBase = pDevice->pos();
    else if (iOrigin == ZLIB_FILEFUNC_SEEK_END)
        iBase = pDevice->size();
    // An origin that is neither CUR nor END counts from the start. For a device of 100 bytes, CUR
    // at position 40 with offset 10 goes to 50, while a target of 101 is refused with -1, because
    // some devices accept a seek past their end.
    const qint64 iTo = iBase + qint64(iOffset);
    return iTo >= 0 && iTo <= pDevice->size() && pDevice->seek(iTo) ? 0 : -1;
}

int ZCALLBACK closeDevice(voidpf, voidpf)
{
    // The device belongs to the caller, so closing the zip leaves it open.
    return 0;
}

int ZCALLBACK errorDevice(voidpf, voidpf)
{
    return 0;
}

unzFile zipOf(void *pZip)
{
    return static_cast<unzFile>(pZip);
}

// A part's name from a relationship's target, which is relative to the
// folder of the part that names it, or absolute from the zip's root.
QString partPath(const QString &qsFolder, const QString &qsTarget)
{
    QStringList qslPath;
    if (!qsTarget.startsWith(QLatin1Char('/')))
        qslPath = qsFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // In folder "xl", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml" and
    // "../docProps/core.xml" gives "docProps/core.xml". A ".." at the root is dropped, so a path
    // cannot climb above the zip's root. The result has no leading slash, as the entries' names
    // are compared with it literally.
    const QStringList qslSteps = qsTarget.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &qsStep : qslSteps) {
        if (qsStep == QLatin1String(".."))
            qslPath.isEmpty() ? void() : qslPath.removeLast();
        else if (qsStep != QLatin1String("."))
            qslPath.append(qsStep);
    }
    return qslPath.join(QLatin1Char('/'));
}

// The relationships' own part beside a part: xl/_rels/workbook.xml.rels.
QString relationsOf(const QString &qsPart)
{
    // For a part at the root lastIndexOf() gives -1, so left(0) is empty and mid(0) is the whole
    // name: "workbook.xml" becomes "_rels/workbook.xml.rels".
    const int iSlash = qsPart.lastIndexOf(QLatin1Char('/'));
    return qsPart.left(iSlash + 1) + QLatin1String("_rels/") + qsPart.mid(iSlash + 1) + QLatin1String(".rels");
}

// A relationship's id attribute, r:id in whatever prefix the file uses.
QString relationId(const QXmlStreamAttributes &attributes)
{
    for (const QXmlStreamAttribute &attribute : attributes) {
        // name() is the local name without its prefix. Asking for a namespace keeps a plain id
        // attribute from being taken for the relationship's.
        if (attribute.name() == QLatin1String("id") && !attribute.namespaceUri().isEmpty())
            return attribute.value().toString();
    }
    return QString();
}

// "B12" as column 1 and row 11; -1 for what a reference leaves out.
void parseReference(const QStringRef &qsrReference, int *piColumn, int *piRow)
{
    qint64 iColumn = 0;
    qint64 iRow = 0;
    int i = 0;
    // Letters are digits of base 26 that run from 1 to 26: "AB7" gives 1, then 1 * 26 + 2 = 28, so
    // column 27, and row 6. The last column allowed is "XFD", 16384. The loop stops once the value
    // is beyond that, so a long run of letters cannot overflow and ends as -1.
    for (; i < qsrReference.size() && iColumn <= 16384; ++i) {
        const QChar c = qsrReference.at(i);
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            iColumn = iColumn * 26 + (c.unicode() - 'A' + 1);
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            iColumn = iColumn * 26 + (c.unicode() - 'a' + 1);
        else
            break;
    }
    for (; i < qsrReference.size() && iRow <= 1048576; ++i) {
        const QChar c = qsrReference.at(i);
        if (!c.isDigit())
            break;
        iRow = iRow * 10 + (c.unicode() - '0');
    }
    *piColumn = iColumn > 0 && iColumn <= 16384 ? int(iColumn - 1) : -1;
    *piRow = iRow > 0 && iRow <= 1048576 ? int(iRow - 1) : -1;
}

// The number formats every spreadsheet knows by id without naming them.
QString builtInFormat(int iId)
{
    static const QHash<int, QString> formats = {
        {1, QStringLiteral("0")},
        {2, QStringLiteral("0.00")},
        {3, QStringLiteral("#,##0")},
        {4, QStringLiteral("#,##0.00")},
        {9, QStringLiteral("0%")},
        {10, QStringLiteral("0.00%")},
        {11, QStringLiteral("0.00E+00")},
        {12, QStringLiteral("# ?/?")},
        {13, QStringLiteral("# ?\?/??")},
        {14, QStringLiteral("mm-dd-yy")},
        {15, QStringLiteral("d-mmm-yy")},
        {16, QStringLiteral("d-mmm")},
        {17, QStringLiteral("mmm-yy")},
        {18, QStringLiteral("h:mm AM/PM")},
        {19, QStringLiteral("h:mm:ss AM/PM")},
        {20, QStringLiteral("h:mm")},
        {21, QStringLiteral("h:mm:ss")},
        {22, QStringLiteral("m/d/yy h:mm")},
        {37, QStringLiteral("#,##0 ;(#,##0)")},
        {38, QStringLiteral("#,##0 ;[Red](#,##0)")},
        {39, QStringLiteral("#,##0.00;(#,##0.00)")},
        {40, QStringLiteral("#,##0.00;[Red](#,##0.00)")},
        {45, QStringLiteral("mm:ss")},
        {46, QStringLiteral("[h]:mm:ss")},
        {47, QStringLiteral("mmss.0")},
        {48, QStringLiteral("##0.0E+0")},
        {49, QStringLiteral("@")},
    };
    // An id that is not in the table gives a null string, which numberFormat() passes on as no
    // particular format.
    return formats.value(iId);
}

// Its value where it is only digits, one to iMost of them (a number the
// XML reader reads alike); -1 otherwise.
int digitsValue(QLatin1String text, int iMost)
{
    // Callers allow 9 digits at most, and 999999999 still fits an int. Unlike toInt(), this takes
    // no sign and no blanks, so "+5" and " 5" give -1 and are left for the XML reader to judge.
    if (text.isEmpty() || text.size() > iMost)
        return -1;
    int iValue = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        iValue = iValue * 10 + (c - '0');
    }
    return iValue;
}

// Only ASCII digits count, since unescape() hands the four characters to toUInt() in base 16.
bool isHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

} // namespace

// One part of the zip, inflated as its XML is read.
class KX_WorkbookReader::Part
{
public:
    // Makes the named entry the handle's current one and opens it. On failure m_bOpen stays false
    // and error() holds the reason, so callers ask isOpen() before they read.
    Part(KX_WorkbookReader &reader, const QString &qsName)
        : m_reader(reader)
    {
        unzFile pZip = zipOf(reader.m_pZip);
        unz_file_info64 info = {};
        // The 1 asks for a case-sensitive match, the same way m_qslParts.contains() compares
        // names.
        if (unzLocateFile(pZip, qsName.toUtf8().constData(), 1) != UNZ_OK
            || unzGetCurrentFileInfo64(pZip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            m_qsError = QStringLiteral("no part %1").arg(qsName);
            return;
        }
        m_iSize = qint64(info.uncompressed_size);
        // A part whose declared size is beyond the remaining budget is refused before a byte is
        // inflated. The declared size is only a claim, so refill() and scan() also charge the
        // bytes that really come out.
        if (info.uncompressed_size > quint64(reader.m_iInflateLeft)) {
            m_qsError = QStringLiteral("part %1 too large").arg(qsName);
            return;
        }
        if (unzOpenCurrentFile(pZip) != UNZ_OK) {
            m_qsError = QStringLiteral("part %1 not readable").arg(qsName);
            return;
        }
        m_bOpen = true;
    }
    ~Part()
    {
        // Reached with the entry still open when reading was given up early. The result no longer
        // matters, but the handle has to be free for the next part.
        if (m_bOpen)
            (void)unzCloseCurrentFile(zipOf(m_reader.m_pZip));
    }
    Part(const Part &) = delete;
    Part &operator=(const Part &) = delete;

    bool isOpen() const { return m_bOpen; }
    QString error() const { return m_qsError; }
    // Before the first token: what the XML reader is to see of the part.
    void setFilter(KX_XmlElementFilter *pFilter) { m_pFilter = pFilter; }

    // The next token, with more of the part inflated where the XML needs
    // it; Invalid at the end or on an error.
    QXmlStreamReader::TokenType next()
    {
        // Past the document's end the reader would call it premature.
        if (m_bDocumentEnded)
            return QXmlStreamReader::Invalid;
        for (;;) {
            // The reader starts without data, so the first call already ends in a premature end
            // and fetches the first piece. After addData() the reader carries on from where it ran
            // dry, in the middle of a tag if need be.
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::EndDocument)
                m_bDocumentEnded = true;
            if (token != QXmlStreamReader::Invalid)
                return token;
            // Only a premature end can be cured with more bytes; other XML errors are final. With
            // a filter, a refill may add nothing for the reader to see, and the loop then simply
            // asks again.
            if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || !refill())
                return token;
        }
    }

    // Reads what is left, and checks that the part was XML to its end, of
    // the size and checksum the zip gives it.
    bool finish()
    {
        // A loop in a caller has normally run to Invalid already, and this then ends at once. It
        // matters for readers that stopped before the end.
        while (next() != QXmlStreamReader::Invalid) {
        }
        if (!m_bDocumentEnded) {
            // An error from refill(), such as damage or the limit, is the cause of the XML
            // breaking off, so it is kept over the XML reader's own message.
            if (m_qsError.isEmpty())
                m_qsError = QStringLiteral("XML: %1").arg(xml.errorString());
            return false;
        }
        char acRest[1];
        QByteArray qbaHeld;
        if (m_pFilter)
            m_pFilter->finish(qbaHeld);
        // The reader may report the document's end before the zip's end was met, so one more byte
        // is asked for, and it must not exist. This comes before the close because minizip checks
        // the checksum only for an entry that was read to its end.
        if (!qbaHeld.isEmpty() || (!m_bEnded && unzReadCurrentFile(zipOf(m_reader.m_pZip), acRest, 1) != 0)) {
            m_qsError = QStringLiteral("bytes after the XML's end");
            return false;
        }
        // Cleared first, so that the destructor does not close the entry a second time.
        // readWorkbook() relies on it: its finished part is still in scope while readStyles()
        // opens another.
        m_bOpen = false;
        if (unzCloseCurrentFile(zipOf(m_reader.m_pZip)) != UNZ_OK || m_iInflated != m_iSize) {
            m_qsError = QStringLiteral("size or checksum wrong");
            return false;
        }
        return true;
    }

    // The rest of the part as bytes instead of XML; see scanPart().
    bool scan(const QByteArray &qbaCount, qint64 *piCount, QByteArray *pqbaEnd)
    {
        const int iPiece = 1 << 18;
        // One byte less than the pattern is carried over. For a pattern of 6 bytes that is 5:
        // enough to complete a match cut anywhere between two pieces, and too short to hold a
        // whole match that was already counted.
        const int iCarry = qMax(0, qbaCount.size() - 1);
        QByteArray qbaBuffer(iPiece + iCarry, Qt::Uninitialized);
        int iHave = 0;
        qint64 iCount = 0;
        QByteArray qbaEnd;
        for (;;) {
            // New bytes go behind the carried ones. iHave is never more than iCarry, so a full
            // piece always fits the buffer.
            const int iRead = unzReadCurrentFile(zipOf(m_reader.m_pZip), qbaBuffer.data() + iHave, unsigned(iPiece));
            if (iRead < 0) {
                m_qsError = QStringLiteral("damaged part (%1)").arg(iRead);
                return false;
            }
            if (iRead == 0)
                break;
            m_iInflated += iRead;
            if (!m_reader.budget(iRead)) {
                m_qsError = QStringLiteral("inflates beyond its limit");
                return false;
            }
            // A match split between pieces is found once: the last bytes of
            // one piece stand in front of the next.
            const char *pData = qbaBuffer.constData();
            const int iSize = iHave + iRead;
            // Bytes from iSize on are not part of this piece, so a match has to end before them.
            // The search goes on one byte after each hit, so overlapping matches count separately.
            // An empty pattern counts nothing.
            for (int i = qbaBuffer.indexOf(qbaCount); !qbaCount.isEmpty() && i >= 0 && i + qbaCount.size() <= iSize;
                 i = qbaBuffer.indexOf(qbaCount, i + 1))
                ++iCount;
            // Only the new bytes are appended, since the carried ones are already in qbaEnd.
            // Appending before cutting joins short pieces: a last piece of 10 bytes leaves 54 from
            // the pieces before it.
            qbaEnd.append(pData + iHave, iRead);
            qbaEnd = qbaEnd.right(64);
            iHave = qMin(iCarry, iSize);
            // The two ranges overlap when a piece is very short, hence memmove: with 5 bytes
            // carried and 2 read, bytes 2 to 6 move to 0 to 4.
            memmove(qbaBuffer.data(), pData + iSize - iHave, size_t(iHave));
            memset(qbaBuffer.data() + iHave, 0, size_t(qbaBuffer.size() - iHave));
        }
        m_bOpen = false;
        // As in finish(), the close gives the checksum's verdict, and the byte count must match
        // the size in the zip's directory.
        if (unzCloseCurrentFile(zipOf(m_reader.m_pZip)) != UNZ_OK || m_iInflated != m_iSize) {
            m_qsError = QStringLiteral("size or checksum wrong");
            return false;
        }
        *piCount = iCount;
        *pqbaEnd = qbaEnd;
        return true;
    }

    // Text up to the element's end, the text of nested elements included.
    QString text()
    {
        // Called while the start element is the current token, and consumes its end element too,
        // so a caller's own depth count must not include it. On an error the text so far is
        // returned, and the error shows up in finish().
        QString qsText;
        int iDepth = 1;
        while (iDepth > 0) {
            switch (next()) {
            case QXmlStreamReader::StartElement:
                ++iDepth;
                break;
            case QXmlStreamReader::EndElement:
                --iDepth;
                break;
            case QXmlStreamReader::Characters:
                qsText += xml.text();
                break;
            case QXmlStreamReader::Invalid:
                return qsText;
            default:
                break;
            }
        }
        return qsText;
    }

    // Skips to the element's end.
    void skip()
    {
        // Like text(), starts on the element's start token and leaves its end token consumed.
        int iDepth = 1;
        while (iDepth > 0) {
            const QXmlStreamReader::TokenType token = next();
            if (token == QXmlStreamReader::StartElement)
                ++iDepth;
            else if (token == QXmlStreamReader::EndElement)
                --iDepth;
            else if (token == QXmlStreamReader::Invalid)
                return;
        }
    }

    // A string item's text: its runs joined, phonetic runs left out.
    QString stringItem()
    {
        QString qsText;
        int iDepth = 1;
        while (iDepth > 0) {
            const QXmlStreamReader::TokenType token = next();
            if (token == QXmlStreamReader::StartElement) {
                // text() and skip() consume the end of "t" and "rPh" themselves, so only other
                // elements, such as a run, add to the depth. Two runs with the texts "ab" and "cd"
                // give "abcd".
                if (xml.name() == QLatin1String("t"))
                    qsText += text();
                else if (xml.name() == QLatin1String("rPh"))
                    skip();
                else
                    ++iDepth;
            } else if (token == QXmlStreamReader::EndElement) {
                --iDepth;
            } else if (token == QXmlStreamReader::Invalid) {
                break;
            }
        }
        // The text comes back already unescaped, so callers must not unescape it again.
        return KX_WorkbookReader::unescape(qsText);
    }

    // Public so that readers can look at the current token, but they must advance it through
    // next(), which is where more data is supplied.
    QXmlStreamReader xml;

private:
    // Gives the XML reader the next piece of the part, through the filter if there is one. False
    // means that nothing more will come, either at the end or with m_qsError set.
    bool refill()
    {
        if (m_bEnded)
            return false;
        const int iPiece = 1 << 16;
        QByteArray qbaPiece(iPiece, Qt::Uninitialized);
        const int iRead = unzReadCurrentFile(zipOf(m_reader.m_pZip), qbaPiece.data(), unsigned(iPiece));
        if (iRead < 0) {
            m_qsError = QStringLiteral("damaged part (%1)").arg(iRead);
            return false;
        }
        if (iRead == 0) {
            m_bEnded = true;
            if (!m_pFilter)
                return false;
            // At the zip's end the filter gives up what it still holds back. If that is anything,
            // the reader gets one more try with it; the next call then stops at m_bEnded.
            QByteArray qbaRest;
            m_pFilter->finish(qbaRest);
            xml.addData(qbaRest);
            return !qbaRest.isEmpty();
        }
        // Counted before filtering, because the size in the zip's directory covers the bytes that
        // the filter drops as well.
        m_iInflated += iRead;
        if (!m_reader.budget(iRead)) {
            m_qsError = QStringLiteral("inflates beyond its limit");
            return false;
        }
        // The piece was allocated uninitialized at full size, so it is cut to what was read before
        // the reader sees it.
        qbaPiece.resize(iRead);
        if (m_pFilter) {
            QByteArray qbaSeen;
            m_pFilter->feed(qbaPiece.constData(), iRead, qbaSeen);
            xml.addData(qbaSeen);
        } else {
            xml.addData(qbaPiece);
        }
        return true;
    }

    KX_WorkbookReader &m_reader;
    QString m_qsError;
    qint64 m_iSize = 0;
    qint64 m_iInflated = 0;
    KX_XmlElementFilter *m_pFilter = nullptr;
    bool m_bOpen = false;
    // The zip entry's end and the XML document's end are tracked apart, since either can be met
    // first.
    bool m_bEnded = false;
    bool m_bDocumentEnded = false;
};

// The device is kept by reference and not owned. It has to be open, readable and seekable, and
// must outlive the reading.
KX_WorkbookReader::KX_WorkbookReader(QIODevice &device)
    : m_device(device)
{
}

KX_WorkbookReader::~KX_WorkbookReader()
{
    if (m_pZip)
        (void)unzClose(zipOf(m_pZip));
}

// Keeps the first error, which is nearest to the cause, and returns false so that callers can
// leave with it in one statement.
bool KX_WorkbookReader::fail(const QString &qsError)
{
    if (m_qsError.isEmpty())
        m_qsError = qsError;
    return false;
}

// What is left is shared by the whole reader, so a part that is read twice is charged twice. Using
// up the budget exactly is still allowed.
bool KX_WorkbookReader::budget(qint64 iBytes)
{
    m_iInflateLeft -= iBytes;
    return m_iInflateLeft >= 0;
}

QString KX_WorkbookReader::unescape(const QString &qsText)
{
    if (!qsText.contains(QLatin1String("_x")))
        return qsText;
    QString qsOut;
    qsOut.reserve(qsText.size());
    for (int i = 0; i < qsText.size(); ++i) {
        // The form is an underscore, x, four hex digits and an underscore, so i + 6 must still be
        // inside the text. "_x000A_" becomes a line feed; something like "_x12_" is copied as it
        // stands.
        if (qsText.at(i) == QLatin1Char('_') && i + 6 < qsText.size() && qsText.at(i + 1) == QLatin1Char('x')
            && isHex(qsText.at(i + 2)) && isHex(qsText.at(i + 3)) && isHex(qsText.at(i + 4))
            && isHex(qsText.at(i + 5)) && qsText.at(i + 6) == QLatin1Char('_')) {
            qsOut += QChar(ushort(qsText.midRef(i + 2, 4).toUInt(nullptr, 16)));
            // The whole escape is passed over, and its closing underscore cannot open another:
            // "_x005F_x0041_" gives "_x0041_" and not "_A". Unescaping that result again would
            // give "A", so it must be done just once.
            i += 6;
        } else {
            qsOut += qsText.at(i);
        }
    }
    return qsOut;
}

bool KX_WorkbookReader::open()
{
    const qint64 iSize = m_device.size();
    m_iInflateLeft = qMax(iInflateFloor, iSize > iInflateFloor ? iInflateFloor : iSize * iInflateRatio);
    zlib_filefunc64_def functions = {};
    functions.zopen64_file = openDevice;
    functions.zread_file = readDevice;
    functions.zwrite_file = writeDevice;
    functions.ztell64_file = tellDevice;
    functions.zseek64_file = seekDevice;
    functions.zclose_file = closeDevice;
    functions.zerror_file = errorDevice;
    // Stored as a QIODevice pointer, because the callbacks cast the void pointer back to exactly
    // that type.
    functions.opaque = &m_device;
    m_pZip = unzOpen2_64("", &functions);
    if (!m_pZip)
        return fail(QStringLiteral("not a zip"));

    unz_global_info64 global = {};
    // The count is checked before the entries are walked, which keeps the list of names bounded.
    if (unzGetGlobalInfo64(zipOf(m_pZip), &global) != UNZ_OK || global.number_entry > 100000)
        return fail(QStringLiteral("not a zip"));
    for (int iStatus = unzGoToFirstFile(zipOf(m_pZip)); iStatus == UNZ_OK;
         iStatus = unzGoToNextFile(zipOf(m_pZip))) {
        char acName[1024];
        unz_file_info64 info = {};
        if (unzGetCurrentFileInfo64(zipOf(m_pZip), &info, acName, sizeof acName, nullptr, 0, nullptr, 0) != UNZ_OK)
            return fail(QStringLiteral("damaged directory"));
        // A part that needs a password is one this program cannot read.
        if (info.flag & 1)
            return fail(QStringLiteral("encrypted"));
        // minizip ends the name with a zero only if it fits the buffer, so the length is bounded
        // here.
        m_qslParts.append(QString::fromUtf8(acName, int(qstrnlen(acName, sizeof acName))));
    }
    // The walk ends on any status but UNZ_OK, be it the regular end or an error. Comparing with
    // the declared count tells the two apart.
    if (m_qslParts.size() != qsizetype(global.number_entry))
        return fail(QStringLiteral("damaged directory"));

    QHash<QString, QPair<QString, QString>> packageRelations;
    if (!readRelations(QStringLiteral("_rels/.rels"), packageRelations))
        return false;
    QString qsWorkbook;
    QString qsCore;
    for (auto it = packageRelations.cbegin(); it != packageRelations.cend(); ++it) {
        // The type is a URI whose beginning differs between the transitional and the strict form
        // of the format, so only its last step is compared.
        if (it->first.endsWith(QLatin1String("/officeDocument")))
            qsWorkbook = it->second;
        else if (it->first.endsWith(QLatin1String("/core-properties")))
            qsCore = it->second;
    }
    if (qsWorkbook.isEmpty())
        return fail(QStringLiteral("no workbook"));
    // A core part that is named but absent is passed over, while one that is present but damaged
    // fails the whole open().
    if (!qsCore.isEmpty() && m_qslParts.contains(qsCore) && !readCore(qsCore))
        return false;
    return readWorkbook(qsWorkbook);
}

// Fills relations with the type and the path from the zip's root for each id. If an id is
// repeated, the later entry replaces the earlier one.
bool KX_WorkbookReader::readRelations(const QString &qsPart, QHash<QString, QPair<QString, QString>> &relations)
{
    Part part(*this, qsPart);
    if (!part.isOpen())
        return fail(part.error());
    // The folder the relationships' part stands in, less its _rels/.
    const QString qsFolder = qsPart.left(qsPart.lastIndexOf(QLatin1String("_rels/")));
    while (part.next() != QXmlStreamReader::Invalid) {
        if (part.xml.isStartElement() && part.xml.name() == QLatin1String("Relationship")) {
            const QXmlStreamAttributes attributes = part.xml.attributes();
            // An external target is an address outside the zip and would make no sense as a part's
            // path.
            if (attributes.value(QLatin1String("TargetMode")) == QLatin1String("External"))
                continue;
            relations.insert(attributes.value(QLatin1String("Id")).toString(),
                             {attributes.value(QLatin1String("Type")).toString(),
                              partPath(qsFolder, attributes.value(QLatin1String("Target")).toString())});
        }
    }
    return part.finish() || fail(part.error());
}

bool KX_WorkbookReader::readCore(const QString &qsPart)
{
    Part part(*this, qsPart);
    if (!part.isOpen())
        return fail(part.error());
    while (part.next() != QXmlStreamReader::Invalid) {
        // The name is compared without its prefix. If there are several creators, the last one
        // stays.
        if (part.xml.isStartElement() && part.xml.name() == QLatin1String("creator"))
            m_qsCreator = part.text();
    }
    return part.finish() || fail(part.error());
}

bool KX_WorkbookReader::readWorkbook(const QString &qsPart)
{
    QHash<QString, QPair<QString, QString>> relations;
    // Read before the workbook, because each sheet looks up its relationship as it is met, and
    // because the handle reads one part at a time. A workbook without relationships is accepted at
    // this point.
    if (m_qslParts.contains(relationsOf(qsPart)) && !readRelations(relationsOf(qsPart), relations))
        return false;
    Part part(*this, qsPart);
    if (!part.isOpen())
        return fail(part.error());
    while (part.next() != QXmlStreamReader::Invalid) {
        if (!part.xml.isStartElement())
            continue;
        if (part.xml.name() == QLatin1String("sheet")) {
            const auto relation = relations.value(relationId(part.xml.attributes()));
            Sheet sheet;
            sheet.qsName = part.xml.attributes().value(QLatin1String("name")).toString();
            sheet.qsPart = relation.second;
            // Chart sheets and the like are listed too, with this flag false, so that a sheet's
            // index stays its place in the workbook. A sheet without a known relationship gets an
            // empty path and false as well.
            sheet.bWorksheet = relation.first.endsWith(QLatin1String("/worksheet"));
            m_sheets.append(sheet);
        } else if (part.xml.name() == QLatin1String("definedName")) {
            const QString qsName = part.xml.attributes().value(QLatin1String("name")).toString();
            // Names with this prefix are the spreadsheet's own, such as print areas, not ones a
            // user defined.
            if (!qsName.startsWith(QLatin1String("_xlnm.")))
                m_qslDefinedNames.append(qsName);
        }
    }
    if (!part.finish())
        return fail(part.error());
    for (auto it = relations.cbegin(); it != relations.cend(); ++it) {
        // Only the path is kept here; the strings are read when loadSharedStrings() is called.
        // Styles are read at once, since isPlainRow() and the format lookups depend on them.
        if (it->first.endsWith(QLatin1String("/sharedStrings")))
            m_qsSharedStrings = it->second;
        else if (it->first.endsWith(QLatin1String("/styles")) && !readStyles(it->second))
            return false;
    }
    // Finding a missing sheet part here makes open() fail, instead of a later readSheet().
    for (const Sheet &sheet : qAsConst(m_sheets)) {
        if (sheet.bWorksheet && !m_qslParts.contains(sheet.qsPart))
            return fail(QStringLiteral("no part for sheet %1").arg(sheet.qsName));
    }
    return true;
}

bool KX_WorkbookReader::readStyles(const QString &qsPart)
{
    Part part(*this, qsPart);
    if (!part.isOpen())
        return fail(part.error());
    // Fonts, fills and borders by their place in their lists, then the cell
    // formats that name them.
    QVector<bool> fonts;
    // These lists work by position: an entry is appended as false when its element starts, and its
    // children may then turn it true.
    QVector<bool> fills;
    QVector<bool> borders;
    // The list being read. It tells alike names apart: a font inside dxfs must not shift the
    // places of the real fonts, and an xf of cellStyleXfs is not a cell's style.
    QString qsList;
    while (part.next() != QXmlStreamReader::Invalid) {
        if (part.xml.isEndElement() && part.xml.name() == qsList) {
            qsList.clear();
            continue;
        }
        if (!part.xml.isStartElement())
            continue;
        const QStringRef qsrName = part.xml.name();
        const QXmlStreamAttributes attributes = part.xml.attributes();
        if (qsrName == QLatin1String("numFmt")) {
            m_numberFormats.insert(attributes.value(QLatin1String("numFmtId")).toInt(),
                                   attributes.value(QLatin1String("formatCode")).toString());
        } else if (qsrName == QLatin1String("fonts") || qsrName == QLatin1String("fills")
                   || qsrName == QLatin1String("borders") || qsrName == QLatin1String("cellXfs")
                   || qsrName == QLatin1String("cellStyleXfs") || qsrName == QLatin1String("dxfs")) {
            qsList = qsrName.toString();
        } else if (qsList == QLatin1String("fonts") && qsrName == QLatin1String("font")) {
            fonts.append(false);
        } else if (qsList == QLatin1String("fonts") && !fonts.isEmpty()) {
            // A colour other than the default text's, or a decoration.
            const bool bColour = qsrName == QLatin1String("color")
                && !(attributes.value(QLatin1String("theme")) == QLatin1String("1")
                     || attributes.value(QLatin1String("rgb")).compare(QLatin1String("FF000000"), Qt::CaseInsensitive)
                         == 0
                     || attributes.value(QLatin1String("auto")) == QLatin1String("1")
                     || attributes.value(QLatin1String("indexed")) == QLatin1String("64"));
            // An absent val means on, so an empty i element counts as italic, while a u element
            // with val "none" does not count. Bold is not among the decorations tested below.
            const bool bVal = attributes.value(QLatin1String("val")) != QLatin1String("0")
                && attributes.value(QLatin1String("val")) != QLatin1String("false")
                && attributes.value(QLatin1String("val")) != QLatin1String("none");
            if (bColour
                || ((qsrName == QLatin1String("i") || qsrName == QLatin1String("u")
                     || qsrName == QLatin1String("strike"))
                    && bVal))
                fonts.last() = true;
        } else if (qsList == QLatin1String("fills") && qsrName == QLatin1String("fill")) {
            fills.append(false);
        } else if (qsList == QLatin1String("fills") && !fills.isEmpty() && qsrName == QLatin1String("patternFill")) {
            const QStringRef qsrPattern = attributes.value(QLatin1String("patternType"));
            // A missing pattern counts as no fill, and so do "none" and "gray125", the two fills
            // that stylesheets customarily begin with.
            fills.last() = !qsrPattern.isEmpty() && qsrPattern != QLatin1String("none")
                && qsrPattern != QLatin1String("gray125");
        } else if (qsList == QLatin1String("fills") && !fills.isEmpty() && qsrName == QLatin1String("gradientFill")) {
            fills.last() = true;
        } else if (qsList == QLatin1String("borders") && qsrName == QLatin1String("border")) {
            borders.append(false);
        } else if (qsList == QLatin1String("borders") && !borders.isEmpty()) {
            // The sides of a border carry the style. A colour nested in a side has no such
            // attribute and changes nothing.
            const QStringRef qsrStyle = attributes.value(QLatin1String("style"));
            if (!qsrStyle.isEmpty() && qsrStyle != QLatin1String("none"))
                borders.last() = true;
        } else if (qsList == QLatin1String("cellXfs") && qsrName == QLatin1String("xf")) {
            Style style;
            style.iNumberFormat = attributes.value(QLatin1String("numFmtId")).toInt();
            const int iFont = attributes.value(QLatin1String("fontId")).toInt();
            const int iFill = attributes.value(QLatin1String("fillId")).toInt();
            const int iBorder = attributes.value(QLatin1String("borderId")).toInt();
            // The stylesheet puts these lists before cellXfs, so they are complete by now. value()
            // gives false for an index outside its list, and a missing id reads as 0, the first
            // entry.
            style.bDecorated = fonts.value(iFont) || fills.value(iFill) || borders.value(iBorder);
            m_styles.append(style);
        }
    }
    return part.finish() || fail(part.error());
}

// Works on the raw bytes of one row element. A row with r="5" holding just the cell A5 with a v is
// plain; a cell B5, a second cell, a formula or a decorated style makes it not plain. In doubt the
// answer is false, which only means that the row is parsed normally.
bool KX_WorkbookReader::isPlainRow(const char *pBegin, const char *pEnd) const
{
    // A row closed in its own start tag holds no cell, so it is not plain.
    const char *pTagEnd = static_cast<const char *>(memchr(pBegin, '>', size_t(pEnd - pBegin)));
    if (!pTagEnd || pTagEnd[-1] == '/')
        return false;
    int iCells = 0;
    for (const char *p = pTagEnd; (p = static_cast<const char *>(memchr(p, '<', size_t(pEnd - p)))); ++p) {
        const bool bEndTag = p[1] == '/';
        const char *pName = p + (bEndTag ? 2 : 1);
        const char *pNameEnd = pName;
        while (pNameEnd < pEnd && *pNameEnd != '>' && *pNameEnd != '/' && !std::isspace(static_cast<unsigned char>(*pNameEnd)))
            ++pNameEnd;
        const QLatin1String name(pName, int(pNameEnd - pName));
        // Elements that merely hold the value are allowed. Any other start, such as a formula's f
        // or a rich text run's r, fails the test for c below.
        if (bEndTag || name == QLatin1String("v") || name == QLatin1String("is") || name == QLatin1String("t"))
            continue;
        if (name != QLatin1String("c") || ++iCells > 1)
            return false;
        // A value in column A, of no style a person gave it.
        int iStyle = 0;
        // Attributes not listed here make the cell not plain. A missing r is fine, because the
        // row's only cell then falls in column A, and a missing s leaves style 0.
        const bool bPlain = KX_XmlElementFilter::forEachAttribute(p, pEnd, [&](QLatin1String attribute, QLatin1String value) {
            if (attribute == QLatin1String("t"))
                return true;
            if (attribute == QLatin1String("s"))
                return (iStyle = digitsValue(value, 9)) >= 0;
            if (attribute == QLatin1String("r"))
                return value.startsWith(QLatin1Char('A')) && digitsValue(value.mid(1), 7) >= 0;
            return false;
        });
        if (!bPlain || isDecorated(iStyle))
            return false;
    }
    return iCells == 1;
}

// Rows reach the handler while the part is still being read, so the handler must not start reading
// another part. The size and checksum are known only at the end, so rows already delivered count
// only once this returns true.
bool KX_WorkbookReader::readSheet(int iSheet, const RowHandler &handler, SheetExtras *pExtras, bool bPlainRowsLeftOut)
{
    const Sheet &sheet = m_sheets.at(iSheet);
    if (!sheet.bWorksheet)
        return fail(QStringLiteral("sheet %1 holds no cells").arg(sheet.qsName));
    Part part(*this, sheet.qsPart);
    if (!part.isOpen())
        return fail(part.error());
    // Plain rows are left out before they are parsed. The reader numbers a
    // row after the one before it where the row does not say; the last
    // row left out before one it sees is given to it as an empty row.
    int iCounted = -1;
    // iCounted is the last row the filter numbered, and iLeftOut the last one it dropped without
    // telling the XML reader; both count from 0, with -1 for none.
    int iLeftOut = -1;
    KX_XmlElementFilter filter("row", [&](const char *pBegin, const char *pEnd, QByteArray &qbaOut) {
        // A row's number as the XML reader takes it: from r where it is
        // beyond the row before, or the next one.
        int iNumber = 0;
        // A row without r leaves iNumber at 0, which simply means the next row. An r that
        // digitsValue() refuses gives -1, and the row then counts as not known.
        bool bKnown = KX_XmlElementFilter::forEachAttribute(pBegin, pEnd, [&](QLatin1String attribute, QLatin1String value) {
            if (attribute == QLatin1String("r"))
                iNumber = digitsValue(value, 7);
            return true;
        });
        bKnown = bKnown && iNumber >= 0;
        // This has to agree with the numbering in the parsing loop below, or rows would shift once
        // plain ones are left out. With row 5 counted last (iCounted 4), r="7" gives index 6,
        // while r="5" is not beyond it and gives index 5.
        const bool bOwnNumber = iNumber > iCounted + 1 && iNumber <= 1048576;
        const int iRow = bOwnNumber ? iNumber - 1 : iCounted + 1;
        // The first row is never left out, plain or not.
        if (bKnown && iRow > 0 && iRow < 1048576 && isPlainRow(pBegin, pEnd)) {
            iCounted = iLeftOut = iRow;
            return true;
        }
        // If rows 2 to 5 were dropped and the next row has no number, the reader would call it row
        // 2. An empty row with r="5" goes in front, so it becomes row 6. A row with a valid number
        // of its own needs no such help.
        if (iLeftOut >= 0 && (!bOwnNumber || !bKnown))
            qbaOut += "<row r=\"" + QByteArray::number(iLeftOut + 1) + "\"/>";
        iLeftOut = -1;
        if (!bKnown)
            return false;
        iCounted = iRow;
        qbaOut.append(pBegin, int(pEnd - pBegin));
        return true;
    });
    if (bPlainRowsLeftOut)
        part.setFilter(&filter);
    int iRow = -1;
    Row row;
    bool bStopped = false;
    static const QStringList qslObjects = {
        QStringLiteral("mergeCells"),  QStringLiteral("hyperlinks"), QStringLiteral("legacyDrawing"),
        QStringLiteral("picture"),     QStringLiteral("oleObjects"), QStringLiteral("controls"),
        QStringLiteral("tableParts"),  QStringLiteral("conditionalFormatting"),
    };
    // bStopped is tested first, so nothing more is inflated once the handler has declined.
    while (!bStopped && part.next() != QXmlStreamReader::Invalid) {
        if (!part.xml.isStartElement())
            continue;
        const QStringRef qsrName = part.xml.name();
        if (qsrName == QLatin1String("row")) {
            const QStringRef qsrNumber = part.xml.attributes().value(QLatin1String("r"));
            bool bNumber = false;
            const int iNumber = qsrNumber.toInt(&bNumber);
            // A number that does not go beyond the previous row is ignored, so the rows passed to
            // the handler have strictly rising indexes.
            iRow = bNumber && iNumber > iRow + 1 && iNumber <= 1048576 ? iNumber - 1 : iRow + 1;
            row.clear();
            int iColumn = -1;
            // The row's cells, to its end.
            while (part.next() != QXmlStreamReader::Invalid) {
                if (part.xml.isEndElement() && part.xml.name() == QLatin1String("row"))
                    break;
                if (!part.xml.isStartElement() || part.xml.name() != QLatin1String("c"))
                    continue;
                const QXmlStreamAttributes attributes = part.xml.attributes();
                int iReferenceColumn = -1;
                int iReferenceRow = -1;
                parseReference(attributes.value(QLatin1String("r")), &iReferenceColumn, &iReferenceRow);
                // Cells marked A1, C1 and then one without a reference get columns 0, 2 and 3. A
                // reference that repeats or goes back also moves on by one, so columns rise
                // strictly within a row.
                iColumn = iReferenceColumn > iColumn ? iReferenceColumn : iColumn + 1;
                Cell cell;
                cell.iColumn = iColumn;
                cell.iStyle = attributes.value(QLatin1String("s")).toInt();
                const QString qsType = attributes.value(QLatin1String("t")).toString();
                QString qsValue;
                bool bValue = false;
                // text(), skip() and stringItem() consume the end of the child they read, so the
                // only end element counted here is the cell's own.
                int iDepth = 1;
                while (iDepth > 0) {
                    const QXmlStreamReader::TokenType token = part.next();
                    if (token == QXmlStreamReader::Invalid)
                        break;
                    if (token == QXmlStreamReader::EndElement) {
                        --iDepth;
                    } else if (token == QXmlStreamReader::StartElement) {
                        if (part.xml.name() == QLatin1String("v")) {
                            qsValue = part.text();
                            bValue = true;
                        } else if (part.xml.name() == QLatin1String("f")) {
                            // Only the presence of a formula is noted; its stored result comes
                            // from v.
                            cell.bFormula = true;
                            part.skip();
                        } else if (part.xml.name() == QLatin1String("is")) {
                            qsValue = part.stringItem();
                            bValue = true;
                        } else {
                            part.skip();
                        }
                    }
                }
                if (!bValue) {
                    // Cells without a value are still passed on, with their style and formula
                    // flag.
                    cell.type = Empty;
                } else if (qsType == QLatin1String("s")) {
                    bool bIndex = false;
                    // Only the index is kept, and the text stays unset until resolve() looks it
                    // up. A bad index fails the sheet, since the cell's text could not be found.
                    cell.iShared = qsValue.trimmed().toInt(&bIndex);
                    if (!bIndex || cell.iShared < 0)
                        return fail(QStringLiteral("shared string index %1").arg(qsValue));
                    cell.type = Text;
                } else if (qsType == QLatin1String("inlineStr")) {
                    cell.type = Text;
                    // stringItem() has unescaped this text already, unlike the plain text() of the
                    // next case.
                    cell.qsText = qsValue;
                } else if (qsType == QLatin1String("str")) {
                    cell.type = Text;
                    cell.qsText = unescape(qsValue);
                } else if (qsType == QLatin1String("b")) {
                    cell.type = Boolean;
                    cell.qsText = qsValue.trimmed() == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0");
                } else if (qsType == QLatin1String("e")) {
                    cell.type = Error;
                    cell.qsText = qsValue;
                } else if (qsType == QLatin1String("d")) {
                    cell.type = Date;
                    cell.qsText = qsValue;
                } else {
                    // The default case, for a missing type as well. The digits stay as text, so
                    // nothing is lost to a conversion here.
                    cell.type = Number;
                    cell.qsText = qsValue.trimmed();
                }
                row.append(cell);
            }
            // Empty rows are not reported. That also hides the marker rows that the filter puts
            // in.
            if (!row.isEmpty() && !handler(iRow, row))
                bStopped = true;
        } else if (pExtras && qslObjects.contains(qsrName.toString())) {
            // Only ever set, not cleared, so the caller has to start with false. Worksheets keep
            // these elements behind the rows, so they go unseen if the handler stops early.
            pExtras->bObjects = true;
            part.skip();
        }
    }
    // Stopping is not an error: false is returned without setting one, and the rest of the part
    // stays unchecked.
    if (bStopped)
        return false;
    return part.finish() || fail(part.error());
}

// Parses a whole part, which also checks it, and counts elements on the way. "*Anchor" counts both
// oneCellAnchor and twoCellAnchor, while a name without the star must match exactly; an empty name
// counts nothing.
bool KX_WorkbookReader::readPart(const QString &qsPart, const QString &qsCount, qint64 *piCount)
{
    Part part(*this, qsPart);
    if (!part.isOpen())
        return fail(part.error());
    qint64 iCount = 0;
    const bool bSuffix = qsCount.startsWith(QLatin1Char('*'));
    const QString qsName = bSuffix ? qsCount.mid(1) : qsCount;
    while (part.next() != QXmlStreamReader::Invalid) {
        // End elements are counted, and the XML reader reports one for a self-closed element too.
        // Prefixes are not part of the name.
        if (!qsName.isEmpty() && part.xml.isEndElement()
            && (bSuffix ? part.xml.name().endsWith(qsName) : part.xml.name() == qsName))
            ++iCount;
    }
    // Set even if finish() then fails, so the count is good only when true is returned.
    if (piCount)
        *piCount = iCount;
    return part.finish() || fail(part.error());
}

// Compares raw bytes and does not check that they are XML, so prefixes and spacing in qbaCount
// matter. Both results are written only on success and must not be null; the end is at most the
// last 64 bytes.
bool KX_WorkbookReader::scanPart(const QString &qsPart, const QByteArray &qbaCount, qint64 *piCount,
                                 QByteArray *pqbaEnd)
{
    Part part(*this, qsPart);
    if (!part.isOpen())
        return fail(part.error());
    return part.scan(qbaCount, piCount, pqbaEnd) || fail(part.error());
}

// pWanted must be sorted in ascending order, as the filter walks it once and the reader searches
// it by halves; null loads all strings. Each call replaces what was loaded before.
bool KX_WorkbookReader::loadSharedStrings(const QVector<int> *pWanted)
{
    m_shared.indexes.clear();
    m_shared.offsets.clear();
    m_shared.qbaTexts.clear();
    // A workbook may have no shared strings. Nothing is loaded then, and resolve() refuses a cell
    // that has an index.
    if (m_qsSharedStrings.isEmpty())
        return true;
    Part part(*this, m_qsSharedStrings);
    if (!part.isOpen())
        return fail(part.error());
    // Strings no one asked for never reach the XML reader; those that do
    // are told their place by the filter, in order, and from where it
    // stopped on, if it did, the reader counts again.
    int iCounted = 0;
    QVector<int> passed;
    int iPassed = 0;
    auto itWanted = pWanted ? pWanted->cbegin() : nullptr;
    KX_XmlElementFilter filter("si", [&](const char *pBegin, const char *pEnd, QByteArray &qbaOut) {
        // Steps over indexes already passed, which also takes care of duplicates in the list.
        while (itWanted != pWanted->cend() && *itWanted < iCounted)
            ++itWanted;
        if (itWanted != pWanted->cend() && *itWanted == iCounted) {
            qbaOut.append(pBegin, int(pEnd - pBegin));
            // The filter runs a piece ahead of the reader, so the places are queued here and taken
            // out in the same order below.
            passed.append(iCounted);
        }
        ++iCounted;
        return true;
    });
    if (pWanted)
        part.setFilter(&filter);
    int iSeen = 0;
    while (part.next() != QXmlStreamReader::Invalid) {
        if (part.xml.isStartElement() && part.xml.name() == QLatin1String("si")) {
            int iIndex = iSeen++;
            if (pWanted)
                iIndex = iPassed < passed.size() ? passed.at(iPassed++) : iCounted + iIndex - iPassed;
            if (!pWanted || std::binary_search(pWanted->cbegin(), pWanted->cend(), iIndex)) {
                // Indexes are appended in rising order, which the search in resolve() needs.
                m_shared.indexes.append(iIndex);
                m_shared.offsets.append(m_shared.qbaTexts.size());
                m_shared.qbaTexts += part.stringItem().toUtf8();
            } else {
                part.skip();
            }
        }
    }
    // One closing offset more than there are strings, so that the last one has an end too: "ab",
    // "" and "xyz" give 0, 2, 2 and 5.
    m_shared.offsets.append(m_shared.qbaTexts.size());
    return part.finish() || fail(part.error());
}

bool KX_WorkbookReader::resolve(Cell &cell) const
{
    // No index means that the cell has its text already or never needed one, so resolving a cell
    // twice does no harm.
    if (cell.iShared < 0)
        return true;
    const auto it = std::lower_bound(m_shared.indexes.cbegin(), m_shared.indexes.cend(), cell.iShared);
    // The string was not among those loaded. The cell stays unchanged and keeps its index.
    if (it == m_shared.indexes.cend() || *it != cell.iShared)
        return false;
    const int i = int(it - m_shared.indexes.cbegin());
    // A string's length is the distance to the next offset, counted in UTF-8 bytes and not in
    // characters.
    cell.qsText = QString::fromUtf8(m_shared.qbaTexts.constData() + m_shared.offsets.at(i),
                                    m_shared.offsets.at(i + 1) - m_shared.offsets.at(i));
    cell.iShared = -1;
    return true;
}

int KX_WorkbookReader::numberFormatId(int iStyle) const
{
    // A style outside the list gets format id 0, the general one.
    return iStyle >= 0 && iStyle < m_styles.size() ? m_styles.at(iStyle).iNumberFormat : 0;
}

QString KX_WorkbookReader::numberFormat(int iStyle) const
{
    const int iId = numberFormatId(iStyle);
    // The workbook's own formats win over the built-in table if both have the id. "General" gives
    // an empty string, just like an id that neither of them knows, so callers have one case for no
    // format.
    const auto it = m_numberFormats.constFind(iId);
    if (it != m_numberFormats.cend())
        return *it == QLatin1String("General") ? QString() : *it;
    return builtInFormat(iId);
}

bool KX_WorkbookReader::isDecorated(int iStyle) const
{
    // An unknown style counts as undecorated, so isPlainRow() does not keep a row because of it.
    return iStyle >= 0 && iStyle < m_styles.size() && m_styles.at(iStyle).bDecorated;
}
