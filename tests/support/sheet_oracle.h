#ifndef SHEET_ORACLE_H
#define SHEET_ORACLE_H

#include "reference_decoder.h"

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

// Where the chunked converter's sheet goes: a buffer in memory, or through
// the durable writer to a file, as the program writes it.
enum class SheetTarget { Memory, Disk };

// The chunked converter on the same file; on disk its sheet is qsOutputPath.
SheetRun chunkedConvert(const QString &qsInputPath, const QString &qsOutputPath, int iChunkSize, SheetTarget target);

// Whether a conversion of qbaList is what the reference decoder reads in it:
// the outcome, one row per line that is not blank once trimmed, each row the
// line's characters with U+FFFD where the reference cannot decode, and a
// warning for each row whose length differs from the first row's. Returns
// an empty string when it holds, otherwise a description of the first
// difference.
QString checkAgainstReference(const QByteArray &qbaList, const ReferenceList &reference, const SheetRun &run);

// The locale codec's name as the reference decoder takes it.
QByteArray referenceLocaleCodec();

// Writes qbaInput into qsDir, converts it and checks the result against the
// reference; returns an empty string when they agree.
QString compareWithOracle(const QByteArray &qbaInput, const QString &qsDir, int iChunkSize,
                          SheetTarget target = SheetTarget::Memory);

// The template for a QTemporaryDir that holds lists written by the thousand:
// in memory where Linux offers a file system there, since on a disk that
// another program keeps busy each file's creation and removal waits for the
// journal.
QString sweepFolderTemplate();

// A sweep's failure: how many of its lists differ, and the first three.
QString sweepFailure(const QStringList &qslDifferences, int iLists);

#endif // SHEET_ORACLE_H
