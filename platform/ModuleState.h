// Process-wide state of the library module: its instance handle, the lock
// count behind DllCanUnloadNow, the text code page, the small document icon
// and the toolbar style flag.  Filled at process attach.
#pragma once

#include <windows.h>

void ModuleProcessAttach(HINSTANCE module);
void ModuleProcessDetach();

HINSTANCE ModuleHandle();
UINT TextCodePage();
HICON SmallDocumentIcon();
int ToolbarStyleFlag();

// Interlocked; counts class factories handed out, live document objects and
// server locks.
LONG LockModule();
LONG UnlockModule();
LONG ModuleLockCount();
