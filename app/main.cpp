#include "KX_Platform.h"
#include "codesheet.h"

int main(int argc, char **argv)
{
    // Before the application opens anything of its own.
    KX_Platform::ensureStandardStreams();
    codesheet app(argc, argv);
    return app.exec();
}
