// Include this header first in every test file: it brings GoogleTest in
// with Wine's Windows macros hidden (Debian's GoogleTest is a Linux build),
// then the Windows headers the tests use.
#pragma once

#pragma push_macro("_WIN32")
#pragma push_macro("_WIN64")
#pragma push_macro("WIN32")
#pragma push_macro("WIN64")
#pragma push_macro("__WIN32__")
#pragma push_macro("__WIN64__")
#pragma push_macro("__stdcall")
#pragma push_macro("__cdecl")
#undef _WIN32
#undef _WIN64
#undef WIN32
#undef WIN64
#undef __WIN32__
#undef __WIN64__
#undef __stdcall
#undef __cdecl
#include <gtest/gtest.h>
#pragma pop_macro("__cdecl")
#pragma pop_macro("__stdcall")
#pragma pop_macro("__WIN64__")
#pragma pop_macro("__WIN32__")
#pragma pop_macro("WIN64")
#pragma pop_macro("WIN32")
#pragma pop_macro("_WIN64")
#pragma pop_macro("_WIN32")

#include <windows.h>
#include <ole2.h>

#include <string>

#include "support/TestSupport.h"
