// Passwords and PINs between the dialogs' edits and the ANSI buffers of the
// seal records: at most 32 characters in the layer's code page, and the
// copies wiped once used.
#pragma once

#include <windows.h>

#include <string>

// The buffers the dialogs write into: 32 characters and the terminator.
constexpr size_t SealSecretSize = 33;
// The caption of the seal dialogs' messages (string 33 of the library).
constexpr UINT kPackageCaptionNumber = 33;

// At most `maximum` (and never more than 32) characters of `text` as ANSI
// into `out` (SealSecretSize bytes, NUL-terminated).
void TextToAnsiSecret(const WCHAR* text, int maximum, char* out);
// An ANSI buffer (at most 32 bytes) as text.
std::u16string AnsiToText(const char* text);
// Overwrites and empties a text that held a secret.
void WipeText(std::u16string& text);
