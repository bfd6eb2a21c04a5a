// Small helpers the demo container's modes share: an owning COM pointer,
// UTF-8 output, HRESULT text and the document class of a file name.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>

#include "server/DocumentTypeTable.h"

using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

template <typename T>
struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() { Reset(); }
    void Reset()
    {
        if (p)
            p->Release();
        p = nullptr;
    }
    void** Out()
    {
        Reset();
        return reinterpret_cast<void**>(&p);
    }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

std::string Utf8(const std::u16string& text);
// "S_OK" or the value in hexadecimal.
std::string HresultText(HRESULT hr);
// The document class for a file name, by the patterns of the type table.
const DocumentTypeEntry* TypeForFile(const std::u16string& path);
// The Windows path of a host path (Z:\...), as Wine maps it.
std::u16string WindowsPathOf(const char* hostPath);
