#ifndef KX_XLSXLIBRARY_H
#define KX_XLSXLIBRARY_H

#include <xlsxwriter.h>

// What the workbook writer needs of libxlsxwriter beyond its documented
// calls: the errno its failures leave behind, silence on standard error,
// and the worksheets' temporary files that freeing a workbook leaves open.
// These reach into one version's internals; the build requires that
// version, and a test fails where another is linked.
namespace KX_XlsxLibrary {

// 1.1.4, Debian 12's, and what scripts/windows.sh builds from its source.
constexpr int iVersionId = 114;

// The version of the library linked in.
int linkedVersionId();

// The system's errno that a call's error stands for, or 0 where it is the
// library's own.
int errnoOf(lxw_error error);

// A workbook at the file name (in the ANSI code page on Windows); null
// where it could not be made.
lxw_workbook *newWorkbook(const char *pszFile, lxw_workbook_options *pOptions);
// A worksheet more; null with the system's errno where its temporary file
// could not be made.
lxw_worksheet *addWorksheet(lxw_workbook *pBook, int *piErrno);
// Packs the workbook into its file and frees it; the library's error and
// the errno it left (0 where that is not the system's).
lxw_error closeWorkbook(lxw_workbook *pBook, int *piErrno);
// Frees a workbook that is not to be packed, and closes its worksheets'
// temporary files, which the library's own free leaves open.
void freeWorkbook(lxw_workbook *pBook);

} // namespace KX_XlsxLibrary

#endif // KX_XLSXLIBRARY_H
