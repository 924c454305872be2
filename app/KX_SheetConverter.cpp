#include "KX_SheetConverter.h"

#include "KX_LineSource.h"
#include "KX_RowBuffer.h"
#include "KX_SheetWriter.h"
#include "KX_SystemError.h"
#include "KX_WorkbookWriter.h"

#include <QFileInfo>

#include <cerrno>
#include <memory>
#include <new>

namespace {

// From this size on a list's workbook may pass the 4 GiB of a plain zip.
const qint64 iLargeList = qint64(256) << 20;

// A sheet that failed: not made at all, or not written whole, and why.
void sheetFailed(KX_SheetConverter::Result &result, const KX_SheetWriter &sheet)
{
    result.outcome =
        sheet.result() == kx_result::NotOpened ? KX_SheetConverter::NotOpened : KX_SheetConverter::WriteFailed;
    result.failure = KX_Failure::fromSystem(sheet.error());
    result.qsKeptSheet = sheet.kept();
}

} // namespace

kx_result::Code KX_SheetConverter::Result::code() const
{
    switch (outcome) {
    case Written:
        return kx_result::Ok;
    case Changed:
        return kx_result::ShortRead;
    case NotOpened:
        return kx_result::NotOpened;
    case WriteFailed:
        return kx_result::ShortWrite;
    case Unreadable:
    case AlreadyConverted:
    case RunOutput:
    case BeingWritten:
    case NotText:
        break;
    }
    return kx_result::Refused;
}

KX_SheetConverter::Result KX_SheetConverter::convert(const QString &qsInputPath, const QString &qsOutputPath) const
{
    // A line too long to hold in memory ends this list, not the batch; the
    // writer's clean-up has run by the time the exception arrives here.
    try {
        return convertList(qsInputPath, qsOutputPath);
    } catch (const std::bad_alloc &) {
        Result result;
        result.outcome = WriteFailed;
        result.failure = KX_Failure::fromSystem(KX_SystemError::fromErrno(ENOMEM));
        return result;
    }
}

KX_SheetConverter::Result KX_SheetConverter::convertList(const QString &qsInputPath, const QString &qsOutputPath) const
{
    // A target that must not be replaced is never opened; its list is still
    // read and warned about.
    const bool bTargetRefused = m_targetRefusal.isFailure();
    KX_SheetWriter sheet(qsOutputPath);
    if (!bTargetRefused)
        (void)sheet.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // The workbook takes the codes as the rows pass; it is discarded with
    // the list if the sheet is not written.
    std::unique_ptr<KX_WorkbookWriter> pBook;
    if (!m_qsWorkbook.isEmpty() && !m_workbookRefusal.isFailure() && !bTargetRefused) {
        pBook.reset(new KX_WorkbookWriter(m_qsWorkbook));
        pBook->setLarge(QFileInfo(qsInputPath).size() >= iLargeList);
        pBook->setTitle(QFileInfo(qsInputPath).fileName());
        (void)pBook->open();
    }
    Result result = convertInto(qsInputPath, sheet.isOpen() ? &sheet : nullptr,
                                pBook && !pBook->failed() ? pBook.get() : nullptr);
    // Only the sheet's writer knows the system's reason.
    if (result.outcome == WriteFailed && sheet.isOpen())
        sheetFailed(result, sheet);
    if (result.outcome != Written)
        return result;
    if (bTargetRefused) {
        result.outcome = NotOpened;
        result.failure = m_targetRefusal;
        return result;
    }
    if (!sheet.commit()) {
        sheetFailed(result, sheet);
        return result;
    }
    result.notDurable = sheet.notDurable();
    result.qsKeptSheet = sheet.kept();
    if (m_qsWorkbook.isEmpty())
        return result;
    if (m_workbookRefusal.isFailure()) {
        result.workbook = WorkbookFailed;
        result.workbookFailure = m_workbookRefusal;
    } else if (pBook->commit()) {
        result.workbook = WorkbookWritten;
        result.workbookNotDurable = pBook->notDurable();
    } else {
        result.workbook = WorkbookFailed;
        result.workbookFailure = pBook->failure();
        result.qsWorkbookLeftover = pBook->leftover();
        result.workbookLeftoverError = pBook->leftoverError();
    }
    if (pBook) {
        result.qsKeptWorkbook = pBook->kept();
        result.keptWorkbookFor = pBook->keptFor();
    }
    return result;
}

KX_SheetConverter::Result KX_SheetConverter::convert(const QString &qsInputPath, QIODevice *pOutput) const
{
    return convertInto(qsInputPath, pOutput, nullptr);
}

KX_SheetConverter::Result KX_SheetConverter::convertInto(const QString &qsInputPath, QIODevice *pOutput,
                                                         KX_CodeSink *pCodes) const
{
    Result result;
    KX_LineSource source(qsInputPath, m_iChunkSize);
    if (!source.open()) {
        result.outcome = source.isRunOutput() ? RunOutput : source.isBeingWritten() ? BeingWritten : Unreadable;
        return result;
    }

    KX_RowBuffer rows(pOutput, qMax(m_iChunkSize, 4096));
    KX_RowRules rules(rows, m_warningHandler);
    rules.setLongWarningHandler(m_longWarningHandler);
    rules.setCodeSink(pCodes);
    const KX_LineSource::Status status = source.read(rules);
    result.iWarnings = rules.warnings();
    switch (status) {
    case KX_LineSource::Stopped:
        if (rules.refused()) {
            result.outcome = AlreadyConverted;
            return result;
        }
        break;
    case KX_LineSource::Empty:
    case KX_LineSource::Failed:
        result.outcome = Unreadable;
        return result;
    case KX_LineSource::Changed:
        result.outcome = Changed;
        return result;
    case KX_LineSource::NotText:
        result.outcome = NotText;
        result.content = source.content();
        return result;
    case KX_LineSource::Complete:
        break;
    }
    if (!rows.flush())
        result.outcome = WriteFailed;
    return result;
}
