// A stand-in for the programs that hold a user's files open on Windows (an
// indexer, a sync client, a virus scanner, a spreadsheet), for the tests.
//
// file_holder pipe NAME
//     Makes the named pipe \\.\pipe\NAME, prints "ready" and never writes.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void say(const char *pszLine)
{
    std::printf("%s\n", pszLine);
    std::fflush(stdout);
}

int silentPipe(const std::string &strName)
{
    const std::string strPath = "\\\\.\\pipe\\" + strName;
    const HANDLE hPipe = CreateNamedPipeA(strPath.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                          0, nullptr);
    if (hPipe == INVALID_HANDLE_VALUE) {
        std::printf("CreateNamedPipe failed: %lu\n", GetLastError());
        return 1;
    }
    say("ready");
    // Whoever connects waits for data that never comes.
    (void)ConnectNamedPipe(hPipe, nullptr);
    say("connected");
    Sleep(INFINITE);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "pipe") == 0)
        return silentPipe(argv[2]);
    std::fprintf(stderr, "usage: file_holder pipe NAME\n");
    return 1;
}
