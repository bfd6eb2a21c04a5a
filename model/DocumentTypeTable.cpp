/*
 * Holds the fixed table of the three document types the server offers, filled once by
 * FillDocumentTypeTable, and answers lookups by CLSID. Lookups scan the table in order and ignore
 * any entry whose CLSID is GUID_NULL. GetFilterForClass hands callers a new[] copy of a type's
 * file filter, converted to a NUL-separated list.
 */
#include "model/DocumentTypeTable.h"

#include <cstring>
#include <new>

extern "C" const GUID CLSID_ZeloTifDoc = {0x5C3A7150, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
extern "C" const GUID CLSID_ZeloZelfDoc = {0x5C3A7151, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
extern "C" const GUID CLSID_ZeloPDFDoc = {0x5C3A7152, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};

namespace {

// Zeroed at static initialisation, so until the table is filled count is 0 and every lookup
// answers null.
DocumentTypeTable g_table;

void SetEntry(int index, const char* display, const char* shortName, const char* progId, const char* clsidString,
              const WCHAR* filter, const GUID& clsid)
{
    DocumentTypeEntry& e = g_table.entries[index];
    // lstrcpynA copies at most 259 characters plus a NUL into each 260-character field, cutting
    // longer text.
    lstrcpynA(e.displayName, display, 260);
    lstrcpynA(e.shortName, shortName, 260);
    lstrcpynA(e.progId, progId, 260);
    lstrcpynA(e.clsidString, clsidString, 260);
    lstrcpynW(e.fileFilter, filter, 260);
    e.clsid = clsid;
}

} // namespace

void FillDocumentTypeTable()
{
    // Clearing first means that a refill leaves no stale data beyond the entries written here.
    memset(&g_table, 0, sizeof(g_table));
    SetEntry(0, "Zelo TIF Docoment", "ZeloTIFDoc", "TIF.ZeloDocument", "{5C3A7150-2B6D-4e19-A7C3-48F1D26B0E95}",
             u"ZELO TIF阅读器类型|*.TIF;*.TIFF||", CLSID_ZeloTifDoc);
    SetEntry(1, "Zelo Zelf Docoment", "ZeloZelfDoc", "ZELF.ZeloDocument", "{5C3A7151-2B6D-4e19-A7C3-48F1D26B0E95}",
             u"ZELO 版式文件类型|*.ZELF||", CLSID_ZeloZelfDoc);
    SetEntry(2, "Zelo PDF Docoment", "ZeloPDFDoc", "PDF.ZeloDocument", "{5C3A7152-2B6D-4e19-A7C3-48F1D26B0E95}",
             u"ZELO PDF阅读器类型|*.PDF||", CLSID_ZeloPDFDoc);
    g_table.count = 3;
}

const DocumentTypeTable& GetDocumentTypeTable()
{
    return g_table;
}

const DocumentTypeEntry* FindDocumentType(REFCLSID clsid)
{
    for (int i = 0; i < g_table.count && i < kMaxDocumentTypes; ++i) {
        const DocumentTypeEntry& e = g_table.entries[i];
        if (memcmp(&e.clsid, &clsid, sizeof(GUID)) == 0)
            return IsEqualGUID(e.clsid, GUID_NULL) ? nullptr : &e;
    }
    return nullptr;
}

BOOL GetFilterForClass(REFCLSID clsid, WCHAR** filter, int* byteLength)
{
    // Cleared first so that every failure reports a length of 0.
    if (byteLength)
        *byteLength = 0;
    const DocumentTypeEntry* entry = FindDocumentType(clsid);
    if (!entry)
        return FALSE;
    if (!filter)
        return TRUE;
    int n = lstrlenW(entry->fileFilter);
    WCHAR* copy = new (std::nothrow) WCHAR[n + 1];
    if (!copy)
        return FALSE;
    for (int i = 0; i < n; ++i)
        copy[i] = entry->fileFilter[i] == u'|' ? u'\0' : entry->fileFilter[i];
    copy[n] = u'\0';
    *filter = copy;
    if (byteLength)
        *byteLength = n * static_cast<int>(sizeof(WCHAR));
    return TRUE;
}
