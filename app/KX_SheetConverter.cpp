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

} // namespace

KX_SheetConverter::Result KX_SheetConverter::convert(const QString &qsInputPath, const QString &qsOutputPath) const
{
    // A line too long to hold in memory ends this list, not the batch; the
    // writer's clean-up has run by the time the exception arrives here.
    try {
        return convertList(qsInputPath, qsOutputPath);
    } catch (const std::bad_alloc &) {
        return {WriteFailed, kx_result::ShortWrite, KX_SystemError::fromErrno(ENOMEM).text()};
    }
}

KX_SheetConverter::Result KX_SheetConverter::convertList(const QString &qsInputPath, const QString &qsOutputPath) const
{
    // A target that must not be replaced is never opened; its list is still
    // read and warned about.
    KX_SheetWriter sheet(qsOutputPath);
    if (m_qsTargetRefusal.isEmpty())
        (void)sheet.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // The workbook takes the codes as the rows pass; it is discarded with
    // the list if the sheet is not written.
    std::unique_ptr<KX_WorkbookWriter> pBook;
    if (!m_qsWorkbook.isEmpty() && m_qsWorkbookRefusal.isEmpty() && m_qsTargetRefusal.isEmpty()) {
        pBook.reset(new KX_WorkbookWriter(m_qsWorkbook));
        pBook->setLarge(QFileInfo(qsInputPath).size() >= iLargeList);
        (void)pBook->open();
    }
    Result result = convertInto(qsInputPath, sheet.isOpen() ? &sheet : nullptr,
                                pBook && !pBook->failed() ? pBook.get() : nullptr);
    if (result.outcome != Written)
        return result;
    if (!m_qsTargetRefusal.isEmpty())
        return {WriteFailed, kx_result::NotOpened, m_qsTargetRefusal};
    if (!sheet.commit())
        return {WriteFailed, sheet.result(), sheet.errorString()};
    result = {Written, kx_result::Ok, sheet.notDurable()};
    if (!m_qsWorkbookRefusal.isEmpty()) {
        result.qsWorkbookFailure = m_qsWorkbookRefusal;
    } else if (pBook) {
        result.bWorkbookWritten = pBook->commit();
        result.qsWorkbookFailure = pBook->errorString();
        result.qsWorkbookNotDurable = pBook->notDurable();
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
    KX_LineSource source(qsInputPath, m_iChunkSize);
    if (!source.open())
        return {source.isRunOutput() ? RunOutput : Unreadable, source.errorCode(), source.errorString()};

    KX_RowBuffer rows(pOutput, qMax(m_iChunkSize, 4096));
    KX_RowRules rules(rows, m_warningHandler);
    rules.setLongWarningHandler(m_longWarningHandler);
    rules.setCodeSink(pCodes);
    switch (source.read(rules)) {
    case KX_LineSource::Stopped:
        if (rules.refused())
            return {AlreadyConverted, kx_result::Refused, QString()};
        break;
    case KX_LineSource::Empty:
        return {Unreadable, kx_result::Refused, QString()};
    case KX_LineSource::Failed:
        return {Unreadable, source.errorCode(), source.errorString()};
    case KX_LineSource::Changed:
        return {Changed, source.errorCode(), source.errorString()};
    case KX_LineSource::NotText: {
        Result notText{NotText, kx_result::Refused, QString()};
        notText.content = source.content();
        return notText;
    }
    case KX_LineSource::Complete:
        break;
    }
    if (!rows.flush()) {
        const auto *pSheet = qobject_cast<const KX_SheetWriter *>(pOutput);
        return {WriteFailed, pSheet ? pSheet->result() : int(kx_result::ShortWrite), rows.errorString()};
    }
    return {Written, kx_result::Ok, QString()};
}
