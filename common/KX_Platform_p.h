#ifndef KX_PLATFORM_P_H
#define KX_PLATFORM_P_H

// What the platform layer's files share among themselves.

#include <QString>
#include <QStringList>

#include <atomic>

namespace KX_Platform {
namespace detail {

// What an interrupt removes, read by the handler: plain pointers, each
// swapped atomically. A run has at most a sheet, a workbook and the folder
// the workbook is made in under way at once.
const int iCleanupSlots = 4;
inline std::atomic<const char *> g_apszCleanupPaths[iCleanupSlots] = {};

// For the handlers: each registered file first, then each registered folder,
// so that a folder is empty by the time it is removed. Only
// async-signal-safe calls on the way.
template <typename RemoveFile, typename RemoveFolder>
void removeCleanupPaths(RemoveFile removeFile, RemoveFolder removeFolder)
{
    for (std::atomic<const char *> &path : g_apszCleanupPaths) {
        if (const char *pszPath = path.load())
            removeFile(pszPath);
    }
    for (std::atomic<const char *> &path : g_apszCleanupPaths) {
        if (const char *pszPath = path.exchange(nullptr))
            removeFolder(pszPath);
    }
}

// Where a path's last component starts: after its last separator, or, on
// Windows, after a drive such as "C:".
int lastComponentAt(const QString &qsPath);

// The regular files of the folder (empty for the current one) whose names
// match the pattern of '*' and '?': on Windows by the system's own rules,
// elsewhere by name, case aside.
QStringList matchingFiles(const QString &qsFolder, const QString &qsPattern);

// One write of at most iSize bytes to a descriptor, as the system takes it:
// the number written, or -1. An interrupted write is tried again.
qint64 writeSome(int iDescriptor, const char *pData, qint64 iSize);

// Writes what waits in the output buffer; for the interrupt handlers.
void writePendingOutput();

} // namespace detail
} // namespace KX_Platform

#endif // KX_PLATFORM_P_H
