#ifndef CODESHEET_H
#define CODESHEET_H

#include "KX_Console.h"
#include "KX_SheetConverter.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

// The tool: every path on the command line is a code list that becomes the
// CSV sheet "KX_" + its file name in the current directory, and where asked
// the workbook "KXW_" + its file name + ".xlsx" beside it.
class codesheet : public KX_Console
{
    Q_OBJECT
public:
    codesheet(int &argc, char **argv);

    void run() override;

    // How one list went, for the caller, which counts the lists and keeps
    // the last code: a name refused before it is read is the tool's own
    // outcome, not a converter's.
    struct ListReport
    {
        kx_result::Code code = kx_result::Ok;
        bool bWritten = false;
        // A code's length, a kept file, a file that may not survive a power
        // cut, a workbook not written.
        bool bWarned = false;
    };
    // Converts one list and reports how it went.
    ListReport convertFile(const QString &qsArgument);

    // Workbooks are written for lists dropped on the program (a console of
    // its own: whoever dropped them opens spreadsheets), or where
    // CODESHEET_XLSX is "1"; "0" turns them off there.
    static bool wantsWorkbooks(bool bOwnConsole, const QString &qsSetting);
    // Whether the program runs on a console of its own, which the
    // constructor asks the system; decides about workbooks anew.
    void setOwnConsole(bool bOwnConsole);

private:
    // Whether what stands at the sheet's name qsOutputName is one of this
    // run's lists that is no sheet: never replaced.
    bool isListOfRun(const QString &qsOutputName) const;
    // Tells the user how the list went.
    void tell(const KX_SheetConverter::Result &result, const QString &qsFileName, const QString &qsOutputName,
              const QString &qsWorkbookName);
    // Where the old sheet, which held a person's work, stays.
    void sendKeptMessage(const QString &qsKept, const QString &qsOutputName);

    // The lists of the command line, in order.
    QStringList m_qslLists;
    // The directory entries that this run's lists are read through, as
    // KX_Platform::fileIdentity() gives them: a sheet never replaces one of
    // them unless it already is a sheet.
    QSet<QByteArray> m_qsetListEntries;
    // The arguments that are workbooks of this run's lists, by identity.
    QSet<QByteArray> m_qsetRunWorkbooks;
    bool m_bOwnConsole = false;
    bool m_bWorkbooks = false;
};

#endif // CODESHEET_H
