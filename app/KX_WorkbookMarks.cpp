/*
 * Reads an old workbook and keeps, in packed form, the cells that stand beside its codes, so that
 * a caller can fetch them again code by code. read() gathers rows and cells into flat arrays that
 * refer to each other by index, puts their texts into one UTF-8 buffer and enters each marked code
 * row in a hash table. take() and takeHeader() then hand the marks out and count or remove what
 * they gave. held() compares that with what was stored, so it gives its final answer only after
 * the taking is over. A failed read empties the tables and leaves its reason in the flags and the
 * error text.
 */
#include "KX_WorkbookMarks.h"

#include <QSet>

#include <algorithm>
#include <cstring>

namespace {

// Parts that hold what no sheet of codes has: comments, pictures, charts,
// pivot tables, tables, macros, links to other workbooks.
bool isObjectPart(const QString &qsPart)
{
    // These are matched as prefixes, so "xl/comments" covers "xl/comments1.xml" and "xl/pivot"
    // covers both pivot tables and their caches. Plain drawings are left out on purpose: read()
    // looks inside those for anchors first.
    static const char *const apszPrefixes[] = {
        "xl/comments",    "xl/threadedComments", "xl/drawings/vmlDrawing", "xl/charts/",     "xl/media/",
        "xl/pivot",       "xl/tables/",          "xl/externalLinks/",      "xl/vbaProject", "xl/embeddings/",
        "xl/ctrlProps/",
    };
    for (const char *pszPrefix : apszPrefixes) {
        if (qsPart.startsWith(QLatin1String(pszPrefix)))
            return true;
    }
    return false;
}

} // namespace

QString KX_WorkbookMarks::author()
{
    return QStringLiteral("codesheet");
}

