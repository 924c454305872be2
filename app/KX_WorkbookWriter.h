#ifndef KX_WORKBOOKWRITER_H
#define KX_WORKBOOKWRITER_H

#include "KX_Failure.h"
#include "KX_RowRules.h"
#include "KX_WorkbookMarks.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// The workbook beside a sheet: the same header and codes, every code a text
// cell, so that no spreadsheet changes a code on opening or saving. Written
// as the codes come, a worksheet at a time, into a folder of the writer's
// own beside the target; commit() checks that the library wrote it whole
// and only then puts it in the target's place. Until then the old target is
// untouched, and a workbook that is not committed leaves nothing behind.
class KX_WorkbookWriter : public KX_CodeSink
{
public:
    // A worksheet's rows, the header's included.
    static const int iRowsPerSheet = 1048576;
    // The most characters (UTF-16 units) a cell holds.
    static const int iMaxCellLength = 32767;

    explicit KX_WorkbookWriter(const QString &qsTarget);
    ~KX_WorkbookWriter() override;
    KX_WorkbookWriter(const KX_WorkbookWriter &) = delete;
    KX_WorkbookWriter &operator=(const KX_WorkbookWriter &) = delete;

    // Beyond 4 GiB a zip needs its 64-bit records, which some programs do
    // not read: asked for only where the codes may come to that much.
    void setLarge(bool bLarge) { m_bLarge = bLarge; }
    // The list's name, the workbook's title.
    void setTitle(const QString &qsTitle) { m_qsTitle = qsTitle; }

    // Makes the folder and starts the workbook with its header. False, with
    // the reason, when that fails; then nothing is left.
    bool open();
    void takeCode(qint64 iLine, const char *pBegin, const char *pEnd) override;
    // Finishes the workbook, checks it, syncs it and replaces the target.
    // False, with the reason, on a failure that leaves the target as it was.
    bool commit();
    // Removes whatever was made; the target stays as it was.
    void discard();

    bool failed() const { return m_failure.isFailure(); }
    KX_Failure failure() const { return m_failure; }
    // After a commit: why the new entry may not survive a power cut, or no
    // error.
    KX_SystemError notDurable() const { return m_notDurable; }
    // After a failure: the writer's folder where it could not be removed
    // (another program held what was in it too long), and why; a later run
    // removes it with removeLeftovers().
    QString leftover() const { return m_qsLeftover; }
    KX_SystemError leftoverError() const { return m_leftoverError; }
    // After a commit, or a failure that could not take it back: the name
    // the old workbook was kept under, and what it held that the new one
    // does not; empty where it was replaced or stays as it was.
    QString kept() const { return m_qsKept; }
    KX_WorkbookMarks::HeldFlags keptFor() const { return m_keptFor; }
    // Removes the folders that earlier writers left in qsFolder, but those a
    // running writer holds.
    static void removeLeftovers(const QString &qsFolder);
    // The library's own text for a KX_Failure::Library.
    static QString libraryText(qint64 iError);

    // A code as a cell's text: XML has no place for most control characters
    // and U+FFFE/U+FFFF, which spreadsheets write as _xHHHH_, and an
    // underscore that would start such an escape is itself escaped as
    // _x005F_, so that every spreadsheet reads the code back as it is.
    static void cellText(const char *pBegin, const char *pEnd, QByteArray &qbaCell);

private:
    bool readOldWorkbook();
    bool writeMarks(const KX_WorkbookMarks::MarkRow &marks);
    lxw_format *numberFormat(const QString &qsFormat);
    bool oldWorkbookChanged() const;
    bool addSheet();
    void finishSheet();
    void fail(const KX_Failure &failure);
    void closeLibrary();

    QString m_qsTarget;
    QString m_qsFolder;
    QString m_qsFile;
    QByteArray m_qbaFolderCleanup;
    QByteArray m_qbaFileCleanup;
    qintptr m_iFolderHold = -1;
    QString m_qsLeftover;
    KX_SystemError m_leftoverError;
    bool m_bLarge = false;
    lxw_workbook *m_pBook = nullptr;
    lxw_worksheet *m_pSheet = nullptr;
    lxw_format *m_pText = nullptr;
    lxw_format *m_pHeader = nullptr;
    QByteArray m_qbaHeaderCode;
    QByteArray m_qbaHeaderUsed;
    // Rows written to each worksheet, for the check after the library's.
    QVector<qint64> m_rowsPerSheet;
    int m_iRow = 0;
    int m_iWidest = 0;
    QByteArray m_qbaCell;
    QString m_qsTitle;
    // The old workbook's marks, and its size and time when they were read.
    KX_WorkbookMarks m_marks;
    bool m_bOldRead = false;
    qint64 m_iOldSize = 0;
    QDateTime m_oldModified;
    QHash<QString, lxw_format *> m_formats;
    QString m_qsKept;
    KX_WorkbookMarks::HeldFlags m_keptFor;
    KX_Failure m_failure;
    KX_SystemError m_notDurable;
};

#endif // KX_WORKBOOKWRITER_H
