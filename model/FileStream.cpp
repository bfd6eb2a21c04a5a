/*
 * Implements the file-backed ByteStream over a C FILE handle, each method a thin guarded call into
 * the C runtime. A stream built around a given handle only borrows it: Close forgets it and the
 * caller still closes it, as LoadFromFile and SaveToFile do with fclose after the stream goes. A
 * stream built empty owns whatever Open opens and closes it in Close or the destructor. Every
 * method tolerates a missing handle and returns 0, -1, false or null instead.
 */
#include "model/ByteStream.h"

#include "platform/FileSystem.h"

// A non-null handle stays the caller's; only a stream that starts empty owns what it later opens.
FileStream::FileStream(FILE* file) : file_(file), owns_(file == nullptr) {}

FileStream::~FileStream()
{
    Close();
}

bool FileStream::Open(const char16_t* path, const char* mode)
{
    // Open refuses while any handle is held, borrowed or owned, so it never overwrites one.
    if (file_)
        return false;
    file_ = OpenFileByPath(path, mode);
    owns_ = true;
    return file_ != nullptr;
}

bool FileStream::Close()
{
    if (!file_)
        return true;
    bool ok = true;
    // A borrowed handle is only dropped, never closed, so the caller's later fclose stays valid.
    if (owns_)
        ok = fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

int FileStream::Read(void* buffer, int size, int count)
{
    if (!file_ || !buffer || size <= 0 || count <= 0)
        return 0;
    // Like fread, the result counts whole items, not bytes; bad arguments give 0.
    return static_cast<int>(fread(buffer, static_cast<size_t>(size), static_cast<size_t>(count), file_));
}

int FileStream::Write(const void* buffer, int size, int count)
{
    if (!file_ || !buffer || size <= 0 || count <= 0)
        return 0;
    return static_cast<int>(fwrite(buffer, static_cast<size_t>(size), static_cast<size_t>(count), file_));
}

bool FileStream::Seek(int offset, int origin)
{
    if (!file_)
        return false;
    return fseek(file_, offset, origin) == 0;
}

int FileStream::Tell()
{
    if (!file_)
        return -1;
    return static_cast<int>(ftell(file_));
}

int FileStream::Length()
{
    if (!file_)
        return -1;
    // Length seeks to the end and back to where it was: at position 10 in a 100-byte file it
    // returns 100 and leaves the position at 10. An unknown position or a failing seek gives -1.
    long here = ftell(file_);
    if (here < 0 || fseek(file_, 0, SEEK_END) != 0)
        return -1;
    long end = ftell(file_);
    fseek(file_, here, SEEK_SET);
    return static_cast<int>(end);
}

bool FileStream::Flush()
{
    return file_ && fflush(file_) == 0;
}

bool FileStream::AtEnd()
{
    return !file_ || feof(file_) != 0;
}

int FileStream::HasError()
{
    return file_ ? ferror(file_) : 0;
}

bool FileStream::PutByte(unsigned char byte)
{
    return file_ && fputc(byte, file_) != EOF;
}

int FileStream::GetByte()
{
    if (!file_)
        return -1;
    int c = fgetc(file_);
    // EOF becomes -1, matching what MemoryStream::GetByte returns at its end.
    return c == EOF ? -1 : c;
}

char* FileStream::ReadLine(char* buffer, int n)
{
    if (!file_ || !buffer || n <= 0)
        return nullptr;
    return fgets(buffer, n, file_);
}

int FileStream::ScanValue(const char* format, void* output)
{
    if (!file_ || !format)
        return 0;
    return fscanf(file_, format, output);
}
