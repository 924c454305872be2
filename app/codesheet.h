#ifndef CODESHEET_H
#define CODESHEET_H

#include "KX_Console.h"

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

    // 0 when the sheet was written, -35 when the input was refused, or the
    // code of the failed write.
    int convertFile(const QString &qsArgument);
    // Whether the last convertFile() gave a warning.
    bool lastListWarned() const { return m_bListWarned; }

    // Workbooks are written for lists dropped on the program (a console of
    // its own: whoever dropped them opens spreadsheets), or where
    // CODESHEET_XLSX is "1"; "0" turns them off there.
    static bool wantsWorkbooks(bool bOwnConsole, const QString &qsSetting);
    // Whether the program runs on a console of its own, which the
    // constructor asks the system; decides about workbooks anew.
    void setOwnConsole(bool bOwnConsole);

private:
    // Why the sheet qsOutputName must not replace what is there now, or an
    // empty string when it may.
    QString targetRefusal(const QString &qsOutputName) const;

    // The lists of the command line, in order.
    QStringList m_qslLists;
    // The directory entries that this run's lists are read through, as
    // KX_Platform::fileIdentity() gives them: a sheet never replaces one of
    // them unless it already is a sheet.
    QSet<QByteArray> m_qsetListEntries;
    bool m_bListWarned = false;
    bool m_bOwnConsole = false;
    bool m_bWorkbooks = false;
};

#endif // CODESHEET_H
