#ifndef KX_SHEETCONVERTER_H
#define KX_SHEETCONVERTER_H

#include "KX_LineSource.h"
#include "KX_RowRules.h"
#include "kx_error.h"

#include <QString>

class QIODevice;

// Turns one code list into its CSV sheet in bounded memory: a line source
// reads the list in chunks, the row rules make the rows, and a sheet writer
// replaces the target only once the sheet is complete and on disk.
class KX_SheetConverter
{
public:
    enum Outcome {
        Written,
        Unreadable,       // missing, not a regular file, or empty text
        AlreadyConverted, // the first line starts with the sheet header
        WriteFailed,      // the old sheet, if any, is left as it was
        Changed,          // the list changed while it was read; nothing written
        RunOutput,        // the list is the file the run's output goes to; not read
        NotText,          // the list is plainly no text (a workbook, an image...)
    };
    struct Result
    {
        Outcome outcome = Written;
        // A kx_result code, or the QFileDevice::FileError of a failed open.
        int iCode = kx_result::Ok;
        // The system's text for what failed; empty when nothing did. After a
        // write, why the sheet may not survive a power cut, if it may not.
        QString qsReason;
        // Where a workbook was asked for and the sheet written: whether it
        // was written too, why not, or why it may not survive a power cut.
        bool bWorkbookWritten = false;
        QString qsWorkbookFailure{};
        QString qsWorkbookNotDurable{};
        // After NotText, what the list was taken for.
        KX_LineSource::Content content = KX_LineSource::Text;
    };

    // Chunk size in bytes; small sizes let tests put chunk boundaries anywhere.
    void setChunkSize(int iChunkSize) { m_iChunkSize = qMax(1, iChunkSize); }
    // Called for each code whose length differs from the first code's.
    void setWarningHandler(KX_RowRules::WarningHandler handler) { m_warningHandler = std::move(handler); }
    // For codes too long to hold as text; without it they come whole.
    void setLongWarningHandler(KX_RowRules::LongWarningHandler handler) { m_longWarningHandler = std::move(handler); }
    // When set, the sheet is not written and this is the reason given: the
    // caller knows the target must not be replaced.
    void setTargetRefusal(const QString &qsReason) { m_qsTargetRefusal = qsReason; }
    // Writes the workbook qsPath beside the sheet as well, once the sheet is
    // in place; qsRefusal, when set, is why it must not replace what is at
    // its name. A workbook that is not written does not fail the list.
    void setWorkbook(const QString &qsPath, const QString &qsRefusal = QString())
    {
        m_qsWorkbook = qsPath;
        m_qsWorkbookRefusal = qsRefusal;
    }

    // The sheet replaces qsOutputPath once complete and on disk.
    Result convert(const QString &qsInputPath, const QString &qsOutputPath) const;
    // The sheet goes to pOutput, opened for writing by the caller, who owns
    // what happens to it next; without one the rows are dropped. Written
    // means that every row reached the device.
    Result convert(const QString &qsInputPath, QIODevice *pOutput) const;

private:
    Result convertList(const QString &qsInputPath, const QString &qsOutputPath) const;
    Result convertInto(const QString &qsInputPath, QIODevice *pOutput, KX_CodeSink *pCodes) const;

    int m_iChunkSize = 1 << 20;
    KX_RowRules::WarningHandler m_warningHandler;
    KX_RowRules::LongWarningHandler m_longWarningHandler;
    QString m_qsTargetRefusal;
    QString m_qsWorkbook;
    QString m_qsWorkbookRefusal;
};

#endif // KX_SHEETCONVERTER_H
