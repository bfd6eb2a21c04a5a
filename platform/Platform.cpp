/*
 * Holds the platform layer's state in one PlatformState value, governed by a usage count. Each
 * InitPlatform reads the OS version and loads one reference of the resource library. When they are
 * absent, it builds the locale table and the string manager; then it selects the requested
 * language and derives the code page from it. Each ReleasePlatform frees one library reference,
 * and the release that reaches zero clears the table and deletes the manager. The getters and
 * string helpers read this state and fall back to fixed text when there is no manager.
 */
#include "platform/Platform.h"

#include <new>

#include "platform/ActivationContext.h"
#include "platform/LocaleTable.h"
#include "platform/ResourceStrings.h"
#include "resources/zelocmnres/CommonResourceIds.h"

namespace {

const WCHAR kResourceLibraryName[] = u"zelocmnres.dll";

struct PlatformState {
    bool wideApi = true;
    bool newStyle = false;
    int flag = 0;
    UINT codePage = CP_ACP;
    LANGID language = 0;
    HINSTANCE module = nullptr;
    HMODULE resourceLibrary = nullptr;
    LONG usage = 0;
    LocaleTable locales;
    ResourceStrings* strings = nullptr;
};

PlatformState g_platform;

void ReadPlatformVersion()
{
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExW(&version))
        return;
    bool nt = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    g_platform.wideApi = nt;
    g_platform.newStyle = nt && version.dwMajorVersion > 4 && version.dwMinorVersion > 0;
}

HMODULE LoadResourceLibrary(HINSTANCE module)
{
    // Loaded as a data file: none of its code runs.  First beside the
    // caller's module, then by plain name through the loader's search path.
    ModuleActivationScope scope(module);
    std::u16string path = ModuleFilePath(module);
    // Everything up to the last separator is kept: "C:\dir\x.dll" becomes "C:\dir\" plus the
    // library name. A path without a separator, including the empty one ModuleFilePath returns on
    // failure, goes straight to the plain-name load.
    size_t slash = path.find_last_of(u"\\/");
    if (slash != std::u16string::npos) {
        path.resize(slash + 1);
        path += kResourceLibraryName;
        HMODULE lib = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (lib)
            return lib;
    }
    return LoadLibraryExW(kResourceLibraryName, nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

} // namespace

void InitPlatform(HINSTANCE module, UINT codePage, int flag, LANGID language)
{
    ReadPlatformVersion();
    g_platform.flag = flag;
    // An invalid requested code page falls back to the ANSI one. The selected language's code page
    // may still replace it below.
    g_platform.codePage = IsValidCodePage(codePage) ? codePage : GetACP();
    g_platform.language = language;
    g_platform.module = module;

    // Every initialisation holds one reference of the resource library.
    HMODULE lib = LoadResourceLibrary(module);
    if (lib)
        g_platform.resourceLibrary = lib;

    if (g_platform.locales.Empty())
        g_platform.locales.Build();
    if (!g_platform.strings)
        g_platform.strings = new (std::nothrow) ResourceStrings(g_platform.locales);
    // The strings are read once; a library that was missing before is tried
    // again by the next initialisation.
    if (g_platform.strings && g_platform.strings->SectionCount() == 0 && g_platform.resourceLibrary)
        g_platform.strings->LoadStrings(g_platform.resourceLibrary, IDS_CMN_MUISTRS);
    // When the requested language has no section, SelectLanguage keeps the previous selection. The
    // layer then takes that earlier language and its code page instead of the requested one; with
    // no selection at all, the requested language stays.
    if (g_platform.strings) {
        g_platform.strings->SelectLanguage(language);
        LANGID selected = g_platform.strings->CurrentLanguage();
        if (selected) {
            g_platform.language = selected;
            const LocaleEntry* locale = g_platform.locales.FindByLanguage(selected);
            if (locale && IsValidCodePage(locale->ansiCodePage))
                g_platform.codePage = locale->ansiCodePage;
        }
    }
    InterlockedIncrement(&g_platform.usage);
}

void ReleasePlatform()
{
    // A release without a matching initialisation does nothing.
    if (g_platform.usage <= 0)
        return;
    if (g_platform.resourceLibrary)
        FreeLibrary(g_platform.resourceLibrary);
    // Only the release that brings the count to zero discards the shared state. Earlier releases
    // only drop their library reference.
    if (InterlockedDecrement(&g_platform.usage) == 0) {
        g_platform.resourceLibrary = nullptr;
        g_platform.locales.Clear();
        delete g_platform.strings;
        g_platform.strings = nullptr;
    }
}

UINT PlatformCodePage() { return g_platform.codePage; }
LANGID PlatformLanguage() { return g_platform.language; }
HINSTANCE PlatformModule() { return g_platform.module; }
HMODULE PlatformResourceLibrary() { return g_platform.resourceLibrary; }
LONG PlatformUsageCount() { return g_platform.usage; }
int PlatformFlag() { return g_platform.flag; }
bool PlatformWideApi() { return g_platform.wideApi; }
bool PlatformNewStyle() { return g_platform.newStyle; }
const LocaleTable& PlatformLocales() { return g_platform.locales; }
ResourceStrings* PlatformStrings() { return g_platform.strings; }

PlatformString CommonString(UINT number)
{
    if (g_platform.strings)
        return g_platform.strings->GetStringOrPlaceholder(number);
    return DuplicateText(u"<NO_TEXT>");
}

PlatformString CommonFilterString(UINT number, int* length)
{
    if (g_platform.strings)
        return g_platform.strings->GetFilterString(number, length);
    // No manager: the same catch-all filter a missing string gets.
    LocaleTable none;
    ResourceStrings empty(none);
    return empty.GetFilterString(number, length);
}

std::u16string PlatformUiFontName()
{
    if (g_platform.strings) {
        PlatformString face = g_platform.strings->GetString(CMNSTR_UI_FONT);
        // The face name must fit LOGFONT's face-name field with its terminator, hence fewer than
        // LF_FACESIZE characters.
        if (face && face.length() > 0 && face.length() < LF_FACESIZE)
            return face.str();
    }
    return u"MS Sans Serif";
}

BYTE PlatformCharset()
{
    CHARSETINFO info = {};
    // With TCI_SRCCODEPAGE, the code page itself goes in place of the pointer argument, hence the
    // casts.
    if (TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(g_platform.codePage)), &info,
                             TCI_SRCCODEPAGE))
        return static_cast<BYTE>(info.ciCharset);
    return DEFAULT_CHARSET;
}

std::u16string ModuleFilePath(HMODULE module)
{
    WCHAR path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    // A count equal to MAX_PATH means the path was cut, so it is treated as a failure, like zero.
    if (n == 0 || n >= MAX_PATH)
        return std::u16string();
    return std::u16string(path, n);
}