// Expects a fresh object: nothing is reset here, and the offsets of cells from an earlier read
// would be shifted a second time.
void KX_WorkbookMarks::read(QIODevice &device, const QString &qsHeaderCode, const QString &qsHeaderUsed)
{
    KX_WorkbookReader reader(device);
    if (!reader.open())
        return fail(reader.error());
    // Only a flag: reading goes on, so the marks of a workbook with another author can still be
    // taken.
    if (reader.creator() != author())
        m_held |= NotOurs;
    if (!reader.definedNames().isEmpty())
        m_held |= Objects;
    const QStringList qslParts = reader.partNames();
    for (const QString &qsPart : qslParts) {
        if (isObjectPart(qsPart))
            m_held |= Objects;
        // A drawing holds something where it anchors it; LibreOffice saves
        // an empty one with every sheet.
        if (qsPart.startsWith(QLatin1String("xl/drawings/drawing")) && qsPart.endsWith(QLatin1String(".xml"))) {
            qint64 iAnchors = 0;
            if (!reader.readPart(qsPart, QStringLiteral("*Anchor"), &iAnchors))
                return fail(reader.error());
            if (iAnchors > 0)
                m_held |= Objects;
        }
    }

    // First the rows with more than a code, as they stand, packed: their
    // shared strings are looked up afterwards, those only, so that a
    // workbook a spreadsheet saved with every code shared costs no more
    // memory than its marks.
    QVector<int> wanted;
    // Reader indexes of the worksheets alone. A row stores its position in this list, so with
    // worksheets at 0 and 2 and another kind of sheet at 1, rows of the last one get iSheet 1.
    // takeHeader() expects the same numbering.
    QVector<int> sheets;
    QByteArray qbaInline;
    for (int iSheet = 0; iSheet < reader.sheetCount(); ++iSheet) {
        if (!reader.isWorksheet(iSheet)) {
            m_held |= OtherSheets;
            continue;
        }
        sheets.append(iSheet);
        KX_WorkbookReader::SheetExtras extras;
        const bool bRead = reader.readSheet(
            iSheet,
            [&](int iRow, KX_WorkbookReader::Row &row) {
                // The first row is held even with nothing beyond the code column, because the
                // header check below needs it. Formulas and decorations are flagged in the loop,
                // before rows without marks are dropped, so they are noticed in those rows too.
                bool bMore = iRow == 0;
                for (const KX_WorkbookReader::Cell &cell : qAsConst(row)) {
                    if (cell.bFormula)
                        m_held |= Formulas;
                    if (reader.isDecorated(cell.iStyle))
                        m_held |= Decorations;
                    if (cell.iColumn > 0 && cell.type != KX_WorkbookReader::Empty)
                        bMore = true;
                }
                if (!bMore)
                    return true;
                Row packed;
                packed.iSheet = sheets.size() - 1;
                packed.iRow = iRow;
                // An index and not a pointer, since m_cells moves as it grows. The row's cells
                // follow each other from here.
                packed.iFirstCell = int(m_cells.size());
                packed.iCells = row.size();
                m_rows.push_back(packed);
                for (const KX_WorkbookReader::Cell &cell : qAsConst(row)) {
                    PackedCell one;
                    one.iColumn = cell.iColumn;
                    one.type = quint8(cell.type);
                    one.iFormat = formatIndex(reader, cell.iStyle);
                    if (cell.iShared >= 0) {
                        wanted.append(cell.iShared);
                        one.bShared = true;
                        one.iText = cell.iShared;
                    } else {
                        const QByteArray qbaText = cell.qsText.toUtf8();
                        // Counted from the start of the inline texts for now. With 300 bytes of
                        // shared strings put before them, offset 20 later becomes 320.
                        one.iText = qbaInline.size();
                        one.iLength = qbaText.size();
                        qbaInline += qbaText;
                    }
                    m_cells.push_back(one);
                }
                return true;
            },
            &extras, true);
        if (!bRead)
            return fail(reader.error());
        if (extras.bObjects)
            m_held |= Objects;
    }
    // Sorted and without duplicates, 7, 3, 7 becomes 3, 7: each string is asked for once, however
    // many cells share it.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (!reader.loadSharedStrings(&wanted))
        return fail(reader.error());
    // Assigning an empty vector gives the memory back, where clear() may keep it.
    wanted = QVector<int>();

    // Every text in one place: the shared strings, then the cells' own.
    KX_WorkbookReader::SharedStrings strings = reader.takeSharedStrings();
    m_qbaTexts = std::move(strings.qbaTexts);
    const int iInline = m_qbaTexts.size();
    m_qbaTexts += qbaInline;
    qbaInline = QByteArray();
    for (PackedCell &cell : m_cells) {
        if (!cell.bShared) {
            cell.iText += iInline;
            continue;
        }
        // The binary search needs the loaded indexes in ascending order. Each length is the
        // distance to the next offset, so there must be one more offset than indexes: with offsets
        // 0, 5, 9 the second string starts at 5 and is 4 bytes long.
        const auto it = std::lower_bound(strings.indexes.cbegin(), strings.indexes.cend(), cell.iText);
        if (it == strings.indexes.cend() || *it != cell.iText)
            return fail(QStringLiteral("shared string %1 beyond the table").arg(cell.iText));
        const int i = int(it - strings.indexes.cbegin());
        cell.iText = strings.offsets.at(i);
        cell.iLength = strings.offsets.at(i + 1) - strings.offsets.at(i);
        cell.bShared = false;
    }
    strings = KX_WorkbookReader::SharedStrings();

    // A worksheet of ours starts with the header; another's rows are no
    // marks of codes, and it is kept as a whole.
    const QByteArray qbaHeaderCode = qsHeaderCode.toUtf8();
    const QByteArray qbaHeaderUsed = qsHeaderUsed.toUtf8();
    QSet<int> otherSheets;
    // Each worksheet counts as foreign until its header row proves otherwise, so one without a
    // first row stays foreign too.
    for (int iSheet = 0; iSheet < sheets.size(); ++iSheet)
        otherSheets.insert(iSheet);
    for (const Row &row : m_rows) {
        const PackedCell &first = m_cells[size_t(row.iFirstCell)];
        if (row.iRow == 0 && row.iCells > 0 && first.iColumn == 0 && text(first) == qbaHeaderCode)
            otherSheets.remove(row.iSheet);
    }
    if (!otherSheets.isEmpty())
        m_held |= OtherSheets;

    for (int iRow = 0; iRow < int(m_rows.size()); ++iRow) {
        const Row &row = m_rows[size_t(iRow)];
        if (otherSheets.contains(row.iSheet))
            continue;
        bool bMarks = false;
        MarkRow header;
        for (int i = row.iFirstCell; i < row.iFirstCell + row.iCells; ++i) {
            const PackedCell &cell = m_cells[size_t(i)];
            if (cell.iColumn == 0 || cell.type == KX_WorkbookReader::Empty)
                continue;
            // The second heading is the program's own text: unchanged it is no mark, and changed
            // it is only flagged, not carried.
            if (row.iRow == 0 && cell.iColumn == 1) {
                if (text(cell) != qbaHeaderUsed)
                    m_held |= OtherCells;
                continue;
            }
            if (row.iRow == 0)
                header.append(mark(cell));
            bMarks = true;
        }
        if (row.iRow == 0) {
            if (!header.isEmpty())
                m_headers.insert(row.iSheet, header);
            continue;
        }
        const PackedCell &first = m_cells[size_t(row.iFirstCell)];
        // A code may be stored as text or as a number, since codes are compared by the bytes of
        // their text. Other cell types and empty texts do not count as codes.
        const bool bCode = row.iCells > 0 && first.iColumn == 0
            && (first.type == KX_WorkbookReader::Text || first.type == KX_WorkbookReader::Number) && first.iLength > 0;
        if (!bCode) {
            // Cells beside no code: nothing in the new workbook to carry
            // them to.
            if (bMarks)
                m_held |= OtherCells;
            continue;
        }
        if (bMarks)
            addCodeRow(iRow);
    }
}

