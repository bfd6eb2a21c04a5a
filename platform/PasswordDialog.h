// The document password dialog (dialog 117) and the forms a typed password
// takes for the readers that check it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// The edit box takes this many UTF-16 characters.
constexpr int kPasswordChars = 32;
// The password buffer holds the typed text as UTF-8: every one of the 32
// characters, at most three bytes each (a surrogate pair, two characters,
// takes four), and the terminator.
constexpr size_t kPasswordBufferBytes = kPasswordChars * 3 + 1;
using PasswordBuffer = char[kPasswordBufferBytes];

// Shows the dialog modally; on OK fills the buffer (cleared first) with the
// UTF-8 of everything typed and returns true.
bool ShowPasswordDialog(HINSTANCE module, HWND parent, PasswordBuffer& buffer);

// The UTF-8 of a typed password in the platform's code page, every
// character whole (a double-byte character is never cut).  False, with
// `out` empty, when a character has no place in the code page: a reader
// that checks code-page bytes cannot be given the password then, and a
// "?" in its place would be a different password.
bool PasswordToCodePage(const char* utf8, std::string& out);
// The same for a given code page.
bool PasswordToCodePage(const char* utf8, UINT codePage, std::string& out);
