#ifndef KX_PLATFORM_P_H
#define KX_PLATFORM_P_H

// What the platform layer's files share among themselves.

#include <QString>
#include <QStringList>

#include <atomic>

namespace KX_Platform {
namespace detail {

// The file an interrupt removes, read by the handler: a plain pointer that
// is swapped atomically.
inline std::atomic<const char *> g_pszCleanupPath{nullptr};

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

} // namespace detail
} // namespace KX_Platform

#endif // KX_PLATFORM_P_H
