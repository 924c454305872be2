#ifndef KX_PLATFORM_H
#define KX_PLATFORM_H

#include <QtGlobal>

class QFileDevice;

// The few operating-system calls that Qt does not offer, kept in one place.
namespace KX_Platform {

// Starts writing the given range of an open file to disk without waiting, so
// that a later sync has less left to wait for. Does nothing where the system
// has no such call.
void startWriteback(QFileDevice &file, qint64 iOffset, qint64 iLength);

} // namespace KX_Platform

#endif // KX_PLATFORM_H
