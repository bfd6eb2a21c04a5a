// Process-wide state of the platform layer: the platform flags, the text code
// page, the UI language, the caller's module, the shared resource library
// "zelocmnres.dll" with its multi-language strings, and the locale table.
#pragma once

#include <windows.h>

#include <string>

#include "platform/PlatformText.h"

class LocaleTable;
class ResourceStrings;

// Every document object initialises the layer once and releases it once.
// InitPlatform loads the resource library (beside `module`, else by plain
// name, as a data file), builds the locale table and the string manager on
// first use and selects `language` in it; the layer then takes the selected
// language and its default ANSI code page.
void InitPlatform(HINSTANCE module, UINT codePage, int flag, LANGID language);
void ReleasePlatform();

// Current state, valid between InitPlatform and the last ReleasePlatform.
UINT PlatformCodePage();
LANGID PlatformLanguage();
HINSTANCE PlatformModule();
HMODULE PlatformResourceLibrary();
LONG PlatformUsageCount();
int PlatformFlag();
// True on the NT family: every text call then takes UTF-16 directly.
bool PlatformWideApi();
// True on NT with a major version above 4 and a minor version above 0.
bool PlatformNewStyle();

const LocaleTable& PlatformLocales();
// The string manager of the resource library, null outside an initialisation.
ResourceStrings* PlatformStrings();

// A string of the resource library, or "<NO_TEXT>" when it is missing.
PlatformString CommonString(UINT number);
// A filter string of the resource library with "|" turned into NUL (the
// catch-all filter when missing), and its length in characters.
PlatformString CommonFilterString(UINT number, int* length);

// The UI font of dialogs: string 21 of the resource library, "MS Sans Serif"
// when there is none; and the character set of the layer code page.
std::u16string PlatformUiFontName();
BYTE PlatformCharset();

// The full path of a module ("" on failure).
std::u16string ModuleFilePath(HMODULE module);
