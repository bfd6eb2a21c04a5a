/*
 * Converts passwords and PINs between wide text and the 33-byte ANSI buffers, using the platform
 * code page (or CP_ACP when it gives none), and wipes every temporary copy after use.
 */
#include "dialogs/SealSecrets.h"

#include <cstring>

#include "platform/Platform.h"

namespace {

UINT CodePage()
{
    return PlatformCodePage() ? PlatformCodePage() : CP_ACP;
}

} // namespace

void TextToAnsiSecret(const WCHAR* text, int maximum, char* out)
{
    SecureZeroMemory(out, SealSecretSize);
    if (!text)
        return;
    int length = lstrlenW(text);
    // For example, 40 characters with maximum 40 convert as 32.
    if (maximum > 32)
        maximum = 32;
    if (length > maximum)
        length = maximum < 0 ? 0 : maximum;
    char ansi[200] = {};
    int n = WideCharToMultiByte(CodePage(), 0, text, length, ansi, static_cast<int>(sizeof(ansi)) - 1, nullptr,
                                nullptr);
    if (n < 0)
        n = 0;
    // Converted bytes beyond 32 are dropped, so out[32] stays the zero terminator.
    if (n > 32)
        n = 32;
    memcpy(out, ansi, static_cast<size_t>(n));
    SecureZeroMemory(ansi, sizeof(ansi));
}

std::u16string AnsiToText(const char* text)
{
    if (!text)
        return std::u16string();
    int length = static_cast<int>(strnlen(text, 32));
    WCHAR wide[40] = {};
    int n = MultiByteToWideChar(CodePage(), 0, text, length, wide, 39);
    std::u16string out(wide, n > 0 ? static_cast<size_t>(n) : 0);
    SecureZeroMemory(wide, sizeof(wide));
    return out;
}

void WipeText(std::u16string& text)
{
    if (!text.empty())
        SecureZeroMemory(&text[0], text.size() * sizeof(WCHAR));
    text.clear();
}
