#include "sheet_oracle.h"

#include "KX_SheetConverter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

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

// The sheet's rows as code points, or an empty string and the reason.
QString readRows(const QByteArray &qbaSheet, QVector<QVector<uint>> &rows)
{
    const QByteArray qbaHead("\xEF\xBB\xBF\xE8\xAE\xA4\xE8\xAF\x81\xE7\xA0\x81,\xE6\x98\xAF\xE5\x90\xA6\xE5\xB7\xB2"
                             "\xE4\xBD\xBF\xE7\x94\xA8\r\n");
    if (!qbaSheet.startsWith(qbaHead))
        return QStringLiteral("the sheet does not start with its mark and header: %1").arg(hex(qbaSheet.left(40)));
    ReferenceText sheetText;
    if (!referenceDecode(qbaSheet.mid(qbaHead.size()), "UTF-8", sheetText))
        return QStringLiteral("no UTF-8 reference on this system");
    QVector<uint> qvText;
    for (const ReferenceUnit &unit : qAsConst(sheetText)) {
        if (unit.iBadBytes > 0)
            return QStringLiteral("the sheet is not UTF-8");
        qvText.append(unit.cp);
    }
    // Each row "code,\r\n", or "\"code\",\r\n" with quotes doubled where
    // the code holds a comma, a double quote or a carriage return.
    auto special = [](uint cp) { return cp == ',' || cp == '"' || cp == '\r'; };
    for (int i = 0; i < qvText.size();) {
        QVector<uint> qvRow;
        const bool bQuoted = qvText.at(i) == '"';
        if (bQuoted) {
            for (++i; i < qvText.size(); ++i) {
                if (qvText.at(i) == '"' && (i + 1 == qvText.size() || qvText.at(i + 1) != '"'))
                    break;
                if (qvText.at(i) == '"')
                    ++i;
                qvRow.append(qvText.at(i));
            }
            ++i;
        } else {
            for (; i < qvText.size() && qvText.at(i) != ','; ++i)
                qvRow.append(qvText.at(i));
        }
        if (qvText.mid(i, 3) != QVector<uint>{',', '\r', '\n'} || bQuoted != std::any_of(qvRow.begin(), qvRow.end(), special))
            return QStringLiteral("row %1 is not a row: %2").arg(rows.size()).arg(describe(qvText.mid(qMax(0, i - qvRow.size() - 2), 40)));
        i += 3;
        rows.append(qvRow);
    }
    return QString();
}

int utf16Length(const QVector<uint> &qvText)
{
    return int(qvText.size() + std::count_if(qvText.begin(), qvText.end(), [](uint cp) { return cp > 0xFFFF; }));
}

} // namespace

