#include "KX_WorkbookMarks.h"

#include <QSet>

namespace {

// Parts that hold what no sheet of codes has: comments, pictures, charts,
// pivot tables, tables, macros, links to other workbooks.
bool isObjectPart(const QString &qsPart)
{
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

void KX_WorkbookMarks::read(QIODevice &device, const QString &qsHeaderCode, const QString &qsHeaderUsed)
{
    KX_WorkbookReader reader(device);
    if (!reader.open()) {
        m_held |= Unreadable;
        m_qsError = reader.error();
        return;
    }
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
            if (!reader.readPart(qsPart, QStringLiteral("*Anchor"), &iAnchors)) {
                m_held |= Unreadable;
                m_qsError = reader.error();
                return;
            }
            if (iAnchors > 0)
                m_held |= Objects;
        }
    }

    // First the rows with more than a code, as they stand: their shared
    // strings are looked up afterwards, those only, so that a workbook a
    // spreadsheet saved with every code shared costs no more memory.
    QVector<Pending> pending;
    QSet<int> wanted;
    QVector<int> sheets;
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
                bool bMore = iRow == 0;
                for (const KX_WorkbookReader::Cell &cell : qAsConst(row)) {
                    if (cell.bFormula)
                        m_held |= Formulas;
                    if (reader.isDecorated(cell.iStyle))
                        m_held |= Decorations;
                    if (cell.iColumn > 0 && cell.type != KX_WorkbookReader::Empty)
                        bMore = true;
                }
                if (bMore) {
                    for (const KX_WorkbookReader::Cell &cell : qAsConst(row)) {
                        if (cell.iShared >= 0)
                            wanted.insert(cell.iShared);
                    }
                    pending.append({int(sheets.size() - 1), iRow, row});
                }
                return true;
            },
            &extras);
        if (!bRead) {
            m_held |= Unreadable;
            m_qsError = reader.error();
            return;
        }
        if (extras.bObjects)
            m_held |= Objects;
    }
    if (!reader.loadSharedStrings(&wanted)) {
        m_held |= Unreadable;
        m_qsError = reader.error();
        return;
    }

    // A worksheet of ours starts with the header; another's rows are no
    // marks of codes, and it is kept as a whole.
    QSet<int> otherSheets;
    for (int iSheet = 0; iSheet < sheets.size(); ++iSheet)
        otherSheets.insert(iSheet);
    for (Pending &row : pending) {
        for (KX_WorkbookReader::Cell &cell : row.cells) {
            if (!reader.resolve(cell)) {
                m_held |= Unreadable;
                m_qsError = QStringLiteral("shared string %1 beyond the table").arg(cell.iShared);
                m_rows.clear();
                m_codes.clear();
                m_headers.clear();
                return;
            }
        }
        const KX_WorkbookReader::Row &cells = row.cells;
        if (row.iRow == 0 && !cells.isEmpty() && cells.first().iColumn == 0 && cells.first().qsText == qsHeaderCode)
            otherSheets.remove(row.iSheet);
    }
    if (!otherSheets.isEmpty())
        m_held |= OtherSheets;

    for (const Pending &row : qAsConst(pending)) {
        if (otherSheets.contains(row.iSheet))
            continue;
        const KX_WorkbookReader::Row &cells = row.cells;
        MarkRow marks;
        for (const KX_WorkbookReader::Cell &cell : cells) {
            if (cell.iColumn == 0 || cell.type == KX_WorkbookReader::Empty)
                continue;
            if (row.iRow == 0 && cell.iColumn == 1) {
                if (cell.qsText != qsHeaderUsed)
                    m_held |= OtherCells;
                continue;
            }
            Mark mark;
            mark.iColumn = cell.iColumn;
            mark.type = cell.type;
            mark.qsText = cell.qsText;
            mark.qsFormat = reader.numberFormat(cell.iStyle);
            marks.append(mark);
        }
        if (row.iRow == 0) {
            if (!marks.isEmpty())
                m_headers.insert(row.iSheet, marks);
            continue;
        }
        const bool bCode = !cells.isEmpty() && cells.first().iColumn == 0
            && (cells.first().type == KX_WorkbookReader::Text || cells.first().type == KX_WorkbookReader::Number)
            && !cells.first().qsText.isEmpty();
        if (!bCode) {
            // Cells beside no code: nothing in the new workbook to carry
            // them to.
            if (!marks.isEmpty())
                m_held |= OtherCells;
            continue;
        }
        if (marks.isEmpty())
            continue;
        m_codes[cells.first().qsText.toUtf8()].rows.append(m_rows.size());
        m_rows.append(marks);
    }
}

const KX_WorkbookMarks::MarkRow *KX_WorkbookMarks::take(const char *pBegin, const char *pEnd)
{
    if (m_codes.isEmpty())
        return nullptr;
    const auto it = m_codes.find(QByteArray::fromRawData(pBegin, int(pEnd - pBegin)));
    if (it == m_codes.end() || it->iNext >= it->rows.size())
        return nullptr;
    return &m_rows.at(it->rows.at(it->iNext++));
}

KX_WorkbookMarks::MarkRow KX_WorkbookMarks::takeHeader(int iSheet)
{
    return m_headers.take(iSheet);
}

KX_WorkbookMarks::HeldFlags KX_WorkbookMarks::held() const
{
    HeldFlags held = m_held;
    if (!m_headers.isEmpty())
        held |= LostMarks;
    for (const Code &code : m_codes) {
        if (code.iNext < code.rows.size()) {
            held |= LostMarks;
            break;
        }
    }
    return held;
}
