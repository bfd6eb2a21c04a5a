// The document password dialog (dialog 117).
#pragma once

#include <windows.h>

// Shows the dialog modally; on OK copies the typed text as ANSI into the
// buffer (cleared first, at most 31 characters) and returns true.
bool ShowPasswordDialog(HINSTANCE module, HWND parent, char (&buffer)[32]);
