/*
 * Map a document class id, through the document type table, to a new format engine and a page
 * viewer; unknown ids give null.
 */
#include "docobject/Factories.h"

#include <new>

#include "engines/pdf/PdfEngine.h"
#include "engines/tif/TifEngine.h"
#include "engines/zelf/ZelfEngine.h"
#include "model/DocumentTypeTable.h"
#include "viewer/PageViewer.h"

DocumentEngine* CreateEngine(REFCLSID clsid)
{
    const DocumentTypeEntry* entry = FindDocumentType(clsid);
    if (!entry)
        return nullptr;
    DocumentEngine* engine = nullptr;
    // The comparison uses the table entry's class id, and an entry matching none of the three
    // engines gives null.
    if (IsEqualCLSID(entry->clsid, CLSID_ZeloTifDoc))
        engine = new (std::nothrow) TifEngine();
    else if (IsEqualCLSID(entry->clsid, CLSID_ZeloZelfDoc))
        engine = new (std::nothrow) ZelfEngine();
    else if (IsEqualCLSID(entry->clsid, CLSID_ZeloPDFDoc))
        engine = new (std::nothrow) PdfEngine();
    if (!engine)
        return nullptr;
    engine->SetClassId(entry->clsid);
    WCHAR progId[260] = {};
    // The table's ANSI program id is converted into a fixed 260-character buffer before the engine
    // is given it.
    MultiByteToWideChar(CP_ACP, 0, entry->progId, -1, progId, 260);
    engine->SetProgId(progId);
    return engine;
}

PageViewer* CreateViewer(REFCLSID clsid)
{
    // One viewer class serves every document type.
    if (!FindDocumentType(clsid))
        return nullptr;
    return new (std::nothrow) PageViewer();
}
