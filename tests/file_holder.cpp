// A stand-in for the programs that hold a user's files open on Windows (an
// indexer, a sync client, a virus scanner, a spreadsheet), for the tests.
//
// file_holder hold PATH SHARING MILLISECONDS [UNTIL]
//     Opens PATH for reading, allowing others what SHARING says (letters r, w
//     and d for reading, writing and deleting; - for nothing), trying again
//     every millisecond until it opens. Prints "held", keeps the file open for
//     MILLISECONDS (for good when negative), then prints "released". With
//     UNTIL, the time counts from when UNTIL exists. A '*' in one component
//     of PATH or UNTIL stands for one or more characters there
//     (DIR\KXW_~*.tmp\book.xlsx).
// file_holder pipe NAME
//     Makes the named pipe \\.\pipe\NAME, prints "ready" and never writes.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The existing file that the pattern names, or an empty string. One
// component may hold a '*', which stands for one or more characters there.
std::string findMatch(const std::string &strPattern)
{
    const size_t iStar = strPattern.find('*');
    if (iStar == std::string::npos)
        return GetFileAttributesA(strPattern.c_str()) == INVALID_FILE_ATTRIBUTES ? std::string() : strPattern;
    const size_t iSlash = strPattern.find_last_of("\\/", iStar);
    const std::string strFolder = iSlash == std::string::npos ? std::string() : strPattern.substr(0, iSlash + 1);
    const std::string strStart = strPattern.substr(strFolder.size(), iStar - strFolder.size());
    size_t iNext = strPattern.find_first_of("\\/", iStar);
    if (iNext == std::string::npos)
        iNext = strPattern.size();
    const std::string strEnd = strPattern.substr(iStar + 1, iNext - iStar - 1);
    const std::string strRest = strPattern.substr(iNext);
    WIN32_FIND_DATAA data;
    const HANDLE hFind = FindFirstFileA((strFolder + "*").c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE)
        return std::string();
    std::string strFound;
    do {
        const std::string strName = data.cFileName;
        if (strName.size() > strStart.size() + strEnd.size() && strName.compare(0, strStart.size(), strStart) == 0
            && strName.compare(strName.size() - strEnd.size(), strEnd.size(), strEnd) == 0
            && GetFileAttributesA((strFolder + strName + strRest).c_str()) != INVALID_FILE_ATTRIBUTES) {
            strFound = strFolder + strName + strRest;
            break;
        }
    } while (FindNextFileA(hFind, &data));
    FindClose(hFind);
    return strFound;
}

void say(const char *pszLine)
{
    std::printf("%s\n", pszLine);
    std::fflush(stdout);
}

int hold(const std::string &strPath, const std::string &strSharing, int iMilliseconds, const std::string &strUntil)
{
    DWORD dwShare = 0;
    dwShare |= strSharing.find('r') != std::string::npos ? FILE_SHARE_READ : 0;
    dwShare |= strSharing.find('w') != std::string::npos ? FILE_SHARE_WRITE : 0;
    dwShare |= strSharing.find('d') != std::string::npos ? FILE_SHARE_DELETE : 0;
    // "W": open for writing as well, as a program that is saving the file.
    const DWORD dwAccess = GENERIC_READ | (strSharing.find('W') != std::string::npos ? GENERIC_WRITE : 0);
    HANDLE hFile = INVALID_HANDLE_VALUE;
    // A minute at most; the tests end a holder that waits in vain.
    for (int iAttempt = 0; hFile == INVALID_HANDLE_VALUE; ++iAttempt) {
        if (iAttempt > 60000) {
            say("never held");
            return 2;
        }
        const std::string strFound = findMatch(strPath);
        if (!strFound.empty())
            hFile = CreateFileA(strFound.c_str(), dwAccess, dwShare, nullptr, OPEN_EXISTING, 0, nullptr);
        if (hFile == INVALID_HANDLE_VALUE)
            Sleep(1);
    }
    say("held");
    if (!strUntil.empty()) {
        while (findMatch(strUntil).empty())
            Sleep(1);
    }
    Sleep(iMilliseconds < 0 ? INFINITE : DWORD(iMilliseconds));
    CloseHandle(hFile);
    say("released");
    return 0;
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
    if (argc >= 5 && std::strcmp(argv[1], "hold") == 0)
        return hold(argv[2], argv[3], std::atoi(argv[4]), argc >= 6 ? argv[5] : "");
    if (argc == 3 && std::strcmp(argv[1], "pipe") == 0)
        return silentPipe(argv[2]);
    std::fprintf(stderr, "usage: file_holder hold PATH SHARING MILLISECONDS [UNTIL] | pipe NAME\n");
    return 1;
}
