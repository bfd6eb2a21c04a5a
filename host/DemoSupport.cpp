/*
 * Small conversions and lookups for the demo. Text converts between UTF-8 and UTF-16 through the
 * Windows code-page functions, and an HRESULT converts to text. A file's document class is found
 * by matching its extension against the type table's patterns. A host path converts to Wine's
 * Windows path, and COM objects are made in-process from a ProgID resolved to a CLSID.
 */
#include "host/DemoSupport.h"

#include <cstdio>

std::string Utf8(const std::u16string& text)
{
    // With length -1 the count includes the terminator, so the string holds n - 1 bytes; empty
    // input gives n = 1 and no second call.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

std::u16string Utf16(const std::string& utf8)
{
    // Here the length is explicit, so n counts no terminator and the string holds exactly n units;
    // empty or failing input gives an empty string.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

// The document class for a file name, by the patterns of the type table.
const DocumentTypeEntry* TypeForFile(const std::u16string& path)
{
    size_t dot = path.find_last_of(u'.');
    if (dot == std::u16string::npos)
        return nullptr;
    std::u16string ext = path.substr(dot);
    // Only ASCII letters are uppercased, so ".pdf" becomes ".PDF"; patterns are compared as
    // written, so only patterns in uppercase can match.
    for (auto& c : ext)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    const DocumentTypeTable& table = GetDocumentTypeTable();
    for (int i = 0; i < table.count; ++i) {
        std::u16string filter(table.entries[i].fileFilter);
        size_t bar = filter.find(u'|');
        // The patterns run from just after the first '|' up to the next '|', separated by ';'.
        // Each pattern is matched without its first character, so "*.PDF" matches ".PDF".
        std::u16string patterns = filter.substr(bar + 1);
        size_t start = 0;
        while (start < patterns.size() && patterns[start] != u'|') {
            size_t end = patterns.find_first_of(u";|", start);
            std::u16string pattern = patterns.substr(start, end - start);
            if (pattern.size() > 1 && pattern.substr(1) == ext)
                return &table.entries[i];
            if (end == std::u16string::npos || patterns[end] == u'|')
                break;
            start = end + 1;
        }
    }
    return nullptr;
}

std::string HresultText(HRESULT hr)
{
    if (hr == S_OK)
        return "S_OK";
    char text[16];
    // Sixteen bytes hold "0x", eight hex digits and the terminator.
    snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
    return text;
}

std::u16string WindowsPathOf(const char* hostPath)
{
    // The returned name is on the process heap and is freed after copying; on failure the path is
    // empty.
    WCHAR* w = wine_get_dos_file_name(hostPath);
    std::u16string path = w ? std::u16string(w) : std::u16string();
    HeapFree(GetProcessHeap(), 0, w);
    return path;
}

namespace {

HRESULT ClassOf(const char* progId, CLSID* clsid)
{
    std::u16string name = Utf16(progId);
    return CLSIDFromProgID(name.c_str(), clsid);
}

} // namespace

HRESULT ClassObjectByProgId(const char* progId, REFIID riid, void** object)
{
    *object = nullptr;
    CLSID clsid;
    HRESULT hr = ClassOf(progId, &clsid);
    return FAILED(hr) ? hr : CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, riid, object);
}

HRESULT CreateByProgId(const char* progId, REFIID riid, void** object)
{
    *object = nullptr;
    CLSID clsid;
    HRESULT hr = ClassOf(progId, &clsid);
    return FAILED(hr) ? hr : CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, object);
}
