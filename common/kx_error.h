#ifndef KX_ERROR_H
#define KX_ERROR_H

#include <QString>

// The outcome of the last operation of whoever owns the record: 0, a negative
// result code or a QFileDevice::FileError, and the text of the last failure.
// The text survives later successes, so it means something only while the
// code is non-zero.
class kx_error
{
public:
    int iErrorCode = 0;
    QString qsErrorText;
};

#endif // KX_ERROR_H
