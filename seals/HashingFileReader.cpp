/*
 * Reads a whole regular file into the caller's vector, one piece at a time on the calling thread,
 * while a second thread feeds the bytes that have arrived to `digest_`. The two threads share
 * arrived_, done_ and hashOk_ under lock_, and arrivedSignal_ wakes the hashing thread. Read
 * starts the thread and FinishDigest joins it, reporting whether every arrived byte was hashed.
 * The vector must stay unchanged until FinishDigest or the destructor has run, because the thread
 * reads through block_.
 */
#include "seals/HashingFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// A piece size of 0 falls back to kDefaultPiece.
HashingFileReader::HashingFileReader(size_t piece) : piece_(piece ? piece : kDefaultPiece)
{
    InitializeCriticalSection(&lock_);
    InitializeConditionVariable(&arrivedSignal_);
}

HashingFileReader::~HashingFileReader()
{
    // Joins any hashing thread still running before the lock it uses is deleted.
    FinishDigest();
    DeleteCriticalSection(&lock_);
}

DWORD WINAPI HashingFileReader::DigestThread(void* self)
{
    static_cast<HashingFileReader*>(self)->DigestLoop();
    return 0;
}

void HashingFileReader::DigestLoop()
{
    size_t hashed = 0;
    for (;;) {
        size_t upTo = 0;
        EnterCriticalSection(&lock_);
        // Sleeps until new bytes arrive or the reader is done. Hashing itself runs outside the
        // lock, on bytes the reader never writes again.
        while (arrived_ == hashed && !done_)
            SleepConditionVariableCS(&arrivedSignal_, &lock_, INFINITE);
        upTo = arrived_;
        // Ends only when done_ is set and everything has been hashed. For example, with arrived_
        // 300 and hashed 200, one more Feed runs before the loop exits.
        bool finished = done_ && arrived_ == hashed;
        LeaveCriticalSection(&lock_);
        if (finished)
            return;
        // A failed Feed clears hashOk_ and stops hashing. The reader carries on, and FinishDigest
        // then reports false.
        if (!digest_.Feed(block_ + hashed, upTo - hashed)) {
            EnterCriticalSection(&lock_);
            hashOk_ = false;
            LeaveCriticalSection(&lock_);
            return;
        }
        hashed = upTo;
    }
}

bool HashingFileReader::Read(const std::string& hostPath, std::vector<uint8_t>& bytes, std::string& error)
{
    bytes.clear();
    int fd = open(hostPath.c_str(), O_RDONLY);
    if (fd < 0) {
        error = "cannot read " + hostPath + ": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        error = "cannot read " + hostPath + ": not a regular file";
        return false;
    }
    // The size comes from fstat and the buffer is sized once, so block_ stays valid while the
    // thread runs.
    bytes.resize(static_cast<size_t>(info.st_size));
    block_ = bytes.data();
    thread_ = CreateThread(nullptr, 0, DigestThread, this, 0, nullptr);
    if (!thread_) {
        close(fd);
        bytes.clear();
        error = "cannot start the digest thread";
        return false;
    }

    bool ok = true;
    size_t got = 0;
    while (got < bytes.size()) {
        // For example, a 10000-byte file read in 4096-byte pieces takes 4096, 4096 and then 1808
        // bytes.
        size_t want = bytes.size() - got < piece_ ? bytes.size() - got : piece_;
        ssize_t n = read(fd, bytes.data() + got, want);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 before the expected size means the file shrank while it was read.
        if (n <= 0) {
            ok = false;
            error = n == 0 ? hostPath + " became shorter while it was read"
                           : "cannot read " + hostPath + ": " + std::strerror(errno);
            break;
        }
        got += static_cast<size_t>(n);
        EnterCriticalSection(&lock_);
        arrived_ = got;
        LeaveCriticalSection(&lock_);
        WakeConditionVariable(&arrivedSignal_);
    }
    uint8_t extra = 0;
    // A one-byte read past the expected size must return 0. Any other return, including an error,
    // counts as the file having grown.
    if (ok && read(fd, &extra, 1) != 0) {
        ok = false;
        error = hostPath + " became longer while it was read";
    }
    close(fd);
    EnterCriticalSection(&lock_);
    // done_ is set on every path once the thread has started, so the loop can always end.
    done_ = true;
    LeaveCriticalSection(&lock_);
    WakeConditionVariable(&arrivedSignal_);
    if (!ok) {
        // The thread is joined before the bytes are cleared, because it may still be reading them.
        FinishDigest();
        bytes.clear();
    }
    return ok;
}

bool HashingFileReader::FinishDigest()
{
    if (!thread_)
        return false;
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    EnterCriticalSection(&lock_);
    // False when the read failed, when hashOk_ was cleared, or when not every arrived byte was
    // fed. A second call returns false, because thread_ has been reset.
    bool ok = hashOk_ && done_ && digest_.Fed() == arrived_;
    LeaveCriticalSection(&lock_);
    return ok;
}
