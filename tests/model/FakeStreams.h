// Stream doubles: an IStream that produces a long pattern on the fly
// without holding it and whose reads, writes or Stat fail or end early on
// demand, and a byte stream whose data ends before its length.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <cstring>

#include "model/ByteStream.h"

class FakeStream : public IStream {
public:
    ULONGLONG size = 0;            // reported by Stat and produced by Read
    ULONGLONG endsAt = ~0ULL;      // Read produces nothing from here on (an early end)
    bool failStat = false;
    HRESULT readError = S_OK;      // returned by the second and later reads
    HRESULT writeError = S_OK;     // returned by every write
    bool shortWrites = false;      // writes report one byte fewer
    ULONGLONG position = 0;
    ULONGLONG written = 0;
    ULONGLONG read = 0;
    int reads = 0;

    static unsigned char ByteAt(ULONGLONG offset) { return static_cast<unsigned char>((offset * 7 + 3) & 0xFF); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStream) ||
            IsEqualIID(riid, IID_ISequentialStream)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }

    STDMETHODIMP Read(void* buffer, ULONG count, ULONG* got) override
    {
        ++reads;
        if (got)
            *got = 0;
        if (reads > 1 && FAILED(readError))
            return readError;
        const ULONGLONG end = size < endsAt ? size : endsAt;
        ULONGLONG left = position < end ? end - position : 0;
        ULONG n = static_cast<ULONG>(left < count ? left : count);
        auto* out = static_cast<unsigned char*>(buffer);
        for (ULONG i = 0; i < n; ++i)
            out[i] = ByteAt(position + i);
        position += n;
        read += n;
        if (got)
            *got = n;
        return n < count ? S_FALSE : S_OK;
    }
    STDMETHODIMP Write(const void*, ULONG count, ULONG* done) override
    {
        if (done)
            *done = 0;
        if (FAILED(writeError))
            return writeError;
        ULONG n = shortWrites && count ? count - 1 : count;
        written += n;
        position += n;
        if (done)
            *done = n;
        return S_OK;
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* result) override
    {
        LONGLONG base = origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(position)
                        : origin == STREAM_SEEK_END ? static_cast<LONGLONG>(size)
                                                    : 0;
        position = static_cast<ULONGLONG>(base + move.QuadPart);
        if (result)
            result->QuadPart = position;
        return S_OK;
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return S_OK; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG* stat, DWORD) override
    {
        if (failStat)
            return STG_E_ACCESSDENIED;
        memset(stat, 0, sizeof(*stat));
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = size;
        return S_OK;
    }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

private:
    ULONG refs_ = 1;
};

// A memory stream whose reads stop at `readable` bytes while Length still
// answers the whole length: a file cut short behind its reader.
class ShortReadStream : public MemoryStream {
public:
    int readable = 0;
    int Read(void* buffer, int size, int count) override
    {
        const int position = Tell();
        if (size <= 0 || count <= 0 || position >= readable)
            return 0;
        const int items = (readable - position) / size;
        return MemoryStream::Read(buffer, size, count < items ? count : items);
    }
};
