#include "platform/Platform.h"

namespace {

struct PlatformState {
    UINT codePage = CP_ACP;
    LANGID language = 0;
    int flag = 0;
    HINSTANCE module = nullptr;
    HMODULE resourceLibrary = nullptr;
    LONG usage = 0;
};

PlatformState g_platform;

HMODULE LoadResourceLibrary(HINSTANCE module)
{
    // The shared resource library lies beside our own module; fall back to
    // the loader's search path.
    WCHAR path[MAX_PATH] = {};
    if (module && GetModuleFileNameW(module, path, MAX_PATH)) {
        WCHAR* slash = nullptr;
        for (WCHAR* p = path; *p; ++p)
            if (*p == u'\\')
                slash = p;
        if (slash && (slash - path) + 16 < MAX_PATH) {
            lstrcpyW(slash + 1, u"zelocmnres.dll");
            HMODULE lib = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
            if (lib)
                return lib;
        }
    }
    return LoadLibraryExW(u"zelocmnres.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

} // namespace

void InitPlatform(HINSTANCE module, UINT codePage, int flag, LANGID language)
{
    g_platform.flag = flag;
    g_platform.codePage = IsValidCodePage(codePage) ? codePage : GetACP();
    g_platform.language = language;
    g_platform.module = module;
    // Every initialisation holds one reference of the resource library.
    HMODULE lib = LoadResourceLibrary(module);
    if (lib)
        g_platform.resourceLibrary = lib;
    InterlockedIncrement(&g_platform.usage);
}

void ReleasePlatform()
{
    if (g_platform.usage <= 0)
        return;
    if (g_platform.resourceLibrary)
        FreeLibrary(g_platform.resourceLibrary);
    if (InterlockedDecrement(&g_platform.usage) == 0)
        g_platform.resourceLibrary = nullptr;
}

UINT PlatformCodePage() { return g_platform.codePage; }
LANGID PlatformLanguage() { return g_platform.language; }
HINSTANCE PlatformModule() { return g_platform.module; }
HMODULE PlatformResourceLibrary() { return g_platform.resourceLibrary; }
LONG PlatformUsageCount() { return g_platform.usage; }
