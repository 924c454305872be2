// Windows as its users start programs: a console window of the program's
// own when Explorer starts it, wildcards that no Windows shell expands, and
// the short 8.3 names that some programs hand on. The pure parts build and
// are tested everywhere; only their use is Windows-only.
#include "KX_Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVector>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace KX_Platform {

namespace {

// Where the argument's last component starts: after its last separator, or
// after a drive such as "C:".
int lastComponentAt(const QString &qsArgument)
{
    int iAt = qsArgument.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    iAt = qMax(iAt, qsArgument.lastIndexOf(QLatin1Char('\\')));
    if (iAt < 0 && qsArgument.size() >= 2 && qsArgument.at(1) == QLatin1Char(':'))
        iAt = 1;
#endif
    return iAt + 1;
}

} // namespace

bool isOwnConsole(int iConsoleProcesses, bool bInputIsConsole, bool bOutputIsConsole)
{
    // A shell shares its console with the programs it starts; a console
    // that holds this process alone was made for it.
    return iConsoleProcesses == 1 && bInputIsConsole && bOutputIsConsole;
}

bool hasOwnConsole()
{
#ifdef Q_OS_WIN
    DWORD adwProcesses[2] = {};
    // The number of processes on the console, whatever fits in the array;
    // 0 without a console.
    const DWORD dwCount = GetConsoleProcessList(adwProcesses, 2);
    DWORD dwMode = 0;
    const bool bInput = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &dwMode) != 0;
    const bool bOutput = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &dwMode) != 0;
    return isOwnConsole(int(dwCount), bInput, bOutput);
#else
    return false;
#endif
}

void waitForEnter()
{
#ifdef Q_OS_WIN
    const HANDLE hInput = GetStdHandle(STD_INPUT_HANDLE);
    DWORD dwMode = 0;
    if (!GetConsoleMode(hInput, &dwMode))
        return;
    // Whole lines, echoed, and Ctrl+C still ends the program.
    (void)SetConsoleMode(hInput, dwMode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    // A key pressed while the lists were converted must not end the wait.
    (void)FlushConsoleInputBuffer(hInput);
    wchar_t awcLine[256];
    for (;;) {
        DWORD dwRead = 0;
        if (!ReadConsoleW(hInput, awcLine, DWORD(sizeof awcLine / sizeof *awcLine), &dwRead, nullptr) || dwRead == 0)
            return;
        if (std::find(awcLine, awcLine + dwRead, L'\n') != awcLine + dwRead
            || std::find(awcLine, awcLine + dwRead, L'\r') != awcLine + dwRead)
            return;
    }
#endif
}

QStringList expandWildcard(const QString &qsArgument, const QString &qsReservedPrefix)
{
    const int iNameAt = lastComponentAt(qsArgument);
    const QString qsPattern = qsArgument.mid(iNameAt);
    if (!qsPattern.contains(QLatin1Char('*')) && !qsPattern.contains(QLatin1Char('?')))
        return {qsArgument};
    const QString qsFolder = qsArgument.left(iNameAt);

    // Only '*' and '?' are wildcards on Windows; '[' is a character of names
    // like any other, so it stands for itself.
    QString qsWildcard = qsPattern;
    qsWildcard.replace(QLatin1String("["), QLatin1String("[[]"));
    const QRegularExpression regex(QRegularExpression::wildcardToRegularExpression(qsWildcard),
                                   QRegularExpression::CaseInsensitiveOption);
    const bool bReservedWanted = !qsReservedPrefix.isEmpty() && qsPattern.startsWith(qsReservedPrefix, Qt::CaseInsensitive);

    QStringList qslNames;
    const QStringList qslEntries =
        QDir(qsFolder.isEmpty() ? QStringLiteral(".") : qsFolder).entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QString &qsName : qslEntries) {
        if (!regex.match(qsName).hasMatch())
            continue;
        if (!qsReservedPrefix.isEmpty() && !bReservedWanted && qsName.startsWith(qsReservedPrefix, Qt::CaseInsensitive))
            continue;
        qslNames.append(qsName);
    }
    if (qslNames.isEmpty())
        return {qsArgument};

    // In the order an NTFS folder lists its names, which is the order the
    // C runtime's own expansion hands on: by name in upper case.
    std::sort(qslNames.begin(), qslNames.end(), [](const QString &qsLeft, const QString &qsRight) {
        const int iOrder = QString::compare(qsLeft.toUpper(), qsRight.toUpper());
        return iOrder != 0 ? iOrder < 0 : qsLeft < qsRight;
    });
    for (QString &qsName : qslNames)
        qsName.prepend(qsFolder);
    return qslNames;
}

QStringList expandArguments(const QStringList &qslArguments, const QString &qsReservedPrefix)
{
#ifdef Q_OS_WIN
    QStringList qslExpanded;
    for (const QString &qsArgument : qslArguments) {
        for (const QString &qsPath : expandWildcard(qsArgument, qsReservedPrefix))
            qslExpanded.append(longFileName(qsPath));
    }
    return qslExpanded;
#else
    Q_UNUSED(qsReservedPrefix)
    return qslArguments;
#endif
}

QString longFileName(const QString &qsPath)
{
#ifdef Q_OS_WIN
    const int iNameAt = lastComponentAt(qsPath);
    const QString qsName = qsPath.mid(iNameAt);
    if (qsName.isEmpty())
        return qsPath;
    const QString qsNative = QDir::toNativeSeparators(qsPath);
    const auto *pwszNative = reinterpret_cast<const wchar_t *>(qsNative.utf16());
    const DWORD dwNeeded = GetLongPathNameW(pwszNative, nullptr, 0);
    if (dwNeeded == 0)
        return qsPath;
    QVector<wchar_t> qvLong(static_cast<int>(dwNeeded));
    const DWORD dwLength = GetLongPathNameW(pwszNative, qvLong.data(), dwNeeded);
    if (dwLength == 0 || dwLength >= dwNeeded)
        return qsPath;
    const QString qsLong = QString::fromWCharArray(qvLong.constData(), int(dwLength));
    const QString qsLongName = qsLong.mid(lastComponentAt(qsLong));
    // The same name in another case is the name as the user gave it.
    if (qsLongName.isEmpty() || QString::compare(qsLongName, qsName, Qt::CaseInsensitive) == 0)
        return qsPath;
    return qsPath.left(iNameAt) + qsLongName;
#else
    return qsPath;
#endif
}

} // namespace KX_Platform
