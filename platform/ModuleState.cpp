/*
 * Keeps the module's process-wide values in file-scope globals. ModuleProcessAttach sets them
 * once, and plain getters read them. ModuleProcessDetach destroys the icon. Only interlocked
 * increments and decrements change the lock count.
 */
#include "platform/ModuleState.h"

#include "resources/resource.h"

namespace {

HINSTANCE g_module = nullptr;
LONG g_lockCount = 0;
UINT g_textCodePage = CP_ACP;
HICON g_smallIcon = nullptr;
int g_toolbarStyle = 0;

} // namespace

void ModuleProcessAttach(HINSTANCE module)
{
    g_module = module;
    g_smallIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(IDI_ZELODOC), IMAGE_ICON, 16, 16, 0));

    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    // The flag is 1 only on NT with a major version above 4 and a minor version above 0, each
    // tested on its own. Version 5.1 gives 1, while 5.0 and 6.0 give 0.
    if (GetVersionExW(&version))
        g_toolbarStyle = version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion > 4 &&
                                 version.dwMinorVersion > 0
                             ? 1
                             : 0;

    // Code page 936 is used when it is installed; otherwise the ANSI code page. CP_ACP stays when
    // even that fails validation.
    if (IsValidCodePage(936))
        g_textCodePage = 936;
    else if (IsValidCodePage(GetACP()))
        g_textCodePage = GetACP();
}

void ModuleProcessDetach()
{
    if (g_smallIcon)
        DestroyIcon(g_smallIcon);
    g_smallIcon = nullptr;
}

HINSTANCE ModuleHandle() { return g_module; }
UINT TextCodePage() { return g_textCodePage; }
HICON SmallDocumentIcon() { return g_smallIcon; }
int ToolbarStyleFlag() { return g_toolbarStyle; }
LONG LockModule() { return InterlockedIncrement(&g_lockCount); }
LONG UnlockModule() { return InterlockedDecrement(&g_lockCount); }
LONG ModuleLockCount() { return g_lockCount; }
