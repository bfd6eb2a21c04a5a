// Small helpers the demo container's modes share: an owning COM pointer,
// UTF-8 text, HRESULT text, the document class of a file name and objects
// made by ProgID through the registry.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>

#include "model/DocumentTypeTable.h"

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
std::u16string Utf16(const std::string& utf8);
// "S_OK" or the value in hexadecimal.
std::string HresultText(HRESULT hr);
// The document class for a file name, by the patterns of the type table.
const DocumentTypeEntry* TypeForFile(const std::u16string& path);
// The Windows path of a host path (Z:\...), as Wine maps it.
std::u16string WindowsPathOf(const char* hostPath);

// The class object, or a new object, of the class registered under the
// ProgID (CLSIDFromProgID, then CoGetClassObject or CoCreateInstance for an
// in-process server).
HRESULT ClassObjectByProgId(const char* progId, REFIID riid, void** object);
HRESULT CreateByProgId(const char* progId, REFIID riid, void** object);
