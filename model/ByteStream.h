// Byte streams through which engines and the image layer read and write
// documents: over a C runtime FILE or over a memory block that grows in
// 64 KiB steps.  Sizes and positions are 32-bit signed ints.
#pragma once

#include <cstdio>

class ByteStream {
public:
    virtual ~ByteStream();
    virtual bool Close() = 0;
    virtual int Read(void* buffer, int size, int count) = 0;
    virtual int Write(const void* buffer, int size, int count) = 0;
    virtual bool Seek(int offset, int origin) = 0;
    virtual int Tell() = 0;
    virtual int Length() = 0;
    virtual bool Flush() = 0;
    virtual bool AtEnd() = 0;
    virtual int HasError() = 0;
    virtual bool PutByte(unsigned char byte);
    virtual int GetByte() = 0;
    virtual char* ReadLine(char* buffer, int n) = 0;
    virtual int ScanValue(const char* format, void* output) = 0;
};

// A stream over a FILE.  Made with an open FILE it leaves closing to the
// caller; made without one it owns what Open() opens.
class FileStream : public ByteStream {
public:
    explicit FileStream(FILE* file = nullptr);
    ~FileStream() override;

    // Opens a file by its Windows path with an fopen mode; fails when the
    // stream already holds a file.
    bool Open(const char16_t* path, const char* mode);
    FILE* File() const { return file_; }

    bool Close() override;
    int Read(void* buffer, int size, int count) override;
    int Write(const void* buffer, int size, int count) override;
    bool Seek(int offset, int origin) override;
    int Tell() override;
    int Length() override;
    bool Flush() override;
    bool AtEnd() override;
    int HasError() override;
    bool PutByte(unsigned char byte) override;
    int GetByte() override;
    char* ReadLine(char* buffer, int n) override;
    int ScanValue(const char* format, void* output) override;

private:
    FILE* file_;
    bool owns_;
};

// A stream over a memory block.  With a null block it starts empty and owns
// what it allocates; over a caller's block it works in place without owning
// it until a write outgrows the block, which is then reallocated (so such a
// block must come from malloc) and owned from then on.
class MemoryStream : public ByteStream {
public:
    static constexpr int kGrowStep = 65536;

    explicit MemoryStream(void* block = nullptr, int size = 0);
    // Over a block that must never be reallocated (not from malloc, or
    // shared with its owner): a write that would outgrow it fails instead.
    static MemoryStream* OverFixedBlock(void* block, int size);
    ~MemoryStream() override;

    // Gives an empty stream a fresh owned one-byte block.
    bool Open();
    // Returns the block; with handOver the caller takes it over.
    unsigned char* Detach(bool handOver);

    unsigned char* Data() const { return block_; }
    int Capacity() const { return capacity_; }
    bool OwnsBlock() const { return owns_; }

    bool Close() override;
    int Read(void* buffer, int size, int count) override;
    int Write(const void* buffer, int size, int count) override;
    bool Seek(int offset, int origin) override;
    int Tell() override;
    int Length() override;
    bool Flush() override;
    bool AtEnd() override;
    int HasError() override;
    bool PutByte(unsigned char byte) override;
    int GetByte() override;
    char* ReadLine(char* buffer, int n) override;
    int ScanValue(const char* format, void* output) override;

private:
    bool Reserve(long long needed);

    unsigned char* block_;
    int length_;
    bool owns_;
    int position_;
    int capacity_;
    bool eof_;
    bool fixed_ = false;
};

#include <vector>

// Reads the stream from its current position to its end.
bool ReadRemainingBytes(ByteStream* stream, std::vector<unsigned char>& out);
// Writes all bytes; true when every byte was written.
bool WriteAllBytes(ByteStream* stream, const std::vector<unsigned char>& bytes);
