/*
 * Reads a candidate's first bytes from offset 0; a reported count above the request counts as
 * nothing read.
 */
#include "model/HeaderProbe.h"

ULONG ReadHeaderBytes(ILockBytes* header, VARIANT_BOOL* result, unsigned char* bytes, ULONG count)
{
    if (result)
        *result = VARIANT_FALSE;
    if (!header || !result)
        return 0;
    ULARGE_INTEGER offset;
    offset.QuadPart = 0;
    ULONG read = 0;
    if (FAILED(header->ReadAt(offset, bytes, count, &read)))
        return 0;
    return read <= count ? read : 0;
}
