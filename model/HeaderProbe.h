// Reads the first bytes of a candidate document through ILockBytes, for the
// engines' IsMyType checks.
#pragma once

#include <windows.h>
#include <ole2.h>

// Sets *result to VARIANT_FALSE (when result is given), reads up to `count`
// bytes at offset 0 and returns how many were read (0 on failure or when
// header or result is null).
ULONG ReadHeaderBytes(ILockBytes* header, VARIANT_BOOL* result, unsigned char* bytes, ULONG count);
