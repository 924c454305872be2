#include "sheet_oracle.h"

#include "KX_File.h"
#include "KX_SheetConverter.h"

#include <QBuffer>
#include <QFile>

SheetRun referenceConvert(const QString &qsInputPath)
{
    SheetRun run;
    KX_File file;
    const QStringList qslLines = file.readFileLines(qsInputPath, QString());
    if (qslLines.isEmpty()) {
        run.iOutcome = KX_SheetConverter::Unreadable;
        return run;
    }
    const QString qsHeader = QString::fromUtf8("\xe8\xae\xa4\xe8\xaf\x81\xe7\xa0\x81,\xe6\x98\xaf\xe5\x90\xa6\xe5\xb7\xb2"
                                               "\xe4\xbd\xbf\xe7\x94\xa8");
    if (qslLines.first().trimmed().indexOf(qsHeader) == 0) {
        run.iOutcome = KX_SheetConverter::AlreadyConverted;
        return run;
    }
    QString qsText = qsHeader + QStringLiteral("\r\n");
    int iReferenceLength = 0;
    for (int i = 0; i < qslLines.size(); ++i) {
        const QString qsCode = qslLines.at(i).trimmed();
        if (qsCode.isEmpty())
            continue;
        if (iReferenceLength == 0)
            iReferenceLength = qsCode.length();
        else if (qsCode.length() != iReferenceLength)
            run.warnings.append({i, qsCode});
        if (qsCode.contains(QLatin1Char(',')) || qsCode.contains(QLatin1Char('"')) || qsCode.contains(QLatin1Char('\r'))) {
            QString qsQuoted = qsCode;
            qsQuoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            qsText += QStringLiteral("\"%1\",\r\n").arg(qsQuoted);
        } else {
            qsText += QStringLiteral("%1,\r\n").arg(qsCode);
        }
    }
    run.iOutcome = KX_SheetConverter::Written;
    run.qbaSheet = QByteArray("\xEF\xBB\xBF") + qsText.toUtf8();
    return run;
}

SheetRun chunkedConvert(const QString &qsInputPath, const QString &qsOutputPath, int iChunkSize, SheetTarget target)
{
    SheetRun run;
    KX_SheetConverter converter;
    if (iChunkSize > 0)
        converter.setChunkSize(iChunkSize);
    converter.setWarningHandler([&run](qint64 iLine, QStringView code) { run.warnings.append({iLine, code.toString()}); });
    if (target == SheetTarget::Memory) {
        QBuffer sheet;
        sheet.open(QIODevice::WriteOnly);
        run.iOutcome = converter.convert(qsInputPath, &sheet).outcome;
        if (run.iOutcome == KX_SheetConverter::Written)
            run.qbaSheet = sheet.data();
        return run;
    }
    QFile::remove(qsOutputPath);
    run.iOutcome = converter.convert(qsInputPath, qsOutputPath).outcome;
    QFile sheet(qsOutputPath);
    if (sheet.open(QIODevice::ReadOnly))
        run.qbaSheet = sheet.readAll();
    return run;
}

namespace {

QString hex(const QByteArray &qbaData)
{
    return QString::fromLatin1(qbaData.toHex(' '));
}

// The first difference only, short enough for a test failure message.
QString firstDifference(const SheetRun &expected, const SheetRun &actual)
{
    if (expected.iOutcome != actual.iOutcome)
        return QStringLiteral("outcome %1, expected %2").arg(actual.iOutcome).arg(expected.iOutcome);
    for (int i = 0; i < qMax(expected.warnings.size(), actual.warnings.size()); ++i) {
        const auto none = qMakePair(qint64(-1), QStringLiteral("<none>"));
        const auto want = expected.warnings.value(i, none);
        const auto got = actual.warnings.value(i, none);
        if (want != got)
            return QStringLiteral("warning %1: line %2 [%3], expected line %4 [%5]")
                .arg(QString::number(i), QString::number(got.first), hex(got.second.toUtf8()),
                     QString::number(want.first), hex(want.second.toUtf8()));
    }
    int iAt = 0;
    while (iAt < expected.qbaSheet.size() && iAt < actual.qbaSheet.size()
           && expected.qbaSheet.at(iAt) == actual.qbaSheet.at(iAt))
        ++iAt;
    const int iFrom = qMax(0, iAt - 16);
    return QStringLiteral("sheet differs at byte %1 (sizes %2, expected %3): ...%4, expected ...%5")
        .arg(QString::number(iAt), QString::number(actual.qbaSheet.size()), QString::number(expected.qbaSheet.size()),
             hex(actual.qbaSheet.mid(iFrom, 40)), hex(expected.qbaSheet.mid(iFrom, 40)));
}

} // namespace

QString compareWithOracle(const QByteArray &qbaInput, const QString &qsDir, int iChunkSize, SheetTarget target)
{
    const QString qsInput = qsDir + QStringLiteral("/codes.txt");
    QFile file(qsInput);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(qbaInput) != qbaInput.size())
        return QStringLiteral("cannot write the input");
    file.close();

    const SheetRun expected = referenceConvert(qsInput);
    const SheetRun actual = chunkedConvert(qsInput, qsDir + QStringLiteral("/KX_codes.txt"), iChunkSize, target);
    if (expected.iOutcome == actual.iOutcome && expected.warnings == actual.warnings
        && expected.qbaSheet == actual.qbaSheet)
        return QString();
    return QStringLiteral("%1\ninput (chunk %2): %3")
        .arg(firstDifference(expected, actual), QString::number(iChunkSize), hex(qbaInput.left(2000)));
}
