#include "KX_SheetConverter.h"

#include "KX_LineSource.h"
#include "KX_SheetWriter.h"

#include <cerrno>
#include <new>

KX_SheetConverter::Result KX_SheetConverter::convert(const QString &qsInputPath, const QString &qsOutputPath) const
{
    // A line too long to hold in memory ends this list, not the batch; the
    // writer's clean-up has run by the time the exception arrives here.
    try {
        return convertList(qsInputPath, qsOutputPath);
    } catch (const std::bad_alloc &) {
        return {WriteFailed, kx_result::ShortWrite, qt_error_string(ENOMEM)};
    }
}

KX_SheetConverter::Result KX_SheetConverter::convertList(const QString &qsInputPath, const QString &qsOutputPath) const
{
    KX_LineSource source(qsInputPath, m_iChunkSize);
    if (!source.open())
        return {Unreadable, source.errorCode(), source.errorString()};

    KX_SheetWriter writer(qsOutputPath, qMax(m_iChunkSize, 4096));
    if (!m_qsTargetRefusal.isEmpty())
        writer.fail(kx_result::NotOpened, m_qsTargetRefusal);
    KX_RowRules rules(writer, m_warningHandler);
    rules.setLongWarningHandler(m_longWarningHandler);
    switch (source.read(rules)) {
    case KX_LineSource::Stopped:
        return {AlreadyConverted, kx_result::Refused, QString()};
    case KX_LineSource::Empty:
        return {Unreadable, kx_result::Refused, QString()};
    case KX_LineSource::Failed:
        return {Unreadable, source.errorCode(), source.errorString()};
    case KX_LineSource::Complete:
        break;
    }
    if (!writer.commit())
        return {WriteFailed, writer.result(), writer.errorString()};
    return {Written, kx_result::Ok, writer.notDurable()};
}
