// SHA-1 compression of whole 64-byte blocks with the processor's SHA
// instructions, where it has them.  Sealing a large file waits for the
// digest of every byte of it; the platform provider of this build hashes
// several times slower than these instructions do.
#pragma once

#include <cstddef>
#include <cstdint>

// True when this processor has the SHA and SSE4.1 instructions.
bool Sha1BlocksAvailable();

// Runs `count` blocks through the compression function, updating the five
// chaining words.  Only when Sha1BlocksAvailable().
void Sha1Blocks(uint32_t (&state)[5], const uint8_t* blocks, size_t count);
