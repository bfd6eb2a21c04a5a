/*
 * Runs the SHA-1 compression function with the processor's SHA intrinsics. The four chaining words
 * A to D sit in one vector register and E in the top lane of another. Each 64-byte block runs as
 * 20 groups of four rounds while the message schedule rotates through four registers, and the
 * block's starting chaining value is added back at the end. Sha1Blocks is compiled for the SHA and
 * SSE4.1 instructions whatever the build targets, so callers must check Sha1BlocksAvailable first.
 */
#include "seals/Sha1Blocks.h"

#include <immintrin.h>

bool Sha1BlocksAvailable()
{
    // A function-local static, so detection runs on the first call only and later calls just read
    // the cached answer.
    static const bool available = [] {
        // Fills the CPU feature data that __builtin_cpu_supports reads.
        __builtin_cpu_init();
        return __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
    }();
    return available;
}

// Four rounds of group g (0..19): e is the E value that takes the words of
// this group, next the one that receives ABCD for the group after.  The
// message schedule runs four words ahead: msg1 starts a schedule group, the
// xor and msg2 complete it.
#define SHA1_LOAD(i) _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * (i))), byteOrder)

// (g) / 5 picks the round function: groups 0 to 4 use 0 and groups 15 to 19 use 3, which covers
// rounds 0 to 79. Group 0 adds the words to E directly, because E is then the chaining E and not
// one derived from an earlier A.
#define SHA1_GROUP(g, e, next, m0, m1, m2, m3)                                                                        \
    do {                                                                                                              \
        e = (g) == 0 ? _mm_add_epi32(e, m0) : _mm_sha1nexte_epu32(e, m0);                                             \
        next = abcd;                                                                                                  \
        if ((g) >= 3 && (g) <= 18)                                                                                    \
            m1 = _mm_sha1msg2_epu32(m1, m0);                                                                          \
        abcd = _mm_sha1rnds4_epu32(abcd, e, (g) / 5);                                                                 \
        if ((g) >= 1 && (g) <= 16)                                                                                    \
            m3 = _mm_sha1msg1_epu32(m3, m0);                                                                          \
        if ((g) >= 2 && (g) <= 17)                                                                                    \
            m2 = _mm_xor_si128(m2, m0);                                                                               \
    } while (0)

__attribute__((target("sha,sse4.1"))) void Sha1Blocks(uint32_t (&state)[5], const uint8_t* blocks, size_t count)
{
    const __m128i byteOrder = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
    // Shuffle 0x1B reverses the four 32-bit lanes so that A sits in the top lane, where the round
    // instructions expect it; the store at the end reverses them back.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    // E goes in lane 3 with the other lanes zero, the lane that sha1nexte reads and writes.
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    __m128i e1;
    for (; count > 0; --count, blocks += 64) {
        // These are the values at the start of the block, added back after the 80 rounds as
        // SHA-1's chaining step.
        const __m128i abcdSaved = abcd;
        const __m128i e0Saved = e0;
        // w1 to w3 start as copies of w0 only so that they hold values. No group reads them before
        // their own load.
        __m128i w0 = SHA1_LOAD(0), w1 = w0, w2 = w0, w3 = w0;
        // Groups 0 to 3 consume the 16 loaded words. From group 4 on, the registers hold words
        // derived by msg1, xor and msg2, and each of these stops by group 18 because no words
        // beyond round 79 are needed.
        SHA1_GROUP(0, e0, e1, w0, w1, w2, w3);
        w1 = SHA1_LOAD(1);
        SHA1_GROUP(1, e1, e0, w1, w2, w3, w0);
        w2 = SHA1_LOAD(2);
        SHA1_GROUP(2, e0, e1, w2, w3, w0, w1);
        w3 = SHA1_LOAD(3);
        SHA1_GROUP(3, e1, e0, w3, w0, w1, w2);
        SHA1_GROUP(4, e0, e1, w0, w1, w2, w3);
        SHA1_GROUP(5, e1, e0, w1, w2, w3, w0);
        SHA1_GROUP(6, e0, e1, w2, w3, w0, w1);
        SHA1_GROUP(7, e1, e0, w3, w0, w1, w2);
        SHA1_GROUP(8, e0, e1, w0, w1, w2, w3);
        SHA1_GROUP(9, e1, e0, w1, w2, w3, w0);
        SHA1_GROUP(10, e0, e1, w2, w3, w0, w1);
        SHA1_GROUP(11, e1, e0, w3, w0, w1, w2);
        SHA1_GROUP(12, e0, e1, w0, w1, w2, w3);
        SHA1_GROUP(13, e1, e0, w1, w2, w3, w0);
        SHA1_GROUP(14, e0, e1, w2, w3, w0, w1);
        SHA1_GROUP(15, e1, e0, w3, w0, w1, w2);
        SHA1_GROUP(16, e0, e1, w0, w1, w2, w3);
        SHA1_GROUP(17, e1, e0, w1, w2, w3, w0);
        SHA1_GROUP(18, e0, e1, w2, w3, w0, w1);
        SHA1_GROUP(19, e1, e0, w3, w0, w1, w2);
        // e0 now holds ABCD from before the last group; sha1nexte rotates its A and adds the saved
        // E, which gives the block's new E.
        e0 = _mm_sha1nexte_epu32(e0, e0Saved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    // E is read from lane 3, where it was placed at load.
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}
