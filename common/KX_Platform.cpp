#include "KX_Platform.h"

#include <QFileDevice>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace KX_Platform {

void startWriteback(QFileDevice &file, qint64 iOffset, qint64 iLength)
{
#ifdef Q_OS_LINUX
    const int iHandle = file.handle();
    if (iHandle >= 0)
        (void)sync_file_range(iHandle, iOffset, iLength, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(file)
    Q_UNUSED(iOffset)
    Q_UNUSED(iLength)
#endif
}

} // namespace KX_Platform
