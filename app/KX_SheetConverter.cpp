#include "KX_SheetConverter.h"

#include "KX_LineSource.h"
#include "KX_SheetWriter.h"

KX_SheetConverter::Result KX_SheetConverter::convert(const QString &qsInputPath, const QString &qsOutputPath) const
{
    KX_LineSource source(qsInputPath, m_iChunkSize);
    if (!source.open())
        return {Unreadable, source.errorCode(), source.errorString()};

    KX_SheetWriter writer(qsOutputPath, qMax(m_iChunkSize, 4096));
    if (!m_qsTargetRefusal.isEmpty())
        writer.fail(kx_result::NotOpened, m_qsTargetRefusal);
    KX_RowRules rules(writer, m_warningHandler);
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
    return {Written, kx_result::Ok, QString()};
}
