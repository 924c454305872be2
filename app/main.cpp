#include "KX_Platform.h"
#include "codesheet.h"

int main(int argc, char **argv)
{
    // Before the application opens anything of its own.
    KX_Platform::ensureStandardStreams();
    // For the whole process: a closed reader or a file size limit must not
    // end the batch, and an interrupt must not leave an unfinished sheet.
    KX_Platform::ignoreWriteSignals();
    KX_Platform::installInterruptCleanup();
    codesheet app(argc, argv);
    return app.exec();
}
