// The hexadecimal text form of digests and signatures: two lower-case
// characters per byte, high nibble first.  No Windows header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::string HexEncode(const void* bytes, size_t length);

// Decodes count / 2 bytes from the first count characters (an odd last
// character is ignored).  "0"-"9", "a"-"f" and "A"-"F" are hexadecimal
// digits (PDF hexadecimal strings may use either case): any other character
// makes the decode fail and leaves `bytes` empty.
bool HexDecode(const char* text, size_t count, std::vector<uint8_t>& bytes);
