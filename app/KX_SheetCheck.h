#ifndef KX_SHEETCHECK_H
#define KX_SHEETCHECK_H

#include <QString>

class QIODevice;

// Whether a sheet on disk holds only what this program writes: its mark and
// header, then one row a code with the second column empty, each as the
// row rules write it. Anything else (a mark in the second column, another
// column or row, a spreadsheet's re-encoding after Save) is a person's work,
// which replacing the sheet would lose.
namespace KX_SheetCheck {

// Reads the device from where it stands to its end, a piece at a time.
bool isUntouched(QIODevice &sheet);
// The same for the file at qsPath; false where it cannot be read, since
// then nobody can tell.
bool isUntouched(const QString &qsPath);

} // namespace KX_SheetCheck

#endif // KX_SHEETCHECK_H
