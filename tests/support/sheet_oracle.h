#ifndef SHEET_ORACLE_H
#define SHEET_ORACLE_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// What a conversion produced: its outcome, its warnings in order and, when a
// sheet was written, the sheet's bytes.
struct SheetRun
{
    int iOutcome = -1;
    QList<QPair<qint64, QString>> warnings;
    QByteArray qbaSheet;
};

// The whole-file conversion, written straight from the rules on top of
// KX_File::readFileLines: the oracle the chunked converter must match.
SheetRun referenceConvert(const QString &qsInputPath);

// Where the chunked converter's sheet goes: a buffer in memory, or through
// the durable writer to a file, as the program writes it.
enum class SheetTarget { Memory, Disk };

// The chunked converter on the same file; on disk its sheet is qsOutputPath.
SheetRun chunkedConvert(const QString &qsInputPath, const QString &qsOutputPath, int iChunkSize, SheetTarget target);

// Writes qbaInput into qsDir and runs both; returns an empty string when
// they agree, otherwise a description of the first difference.
QString compareWithOracle(const QByteArray &qbaInput, const QString &qsDir, int iChunkSize,
                          SheetTarget target = SheetTarget::Memory);

#endif // SHEET_ORACLE_H
