#include "codesheet.h"

int main(int argc, char **argv)
{
    codesheet app(argc, argv);
    return app.exec();
}
