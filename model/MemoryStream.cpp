/*
 * Implements the in-memory ByteStream over one heap block. length_ counts the bytes written,
 * capacity_ the bytes allocated, and position_ is a cursor that may pass length_ after a seek. A
 * stream built without a block owns what Open or Reserve allocates and frees it in Close; a
 * caller's block is borrowed, and OverFixedBlock also forbids it to grow. Writes grow the block
 * through Reserve, reads stop at length_ and set eof_, and a Seek clears eof_ again.
 */
#include "model/ByteStream.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// Length and capacity take size only when a block is given, so a null block gives an empty stream
// that Open must prepare.
MemoryStream::MemoryStream(void* block, int size)
    : block_(static_cast<unsigned char*>(block)),
      length_(block && size > 0 ? size : 0),
      owns_(block == nullptr),
      position_(0),
      capacity_(block && size > 0 ? size : 0),
      eof_(false)
{
}

MemoryStream* MemoryStream::OverFixedBlock(void* block, int size)
{
    auto* stream = new MemoryStream(block, size);
    stream->fixed_ = true;
    return stream;
}

MemoryStream::~MemoryStream()
{
    Close();
}

bool MemoryStream::Open()
{
    if (block_)
        return false;
    // A one-byte block makes block_ non-null, which every other method treats as open; the first
    // Write grows it through Reserve.
    block_ = static_cast<unsigned char*>(malloc(1));
    if (!block_)
        return false;
    owns_ = true;
    capacity_ = 1;
    length_ = 0;
    position_ = 0;
    eof_ = false;
    return true;
}

// Detach(true) hands the block to the caller so Close will not free it; Detach(false) only lets
// the caller look at it.
unsigned char* MemoryStream::Detach(bool handOver)
{
    if (handOver)
        owns_ = false;
    return block_;
}

bool MemoryStream::Close()
{
    if (block_ && owns_)
        free(block_);
    block_ = nullptr;
    length_ = 0;
    capacity_ = 0;
    position_ = 0;
    eof_ = false;
    // owns_ goes back to true so a following Open owns its new block.
    owns_ = true;
    return true;
}

// Grows the block so that `needed` bytes fit: the new capacity is the needed
// length rounded down to a multiple of 64 KiB, plus 64 KiB.
bool MemoryStream::Reserve(long long needed)
{
    if (needed <= capacity_)
        return true;
    if (fixed_)
        return false;
    // With 64 KiB steps, needing 70000 bytes gives 65536 + 65536 = 131072; needing exactly 65536
    // also gives 131072.
    long long grown = (needed / kGrowStep) * kGrowStep + kGrowStep;
    if (grown > INT_MAX)
        return false;
    void* bigger = realloc(block_, static_cast<size_t>(grown));
    if (!bigger)
        return false;
    block_ = static_cast<unsigned char*>(bigger);
    capacity_ = static_cast<int>(grown);
    owns_ = true;
    return true;
}

int MemoryStream::Read(void* buffer, int size, int count)
{
    if (!block_ || !buffer || size <= 0 || count <= 0)
        return 0;
    long long wanted = static_cast<long long>(size) * count;
    // A cursor past the data has nothing to read.
    long long available = position_ < length_ ? length_ - position_ : 0;
    long long taken = wanted;
    if (wanted > available) {
        eof_ = true;
        // Only whole items are copied: with size 4 and 10 bytes left, 8 bytes are taken, eof_ is
        // set and 2 is returned.
        taken = (available / size) * size;
    }
    if (taken > 0) {
        memcpy(buffer, block_ + position_, static_cast<size_t>(taken));
        position_ += static_cast<int>(taken);
    }
    return static_cast<int>(taken / size);
}

int MemoryStream::Write(const void* buffer, int size, int count)
{
    if (!buffer || size <= 0 || count <= 0)
        return 0;
    long long bytes = static_cast<long long>(size) * count;
    long long end = static_cast<long long>(position_) + bytes;
    // The end is bounded by INT_MAX because position_, length_ and capacity_ are ints.
    if (end > INT_MAX || !Reserve(end))
        return 0;
    // A write after a seek past the end leaves a gap that reads as zeros, as
    // in a file, never as stale memory.
    if (position_ > length_)
        memset(block_ + length_, 0, static_cast<size_t>(position_ - length_));
    memcpy(block_ + position_, buffer, static_cast<size_t>(bytes));
    position_ = static_cast<int>(end);
    if (position_ > length_)
        length_ = position_;
    // Either every item is written and count returned, or nothing is written and 0 returned; there
    // is no partial write.
    return count;
}

bool MemoryStream::Seek(int offset, int origin)
{
    if (!block_)
        return false;
    long long base;
    switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = position_; break;
    case SEEK_END: base = length_; break;
    default: return false;
    }
    long long target = base + offset;
    // Negative targets clamp to 0, while targets past length_ are allowed and only matter once a
    // Write fills the gap.
    if (target < 0)
        target = 0;
    if (target > INT_MAX)
        return false;
    position_ = static_cast<int>(target);
    eof_ = false;
    return true;
}

int MemoryStream::Tell()
{
    return block_ ? position_ : -1;
}

int MemoryStream::Length()
{
    return block_ ? length_ : -1;
}

bool MemoryStream::Flush()
{
    return block_ != nullptr;
}

bool MemoryStream::AtEnd()
{
    return !block_ || eof_;
}

int MemoryStream::HasError()
{
    if (!block_)
        return -1;
    // 1 when the cursor stands past the data, -1 when no block is open.
    return position_ > length_ ? 1 : 0;
}

bool MemoryStream::PutByte(unsigned char byte)
{
    if (!block_)
        return false;
    return Write(&byte, 1, 1) == 1;
}

int MemoryStream::GetByte()
{
    if (!block_ || position_ >= length_) {
        eof_ = true;
        return -1;
    }
    return block_[position_++];
}

char* MemoryStream::ReadLine(char* buffer, int n)
{
    if (!block_ || !buffer || n <= 0)
        return nullptr;
    // The line keeps its '\n', and a line longer than n-1 characters comes back cut. If the data
    // ends before a line feed, the cursor returns to where it started and null comes back, so a
    // last line without '\n' is never returned.
    int start = position_;
    int i = 0;
    while (i < n - 1) {
        if (position_ >= length_) {
            // The data ends before a line feed.
            eof_ = true;
            position_ = start;
            return nullptr;
        }
        char c = static_cast<char>(block_[position_++]);
        buffer[i++] = c;
        if (c == '\n')
            break;
    }
    buffer[i] = '\0';
    return buffer;
}

int MemoryStream::ScanValue(const char*, void*)
{
    // Formatted reading is not offered from memory: 0 items are ever matched.
    return 0;
}
