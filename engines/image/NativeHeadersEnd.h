// Restores the macros that NativeHeadersBegin.h hid.
#pragma pop_macro("__cdecl")
#pragma pop_macro("__stdcall")
#pragma pop_macro("__WIN64__")
#pragma pop_macro("__WIN32__")
#pragma pop_macro("WIN64")
#pragma pop_macro("WIN32")
#pragma pop_macro("_WIN64")
#pragma pop_macro("_WIN32")
