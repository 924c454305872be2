#ifndef KX_SHEETCONVERTER_H
#define KX_SHEETCONVERTER_H

#include "KX_Failure.h"
#include "KX_Format.h"
#include "KX_LineSource.h"
#include "KX_RowRules.h"
#include "KX_WorkbookMarks.h"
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
        NotOpened,        // the sheet could not be made; the old one is as it was
        WriteFailed,      // the old sheet, if any, is left as it was
        Changed,          // the list changed while it was read; nothing written
        RunOutput,        // the list is the file the run's output goes to; not read
        BeingWritten,     // another program still writes the list; not read
        NotText,          // the list is plainly no text (a workbook, an image...)
    };
    enum WorkbookOutcome {
        NoWorkbook, // none was asked for, or the sheet was not written
        WorkbookWritten,
        WorkbookFailed, // the list's sheet stands all the same
    };
    struct Result
    {
        Outcome outcome = Written;
        // After NotOpened or WriteFailed: why.
        KX_Failure failure{};
        // After Written: why the sheet may not survive a power cut, if it may not.
        KX_SystemError notDurable{};
        // The name the old sheet was kept under, where it held a person's
        // work; after WriteFailed, where that could not be taken back (on
        // Windows a program that holds the old sheet keeps its second name
        // from being removed). Empty otherwise.
        QString qsKeptSheet;
        // Lines whose code's length differs from the first code's.
        qint64 iWarnings = 0;
        WorkbookOutcome workbook = NoWorkbook;
        // After WorkbookFailed: why; after WorkbookWritten: why it may not
        // survive a power cut, if it may not.
        KX_Failure workbookFailure{};
        KX_SystemError workbookNotDurable{};
        // After WorkbookFailed: the workbook's own folder where it could not
        // be removed, and why; empty where nothing was left.
        QString qsWorkbookLeftover;
        KX_SystemError workbookLeftoverError{};
        // The name the old workbook was kept under, where it held what the
        // new one does not, and what that was; after WorkbookFailed, where
        // it could not be taken back. Empty otherwise.
        QString qsKeptWorkbook;
        KX_WorkbookMarks::HeldFlags keptWorkbookFor;
        // After NotText, what the list was taken for.
        KX_LineSource::Content content = KX_LineSource::Text;

        // The code the framework keeps for the last list: kx_result::Ok,
        // Refused, ShortRead (changed while read), NotOpened or ShortWrite.
        kx_result::Code code() const;
        // Whether the list drew a warning: a code's length, a file that may
        // not survive a power cut, a workbook not written.
        bool warned() const
        {
            return iWarnings > 0 || notDurable.isError() || !qsKeptSheet.isEmpty() || workbook == WorkbookFailed
                || workbookNotDurable.isError() || !qsWorkbookLeftover.isEmpty() || !qsKeptWorkbook.isEmpty();
        }
    };

    // Chunk size in bytes; small sizes let tests put chunk boundaries anywhere.
    void setChunkSize(int iChunkSize) { m_iChunkSize = qMax(1, iChunkSize); }
    // Called for each code whose length differs from the first code's.
    void setWarningHandler(KX_RowRules::WarningHandler handler) { m_warningHandler = std::move(handler); }
    // For codes too long to hold as text; without it they come whole.
    void setLongWarningHandler(KX_RowRules::LongWarningHandler handler) { m_longWarningHandler = std::move(handler); }
    // When set, the sheet is not made and this is why (NotOpened): the
    // caller knows the target must not be replaced.
    void setTargetRefusal(const KX_Failure &refusal) { m_targetRefusal = refusal; }
    // Writes the workbook qsPath beside the sheet as well, once the sheet is
    // in place; refusal, when set, is why it must not replace what is at its
    // name. A workbook that is not written does not fail the list.
    void setWorkbook(const QString &qsPath, const KX_Failure &refusal = KX_Failure())
    {
        m_qsWorkbook = qsPath;
        m_workbookRefusal = refusal;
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

    int m_iChunkSize = KX_Format::iChunkSize;
    KX_RowRules::WarningHandler m_warningHandler;
    KX_RowRules::LongWarningHandler m_longWarningHandler;
    KX_Failure m_targetRefusal;
    QString m_qsWorkbook;
    KX_Failure m_workbookRefusal;
};

#endif // KX_SHEETCONVERTER_H
