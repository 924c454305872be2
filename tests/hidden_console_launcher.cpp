// Starts a program as task schedulers, script hosts and graphical front ends
// do: on a console of its own that has no window (CREATE_NO_WINDOW), so
// that nobody sees it or can press a key there. For the tests.
//
// hidden_console_launcher SECONDS PROGRAM [ARGUMENT...]
//     Prints "ended CODE" when the program ends within SECONDS, or ends it
//     and prints "still running after SECONDS s" (exit code 2), so that a
//     program that waits for a key fails its test rather than hangs it.

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// One argument as the C runtime splits a command line again.
std::wstring quoted(const std::wstring &strArgument)
{
    if (!strArgument.empty() && strArgument.find_first_of(L" \t\"") == std::wstring::npos)
        return strArgument;
    std::wstring strQuoted = L"\"";
    size_t iBackslashes = 0;
    for (const wchar_t c : strArgument) {
        if (c == L'\\') {
            ++iBackslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        strQuoted.append(c == L'"' ? iBackslashes * 2 + 1 : iBackslashes, L'\\');
        strQuoted += c;
        iBackslashes = 0;
    }
    strQuoted.append(iBackslashes * 2, L'\\');
    return strQuoted + L"\"";
}

} // namespace

int main()
{
    int iArgs = 0;
    wchar_t **ppArgs = CommandLineToArgvW(GetCommandLineW(), &iArgs);
    if (!ppArgs || iArgs < 3) {
        std::fprintf(stderr, "usage: hidden_console_launcher SECONDS PROGRAM [ARGUMENT...]\n");
        return 1;
    }
    const DWORD dwSeconds = DWORD(std::wcstoul(ppArgs[1], nullptr, 10));
    std::wstring strCommandLine;
    for (int i = 2; i < iArgs; ++i)
        strCommandLine += (i > 2 ? L" " : L"") + quoted(ppArgs[i]);

    // No handles of this process: the program's standard streams are its
    // new console, as they are for a program started that way.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(ppArgs[2], &strCommandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process)) {
        std::printf("CreateProcess failed: %lu\n", GetLastError());
        return 1;
    }
    CloseHandle(process.hThread);
    if (WaitForSingleObject(process.hProcess, dwSeconds * 1000) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        std::printf("still running after %lu s\n", dwSeconds);
        return 2;
    }
    DWORD dwExitCode = 0;
    GetExitCodeProcess(process.hProcess, &dwExitCode);
    CloseHandle(process.hProcess);
    std::printf("ended %lu\n", dwExitCode);
    return 0;
}