// The text search through the formats runs once per style; after that the style's index is cached.
// Styles that differ only in font or fill share one format entry.
int KX_WorkbookMarks::formatIndex(const KX_WorkbookReader &reader, int iStyle)
{
    const auto itStyle = m_styleFormats.constFind(iStyle);
    if (itStyle != m_styleFormats.cend())
        return *itStyle;
    const QString qsFormat = reader.numberFormat(iStyle);
    int iFormat = m_qslFormats.indexOf(qsFormat);
    if (iFormat < 0) {
        iFormat = m_qslFormats.size();
        m_qslFormats.append(qsFormat);
    }
    return *m_styleFormats.insert(iStyle, iFormat);
}

// The result points into m_qbaTexts without copying, so it holds only while that buffer is
// unchanged, and only once read() has merged the texts.
QByteArray KX_WorkbookMarks::text(const PackedCell &cell) const
{
    return QByteArray::fromRawData(m_qbaTexts.constData() + cell.iText, cell.iLength);
}

KX_WorkbookMarks::Mark KX_WorkbookMarks::mark(const PackedCell &cell) const
{
    Mark one;
    one.iColumn = cell.iColumn;
    one.type = KX_WorkbookReader::CellType(cell.type);
    one.qsText = QString::fromUtf8(m_qbaTexts.constData() + cell.iText, cell.iLength);
    one.qsFormat = m_qslFormats.at(cell.iFormat);
    return one;
}

// Flags found earlier stay set. With the tables empty, isEmpty() is true, take() returns null and
// held() adds no LostMarks.
void KX_WorkbookMarks::fail(const QString &qsError)
{
    m_held |= Unreadable;
    m_qsError = qsError;
    m_headers.clear();
    m_rows.clear();
    m_cells.clear();
    m_slots.clear();
    m_bits.clear();
    m_iCodeRows = 0;
}

quint32 KX_WorkbookMarks::hashOf(const char *pBegin, int iLength)
{
    // FNV-1a, then mixed, since the table uses the low bits.
    quint32 iHash = 2166136261u;
    // The cast to uchar keeps bytes above 0x7F from being sign-extended, so the hash does not
    // depend on whether char is signed.
    for (int i = 0; i < iLength; ++i)
        iHash = (iHash ^ uchar(pBegin[i])) * 16777619u;
    iHash ^= iHash >> 16;
    iHash *= 0x85ebca6bu;
    iHash ^= iHash >> 13;
    return iHash;
}

// Linear probing from the slot the low hash bits name; the mask works because the table size is a
// power of two. A free slot 5 is returned as ~5 = -6, which cannot be mistaken for a row. The
// search ends only because addCodeRow() keeps free slots.
int KX_WorkbookMarks::findCode(const char *pBegin, int iLength, quint32 iHash) const
{
    if (m_slots.empty())
        return -1;
    const size_t iMask = m_slots.size() - 1;
    for (size_t i = iHash & iMask;; i = (i + 1) & iMask) {
        const quint64 iSlot = m_slots[i];
        if (iSlot == 0)
            return ~int(i);
        if (quint32(iSlot >> 32) != iHash)
            continue;
        // Rows are stored plus one, row 4 as 5, so that an occupied slot is never 0, the sign of
        // an empty one.
        const int iRow = int(quint32(iSlot)) - 1;
        const PackedCell &code = m_cells[size_t(m_rows[size_t(iRow)].iFirstCell)];
        if (code.iLength == iLength && memcmp(m_qbaTexts.constData() + code.iText, pBegin, size_t(iLength)) == 0)
            return iRow;
    }
}

