// Process-wide state of the platform layer: the text code page, the UI
// language, the caller's module and the shared resource library.
#pragma once

#include <windows.h>

void InitPlatform(HINSTANCE module, UINT codePage, int flag, LANGID language);
void ReleasePlatform();

// Current state, valid between InitPlatform and the last ReleasePlatform.
UINT PlatformCodePage();
LANGID PlatformLanguage();
HINSTANCE PlatformModule();
HMODULE PlatformResourceLibrary();
LONG PlatformUsageCount();
