// Reads a whole host file into one buffer while a second thread hashes the
// bytes that have arrived, so that sealing a large file reads it once, holds
// it once and has its digest soon after the last byte came in.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "seals/ByteRangeDigest.h"

class HashingFileReader {
public:
    static constexpr size_t kDefaultPiece = 4u << 20;

    explicit HashingFileReader(size_t piece = kDefaultPiece);
    // Waits for the digest thread when a caller left without FinishDigest.
    ~HashingFileReader();
    HashingFileReader(const HashingFileReader&) = delete;
    HashingFileReader& operator=(const HashingFileReader&) = delete;

    // Reads the file at `hostPath` into `bytes` (resized to the file's
    // length, its block never reallocated afterwards while the digest runs).
    // False with `error` set when the file cannot be read whole or changed
    // length while it was read.  The caller may use `bytes` (read only) at
    // once, and may move the vector (the block stays where it is) but must
    // neither resize nor free it before FinishDigest returned.
    bool Read(const std::string& hostPath, std::vector<uint8_t>& bytes, std::string& error);

    // Waits until every byte read is hashed.  True when the digest holds
    // exactly the file's bytes; the caller then owns Digest() and may feed
    // it more (the update that follows the file) and finish it.
    bool FinishDigest();
    RunningSha1& Digest() { return digest_; }

private:
    static DWORD WINAPI DigestThread(void* self);
    void DigestLoop();

    const size_t piece_;
    // Shared between the reading thread (the caller) and the digest thread,
    // under lock_: arrived_ (bytes of block_ that are read: written by the
    // reader before it raises arrived_, only read by the digest thread
    // below it), done_ (no more bytes will arrive) and hashOk_.  block_ is
    // set before the thread starts and stays until it is joined.  digest_
    // belongs to the digest thread from its start until FinishDigest joined
    // it, then to the caller.
    CRITICAL_SECTION lock_;
    CONDITION_VARIABLE arrivedSignal_;
    const uint8_t* block_ = nullptr;
    size_t arrived_ = 0;
    bool done_ = false;
    bool hashOk_ = true;
    HANDLE thread_ = nullptr;
    RunningSha1 digest_;
};
