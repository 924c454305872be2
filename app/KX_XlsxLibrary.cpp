/*
 * Makes, closes and frees libxlsxwriter workbooks, with standard error silenced while the library
 * makes, extends or packs one, and passes on the errno of adding a sheet or closing. A workbook
 * from newWorkbook() ends through one of two calls: closeWorkbook() packs and frees it,
 * freeWorkbook() drops it unpacked. After either, the pointer must not be used again.
 */
#include "KX_XlsxLibrary.h"

#include "KX_Platform.h"

#include <cerrno>
#include <cstdio>

static_assert(LXW_VERSION_ID == KX_XlsxLibrary::iVersionId,
              "the workbook writer reaches into libxlsxwriter 1.1.4's structures: check them for this version");

int KX_XlsxLibrary::linkedVersionId()
{
    return lxw_version_id();
}

int KX_XlsxLibrary::errnoOf(lxw_error error)
{
    return error == LXW_ERROR_MEMORY_MALLOC_FAILED ? ENOMEM : 0;
}

lxw_workbook *KX_XlsxLibrary::newWorkbook(const char *pszFile, lxw_workbook_options *pOptions)
{
    // The library's own lines would reach the user in English.
    const KX_Platform::QuietStandardError quiet;
    return workbook_new_opt(pszFile, pOptions);
}

lxw_worksheet *KX_XlsxLibrary::addWorksheet(lxw_workbook *pBook, int *piErrno)
{
    const KX_Platform::QuietStandardError quiet;
    // Cleared first, since a call that succeeds need not reset errno: an older value would pass
    // for this call's.
    errno = 0;
    lxw_worksheet *pSheet = workbook_add_worksheet(pBook, nullptr);
    *piErrno = errno;
    return pSheet;
}

lxw_error KX_XlsxLibrary::closeWorkbook(lxw_workbook *pBook, int *piErrno)
{
    const KX_Platform::QuietStandardError quiet;
    errno = 0;
    const lxw_error error = workbook_close(pBook);
    *piErrno = errno;
    return error;
}

void KX_XlsxLibrary::freeWorkbook(lxw_workbook *pBook)
{
    if (!pBook)
        return;
    lxw_sheet *pSheet = nullptr;
    STAILQ_FOREACH(pSheet, pBook->sheets, list_pointers)
    {
        // u is a union, so is_chartsheet has to be tested before u.worksheet is read.
        if (!pSheet->is_chartsheet && pSheet->u.worksheet->optimize_tmpfile) {
            fclose(pSheet->u.worksheet->optimize_tmpfile);
            pSheet->u.worksheet->optimize_tmpfile = nullptr;
            pSheet->u.worksheet->file = nullptr;
        }
    }
    lxw_workbook_free(pBook);
}
