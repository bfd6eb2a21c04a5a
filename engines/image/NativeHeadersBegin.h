// Include before the headers of a native (Linux) library and include
// NativeHeadersEnd.h after them.  Wine's compiler driver defines _WIN32 and
// makes __cdecl the Windows calling convention; headers such as libpng's
// then declare every function with that convention, and calls into the
// native library go wrong.  Hiding the macros gives the native declarations.
// No include guard: the pair may be used several times in one file.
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
