// Interface and class ids of the document object's own interfaces.
#pragma once

#include <windows.h>
#include <oaidl.h>

extern const IID IID_IZeloOleDocument;        // {5C3A7141-2B6D-4E19-A7C3-48F1D26B0E95}
extern const IID DIID_IDZeloOleDocumentEvents; // {5C3A7142-2B6D-4E19-A7C3-48F1D26B0E95}
extern const GUID LIBID_ZeloOleDocumentLib;   // {5C3A7140-2B6D-4e19-A7C3-48F1D26B0E95}

// The document's dual automation interface.  Its members beyond IDispatch
// come with the automation interface.
struct IZeloOleDocument : public IDispatch {
};
