/*
 * Counts GDI+ users: the first acquire starts it and the last release shuts it down.
 */
#include "docobject/GdiplusUsage.h"

#include <windows.h>
#include <gdiplus.h>

namespace {

int g_usage = 0;
ULONG_PTR g_token = 0;

} // namespace

void AcquireGdiplus()
{
    if (g_usage++ == 0) {
        Gdiplus::GdiplusStartupInput input;
        if (Gdiplus::GdiplusStartup(&g_token, &input, nullptr) != Gdiplus::Ok)
            g_token = 0;
    }
}

void ReleaseGdiplus()
{
    if (g_usage <= 0)
        return;
    // A failed startup left the token at zero, so no shutdown is attempted. Releases beyond the
    // number of acquires are ignored.
    if (--g_usage == 0 && g_token) {
        Gdiplus::GdiplusShutdown(g_token);
        g_token = 0;
    }
}

int GdiplusUsageCount()
{
    return g_usage;
}
