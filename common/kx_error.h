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

// The result codes that operations return and leave in iErrorCode; an open
// that fails leaves its QFileDevice::FileError instead.
namespace kx_result {
enum Code : int {
    Ok = 0,
    ShortRead = -3,  // fewer bytes read than the file holds, or the size changed
    ShortWrite = -4, // not every byte reached the file
    NotOpened = -6,  // the output could not be opened
    Refused = -35,   // the tool refused its input: empty, unreadable or already a sheet
};
} // namespace kx_result

#endif // KX_ERROR_H