QString checkAgainstReference(const QByteArray &qbaList, const ReferenceList &reference, const SheetRun &run)
{
    const QString qsInput = QStringLiteral("\ninput (%1): %2").arg(QString::fromLatin1(reference.qbaEncoding), hex(qbaList.left(2000)));
    if (!reference.bDecoded)
        return QStringLiteral("no reference for %1 on this system").arg(QString::fromLatin1(reference.qbaEncoding));
    const int iOutcome = reference.kind == ReferenceList::Empty ? KX_SheetConverter::Unreadable
        : reference.kind == ReferenceList::Sheet                ? KX_SheetConverter::AlreadyConverted
        : reference.kind == ReferenceList::NotText              ? KX_SheetConverter::NotText
                                                                : KX_SheetConverter::Written;
    if (run.iOutcome != iOutcome)
        return QStringLiteral("outcome %1, expected %2").arg(run.iOutcome).arg(iOutcome) + qsInput;
    if (iOutcome != KX_SheetConverter::Written)
        return QString();

    QVector<QVector<uint>> rows;
    const QString qsUnreadable = readRows(run.qbaSheet, rows);
    if (!qsUnreadable.isEmpty())
        return qsUnreadable + qsInput;
    QList<QPair<qint64, QString>> warnings;
    int iRow = 0;
    for (int iLine = 0; iLine < reference.lines.size(); ++iLine) {
        const ReferenceText &line = reference.lines.at(iLine);
        if (line.isEmpty())
            continue;
        if (iRow == rows.size())
            return QStringLiteral("no row for line %1 (%2)").arg(iLine).arg(describe(line)) + qsInput;
        const QVector<uint> &row = rows.at(iRow++);
        if (!matchesReference(line, row))
            return QStringLiteral("line %1: row %2, expected %3").arg(QString::number(iLine), describe(row), describe(line))
                + qsInput;
        if (utf16Length(row) != utf16Length(rows.first()))
            warnings.append({iLine, fromCodePoints(row)});
    }
    if (iRow != rows.size())
        return QStringLiteral("%1 rows more than lines, the first %2").arg(rows.size() - iRow).arg(describe(rows.at(iRow)))
            + qsInput;
    for (int i = 0; i < qMax(warnings.size(), run.warnings.size()); ++i) {
        const auto none = qMakePair(qint64(-1), QStringLiteral("<none>"));
        const auto want = warnings.value(i, none);
        const auto got = run.warnings.value(i, none);
        if (want != got)
            return QStringLiteral("warning %1: line %2 [%3], expected line %4 [%5]")
                       .arg(QString::number(i), QString::number(got.first), describe(codePoints(got.second)),
                            QString::number(want.first), describe(codePoints(want.second)))
                + qsInput;
    }
    return QString();
}

QByteArray referenceLocaleCodec()
{
    return QTextCodec::codecForLocale()->name();
}

QString compareWithOracle(const QByteArray &qbaInput, const QString &qsDir, int iChunkSize, SheetTarget target)
{
    // Sweeps convert one list at many chunk sizes in a row: it is written and
    // read by the reference once. Written as a new file each time: ext4
    // flushes a truncated file's data when it is closed, which makes
    // thousands of rewrites wait on a busy disk.
    static QString s_qsInput;
    static QByteArray s_qbaInput;
    static QByteArray s_qbaCodec;
    static ReferenceList s_reference;
    const QString qsInput = qsDir + QStringLiteral("/codes.txt");
    const QByteArray qbaCodec = referenceLocaleCodec();
    if (s_qsInput != qsInput || s_qbaInput != qbaInput || QFileInfo(qsInput).size() != qbaInput.size()) {
        s_qsInput.clear();
        QFile::remove(qsInput);
        QFile file(qsInput);
        if (!file.open(QIODevice::WriteOnly) || file.write(qbaInput) != qbaInput.size())
            return QStringLiteral("cannot write the input");
        file.close();
        s_qsInput = qsInput;
        s_qbaInput = qbaInput;
        s_qbaCodec.clear();
    }
    if (s_qbaCodec != qbaCodec) {
        s_reference = referenceList(qbaInput, qbaCodec);
        s_qbaCodec = qbaCodec;
    }
    const SheetRun actual = chunkedConvert(qsInput, qsDir + QStringLiteral("/KX_codes.txt"), iChunkSize, target);
    const QString qsDifference = checkAgainstReference(qbaInput, s_reference, actual);
    return qsDifference.isEmpty() ? QString() : qsDifference + QStringLiteral(" (chunk %1)").arg(iChunkSize);
}

QString sweepFailure(const QStringList &qslDifferences, int iLists)
{
    return QStringLiteral("%1 of %2 lists differ from the reference; the first:\n").arg(qslDifferences.size()).arg(iLists)
        + qslDifferences.mid(0, 3).join(QLatin1Char('\n'));
}

QString sweepFolderTemplate()
{
    const QFileInfo memory(QStringLiteral("/dev/shm"));
    const QString qsFolder = memory.isDir() && memory.isWritable() ? memory.filePath() : QDir::tempPath();
    return qsFolder + QStringLiteral("/codesheet-sweep-XXXXXX");
}