// Must be called in row order, since chains of equal codes are handed out in the order they were
// built. Repeated codes count towards the size though they use no slot. The first row makes 64
// slots, and the 33rd doubles them, as 33 * 2 > 64.
void KX_WorkbookMarks::addCodeRow(int iRow)
{
    // Kept at most half full, so that a search ends soon at an empty slot;
    // each slot holds its code's hash beside its row, so that most codes
    // not there are told without a look at the rows.
    if ((m_iCodeRows + 1) * 2 > int(m_slots.size())) {
        std::vector<quint64> slots(qMax(size_t(64), m_slots.size() * 2), 0);
        const size_t iMask = slots.size() - 1;
        for (const quint64 iSlot : m_slots) {
            if (iSlot == 0)
                continue;
            // The stored hash is enough to place a slot again. Codes in the table are distinct, so
            // no texts are compared.
            size_t i = size_t(iSlot >> 32) & iMask;
            while (slots[i] != 0)
                i = (i + 1) & iMask;
            slots[i] = iSlot;
        }
        m_slots.swap(slots);
    }
    ++m_iCodeRows;
    const PackedCell &code = m_cells[size_t(m_rows[size_t(iRow)].iFirstCell)];
    const char *pCode = m_qbaTexts.constData() + code.iText;
    const quint32 iHash = hashOf(pCode, code.iLength);
    const int iFound = findCode(pCode, code.iLength, iHash);
    if (iFound >= 0) {
        // The same code again: its row is taken after the earlier ones.
        Row &first = m_rows[size_t(iFound)];
        // The slot keeps naming the first row, which alone knows the tail. Rows 5, 9 and 12 of one
        // code are linked 5 to 9 to 12, with row 5 holding iTail 12.
        m_rows[size_t(first.iTail)].iNext = iRow;
        first.iTail = iRow;
    } else {
        Row &row = m_rows[size_t(iRow)];
        row.iCursor = row.iTail = iRow;
        const int iSlot = ~iFound;
        m_slots[size_t(iSlot)] = quint64(iHash) << 32 | quint32(iRow + 1);
    }
}

const KX_WorkbookMarks::MarkRow *KX_WorkbookMarks::take(const char *pBegin, const char *pEnd)
{
    if (m_iCodeRows == 0)
        return nullptr;
    if (m_bits.empty()) {
        // Most codes of a list have no marks: a bit for each hash, in a
        // table small enough to stay in the cache, tells most of them.
        size_t iBits = 1024;
        // At least eight bits per slot and at most half the slots in use: no more than one bit in
        // sixteen is set. The bits are built on the first call, so rows added later would be
        // missed.
        while (iBits < m_slots.size() * 8)
            iBits *= 2;
        m_bits.assign(iBits / 64, 0);
        for (const quint64 iSlot : m_slots) {
            const size_t iBit = size_t(iSlot >> 32) & (iBits - 1);
            m_bits[iBit / 64] |= quint64(1) << (iBit % 64);
        }
    }
    const int iLength = int(pEnd - pBegin);
    const quint32 iHash = hashOf(pBegin, iLength);
    const size_t iBit = iHash & (m_bits.size() * 64 - 1);
    if (!(m_bits[iBit / 64] & quint64(1) << (iBit % 64)))
        return nullptr;
    const int iFound = findCode(pBegin, iLength, iHash);
    if (iFound < 0)
        return nullptr;
    Row &first = m_rows[size_t(iFound)];
    // More new rows of this code than old ones: the surplus gets no marks.
    if (first.iCursor < 0)
        return nullptr;
    const Row &row = m_rows[size_t(first.iCursor)];
    // With rows 5 and 9 chained, the first call gives row 5 and moves the cursor to 9, the second
    // gives 9 and leaves -1.
    first.iCursor = row.iNext;
    ++m_iTaken;
    m_taken.clear();
    for (int i = row.iFirstCell; i < row.iFirstCell + row.iCells; ++i) {
        const PackedCell &cell = m_cells[size_t(i)];
        if (cell.iColumn > 0 && cell.type != KX_WorkbookReader::Empty)
            m_taken.append(mark(cell));
    }
    return &m_taken;
}

// Removes the entry as it returns it, which is how held() knows the header was carried. A sheet
// without extra header cells gives an empty row.
KX_WorkbookMarks::MarkRow KX_WorkbookMarks::takeHeader(int iSheet)
{
    return m_headers.take(iSheet);
}

KX_WorkbookMarks::HeldFlags KX_WorkbookMarks::held() const
{
    HeldFlags held = m_held;
    // Both counters count rows, not distinct codes: a code with three marked rows of which two
    // were taken still reports LostMarks.
    if (!m_headers.isEmpty() || m_iTaken < m_iCodeRows)
        held |= LostMarks;
    return held;
}
