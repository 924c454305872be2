#ifndef KX_PLATFORM_P_H
#define KX_PLATFORM_P_H

// What the platform layer's files share among themselves.

#include <QString>

#include <atomic>

namespace KX_Platform {
namespace detail {

// The file an interrupt removes, read by the handler: a plain pointer that
// is swapped atomically.
inline std::atomic<const char *> g_pszCleanupPath{nullptr};

// Where a path's last component starts: after its last separator, or, on
// Windows, after a drive such as "C:".
int lastComponentAt(const QString &qsPath);

} // namespace detail
} // namespace KX_Platform

#endif // KX_PLATFORM_P_H
