#ifndef KX_WORKBOOKREADER_H
#define KX_WORKBOOKREADER_H

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class QIODevice;
class QXmlStreamReader;

// An .xlsx workbook as spreadsheets save it, read a worksheet at a time: its
// zip through minizip, its parts through QXmlStreamReader. Only cells and
// what lies beside them are mapped here; rows are handed on as they come,
// so that memory holds one row and the shared strings asked for.
class KX_WorkbookReader
{
public:
    enum CellType {
        Empty,   // a cell with a style and no value
        Text,    // shared, inline, or a formula's text
        Number,  // qsText as stored
        Boolean, // qsText "1" or "0"
        Error,   // qsText as shown: #N/A, #DIV/0! ...
        Date,    // qsText ISO 8601, as stored
    };
    struct Cell
    {
        int iColumn = 0; // 0 for A
        CellType type = Empty;
        QString qsText;
        // A shared string not looked up yet (resolve()), or -1.
        int iShared = -1;
        int iStyle = 0;
        bool bFormula = false;
    };
    using Row = QVector<Cell>;
    // iRow counts from 0; false stops the worksheet.
    using RowHandler = std::function<bool(int iRow, Row &row)>;

    // What a worksheet holds beside its cells that a sheet of codes has no
    // place for: merged cells, links, comments, conditional formats, tables.
    // (Pictures and charts are in drawings, parts of their own.)
    struct SheetExtras
    {
        bool bObjects = false;
    };

    // Bytes inflated from one workbook at most: far beyond any workbook of
    // codes, and short of what a zip made to fill the disk would give.
    static constexpr qint64 iInflateFloor = qint64(1) << 30;
    static constexpr int iInflateRatio = 200;

    explicit KX_WorkbookReader(QIODevice &device);
    ~KX_WorkbookReader();
    KX_WorkbookReader(const KX_WorkbookReader &) = delete;
    KX_WorkbookReader &operator=(const KX_WorkbookReader &) = delete;

    // Reads the zip's directory, the workbook's sheets, styles and
    // properties. False where the file is no readable workbook.
    bool open();
    // Why the last step failed, in words for the log and tests.
    QString error() const { return m_qsError; }

    QStringList partNames() const { return m_qslParts; }
    int sheetCount() const { return m_sheets.size(); }
    QString sheetName(int iSheet) const { return m_sheets.at(iSheet).qsName; }
    // The zip's part that holds the sheet.
    QString sheetPart(int iSheet) const { return m_sheets.at(iSheet).qsPart; }
    // A chartsheet or another kind of sheet that holds no cells.
    bool isWorksheet(int iSheet) const { return m_sheets.at(iSheet).bWorksheet; }
    // Names the workbook defines for itself; a spreadsheet's own (_xlnm.)
    // aside.
    QStringList definedNames() const { return m_qslDefinedNames; }
    // The document's author, as dc:creator holds it.
    QString creator() const { return m_qsCreator; }

    // Hands each row with a cell to handler, in order. False where the
    // worksheet could not be read to its end or handler stopped it. With
    // bPlainRowsLeftOut, rows past the first that hold one value in column A
    // and nothing else, of no decorated style, are left out unparsed.
    bool readSheet(int iSheet, const RowHandler &handler, SheetExtras *pExtras = nullptr,
                   bool bPlainRowsLeftOut = false);
    // Reads the part to its end, as XML, checking its size and checksum;
    // counts the elements named qsCount on the way ("*Name": whose names
    // end so).
    bool readPart(const QString &qsPart, const QString &qsCount = QString(), qint64 *piCount = nullptr);

    // Reads the part to its end as bytes, checking its size and checksum:
    // how often qbaCount occurs in it, and its last bytes, where the XML of
    // a worksheet of millions of rows need not be parsed.
    bool scanPart(const QString &qsPart, const QByteArray &qbaCount, qint64 *piCount, QByteArray *pqbaEnd);

    // Loads the shared strings: those in wanted (in ascending order), or
    // all where it is null.
    bool loadSharedStrings(const QVector<int> *pWanted);
    // The loaded strings' indexes, in order, and their UTF-8 texts one
    // after another, each from its offset to the next: a million of them
    // as QStrings would take 60 MB.
    struct SharedStrings
    {
        QVector<int> indexes;
        QVector<int> offsets;
        QByteArray qbaTexts;
    };
    SharedStrings takeSharedStrings() { return std::move(m_shared); }
    // A shared string's text, once loaded; false where the index is beyond
    // the table or was not loaded.
    bool resolve(Cell &cell) const;

    // A style's number format: its id and code (empty for General).
    int numberFormatId(int iStyle) const;
    QString numberFormat(int iStyle) const;
    // Whether a style shows more than a number format and bold: a fill, a
    // border, a font's colour, italics, underline or strike-through.
    bool isDecorated(int iStyle) const;

    // Replaces the _xHHHH_ escapes that spreadsheets write for characters
    // XML cannot hold.
    static QString unescape(const QString &qsText);

private:
    struct Sheet
    {
        QString qsName;
        QString qsPart;
        bool bWorksheet = true;
    };
    struct Style
    {
        int iNumberFormat = 0;
        bool bDecorated = false;
    };
    class Part;

    bool fail(const QString &qsError);
    // A row's bytes, from <row to </row>: one cell, in column A, of a style
    // that is not decorated, with a value and nothing else.
    bool isPlainRow(const char *pBegin, const char *pEnd) const;
    bool readRelations(const QString &qsPart, QHash<QString, QPair<QString, QString>> &relations);
    bool readWorkbook(const QString &qsPart);
    bool readStyles(const QString &qsPart);
    bool readCore(const QString &qsPart);
    bool budget(qint64 iBytes);

    QIODevice &m_device;
    void *m_pZip = nullptr;
    QString m_qsError;
    QStringList m_qslParts;
    QVector<Sheet> m_sheets;
    QStringList m_qslDefinedNames;
    QString m_qsCreator;
    QString m_qsSharedStrings;
    SharedStrings m_shared;
    QVector<Style> m_styles;
    QHash<int, QString> m_numberFormats;
    qint64 m_iInflateLeft = 0;
};

#endif // KX_WORKBOOKREADER_H
