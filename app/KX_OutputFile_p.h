#ifndef KX_OUTPUTFILE_P_H
#define KX_OUTPUTFILE_P_H

// What the sheet and the workbook share on their way to disk: a new entry
// beside the target under a name of its own, then put in the target's place
// in one step. Private to app/ and its tests.

#include "KX_SystemError.h"

#include <QString>

namespace KX_OutputFile {

// A name beside the target for a new entry: the target's name with a random
// ending, so that runs in the same folder do not meet; shortened where the
// target's name is already near the file systems' 255-byte limit.
QString temporaryName(const QString &qsTarget);

// Why the target must stay as it is, or no error: a file its owner made
// read-only stays, as it did when sheets were written in place, and the
// system's refusal to open it for writing says why.
KX_SystemError readOnlyTarget(const QString &qsTarget);

// Keeps the file at qsTarget under a new name beside it before something
// else takes its place: the name with ".old-N" and qsExtension added, N the
// first number whose name is free, so that no earlier kept file is ever
// replaced. False, with the reason, where it could not be kept.
bool keepAside(const QString &qsTarget, const QString &qsExtension, QString *pqsKept, KX_SystemError *pError);
// After a failure: the kept file back where it was, under its own name
// only. False where it is whole under both names, and stays so.
bool takeBack(const QString &qsTarget, const QString &qsKept);

// Puts qsFrom in the place of the directory entry qsTo (a link there is
// replaced, never written through) and syncs the folder. False, with the
// reason, when the target stays as it was; after a success, pNotDurable
// says why the new name may not survive a power cut, if it may not.
bool putInPlace(const QString &qsFrom, const QString &qsTo, KX_SystemError *pError, KX_SystemError *pNotDurable);

} // namespace KX_OutputFile

#endif // KX_OUTPUTFILE_P_H
