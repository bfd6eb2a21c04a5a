// The document types the server offers: display name, short name, ProgID,
// CLSID and file filter.  Plain data that includes nothing of ours, read by
// server/ (class factory, registration) and model/ (file filters).
#pragma once

#include <windows.h>

struct DocumentTypeEntry {
    char displayName[260];
    char shortName[260];
    char progId[260];
    char clsidString[260];
    WCHAR fileFilter[260];
    GUID clsid;
};

constexpr int kMaxDocumentTypes = 10;

struct DocumentTypeTable {
    DocumentTypeEntry entries[kMaxDocumentTypes];
    int count;
};

// The coclasses of the type library (C linkage, as the library's header
// declares them).
EXTERN_C const GUID CLSID_ZeloTifDoc;
EXTERN_C const GUID CLSID_ZeloZelfDoc;
EXTERN_C const GUID CLSID_ZeloPDFDoc;

// Zeroes and refills the table (three entries); run at process attach.
void FillDocumentTypeTable();
const DocumentTypeTable& GetDocumentTypeTable();

// The first entry whose CLSID equals clsid; null when there is none or its
// CLSID is GUID_NULL.
const DocumentTypeEntry* FindDocumentType(REFCLSID clsid);

// The entry's file filter as a new[]-allocated double-NUL list ("|" turned
// into NUL) with its length in bytes; with filter null only tells whether
// the class exists.  0 for an unknown class.
BOOL GetFilterForClass(REFCLSID clsid, WCHAR** filter, int* byteLength);
