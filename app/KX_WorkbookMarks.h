#ifndef KX_WORKBOOKMARKS_H
#define KX_WORKBOOKMARKS_H

#include "KX_WorkbookReader.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

class QIODevice;

// What a person wrote into an old workbook of codes, to be carried into the
// new one: each code row's cells beyond the code, found by the code, and
// the header's beyond its two. Only rows with such cells are held. What
// cannot be carried as it stands is named in held(), so that the old
// workbook is kept whole before the new one takes its place.
class KX_WorkbookMarks
{
public:
    enum Held {
        Nothing = 0,
        Unreadable = 1 << 0,  // no workbook that can be read: not a zip, encrypted, damaged
        NotOurs = 1 << 1,     // a workbook this program did not write
        OtherSheets = 1 << 2, // a sheet that is no sheet of codes
        OtherCells = 1 << 3,  // cells outside the code rows, or a header changed
        Formulas = 1 << 4,
        Decorations = 1 << 5, // fills, borders, font colours and the like
        Objects = 1 << 6,     // merged cells, links, pictures, comments, tables, names
        LostMarks = 1 << 7,   // cells of codes the list no longer has
        Changed = 1 << 8,     // saved again while the list was converted
    };
    Q_DECLARE_FLAGS(HeldFlags, Held)

    struct Mark
    {
        int iColumn = 0;
        KX_WorkbookReader::CellType type = KX_WorkbookReader::Text;
        QString qsText;
        // The number format's code, empty for General.
        QString qsFormat;
    };
    using MarkRow = QVector<Mark>;

    // The author every workbook of ours names, by which it is told from
    // others; spreadsheets keep it when they save.
    static QString author();

    // Reads the old workbook. Its marks are then taken code by code.
    void read(QIODevice &device, const QString &qsHeaderCode, const QString &qsHeaderUsed);

    bool isEmpty() const { return m_iCodeRows == 0 && m_headers.isEmpty(); }
    // The cells of the next old row of this code (UTF-8) that no new row
    // took yet, or null; valid until the next call.
    const MarkRow *take(const char *pBegin, const char *pEnd);
    // The header's cells beyond its two on the old worksheet iSheet (from 0).
    MarkRow takeHeader(int iSheet);
    // What the old workbook holds that the new one will not: complete once
    // every code has been taken.
    HeldFlags held() const;
    // Why it could not be read, for tests.
    QString error() const { return m_qsError; }

private:
    // A workbook of a million codes may have as many marked rows: they are
    // held packed, their texts in one UTF-8 string, and looked up in a
    // table of their own.
    struct PackedCell
    {
        int iColumn = 0;
        // Into the texts; the shared string's index until those are read.
        int iText = 0;
        int iLength = 0;
        int iFormat = 0;
        quint8 type = KX_WorkbookReader::Empty;
        bool bShared = false;
    };
    struct Row
    {
        int iSheet = 0;
        int iRow = 0;
        int iFirstCell = 0;
        int iCells = 0;
        // Rows of the same code, in order; the first row keeps where
        // taking has got to and where the chain ends.
        int iNext = -1;
        int iCursor = -1;
        int iTail = -1;
    };

    void fail(const QString &qsError);
    int formatIndex(const KX_WorkbookReader &reader, int iStyle);
    QByteArray text(const PackedCell &cell) const;
    Mark mark(const PackedCell &cell) const;
    void addCodeRow(int iRow);
    // The first row of the code, or ~slot where it would go.
    int findCode(const char *pBegin, int iLength, quint32 iHash) const;
    static quint32 hashOf(const char *pBegin, int iLength);

    HeldFlags m_held;
    QString m_qsError;
    QHash<int, MarkRow> m_headers;
    QByteArray m_qbaTexts;
    QStringList m_qslFormats;
    // Each style's number format, as an index into the formats.
    QHash<int, int> m_styleFormats;
    std::vector<PackedCell> m_cells;
    std::vector<Row> m_rows;
    std::vector<quint64> m_slots;
    std::vector<quint64> m_bits;
    int m_iCodeRows = 0;
    int m_iTaken = 0;
    MarkRow m_taken;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(KX_WorkbookMarks::HeldFlags)

#endif // KX_WORKBOOKMARKS_H
