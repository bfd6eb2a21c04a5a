// The interfaces of the type library ZeloOleDocumentLib, as widl declares
// them from resources/ZeloOleDocumentLib.idl (so the C++ vtables are the
// ones the type library describes), and their ids.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oaidl.h>
#include <ocidl.h>

#include "ZeloOleDocumentLib.h"

// Type library version and the dispatch ids scripts reach the members by.
constexpr WORD kTypeLibMajor = 4;
constexpr WORD kTypeLibMinor = 0;
