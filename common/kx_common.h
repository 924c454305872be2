#ifndef KX_COMMON_H
#define KX_COMMON_H

#include "KX_File.h"
#include "kx_error.h"

// The plain second base of every console application: an error record for
// the program and the one file object it reads and writes through.
class kx_common : public kx_error
{
public:
    KX_File m_kxFile;
};

#endif // KX_COMMON_H
