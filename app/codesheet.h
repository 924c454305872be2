#ifndef CODESHEET_H
#define CODESHEET_H

#include "KX_Console.h"

// The tool: every path on the command line is a code list that becomes the
// CSV sheet "KX_" + its file name in the current directory.
class codesheet : public KX_Console
{
    Q_OBJECT
public:
    codesheet(int &argc, char **argv);

    void run() override;

    // 0 when the sheet was written, -35 when the input was refused, or the
    // code of the failed write.
    int convertFile(const QString &qsFilePath);
};

#endif // CODESHEET_H
