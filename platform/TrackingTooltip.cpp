/*
 * Shows one balloon tip per owner at an absolute screen position. Create makes the tooltip window
 * on first use and registers the owner as its only tool, and Show deactivates the tip, sets its
 * text, title and position, then reactivates it. An optional timer hides it again, with the
 * callback finding the object through a window property that the destructor removes.
 */
#include "platform/TrackingTooltip.h"

#include <commctrl.h>

namespace {

const WCHAR kTipProperty[] = u"_ZELO_TRACKTIP_PROP";

TOOLINFOW ToolFor(HWND owner)
{
    TOOLINFOW info = {};
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    // TTF_TRACK with TTF_ABSOLUTE places the tip exactly at the TTM_TRACKPOSITION point, and
    // TTF_IDISHWND makes the owner handle the tool's id.
    info.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
    info.hwnd = owner;
    info.uId = reinterpret_cast<UINT_PTR>(owner);
    return info;
}

} // namespace

TrackingTooltip::~TrackingTooltip()
{
    if (tip_ && IsWindow(tip_)) {
        // The timer and the property go before the window, so no callback reaches a destroyed
        // object.
        KillTimer(tip_, kHideTimer);
        RemovePropW(tip_, kTipProperty);
        DestroyWindow(tip_);
    }
}

bool TrackingTooltip::Create()
{
    // A tip window destroyed elsewhere is not recreated; Create keeps returning false.
    if (tip_)
        return IsWindow(tip_) != FALSE;
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                           WS_POPUP | TTS_NOPREFIX | TTS_BALLOON | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, owner_, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!tip_)
        return false;
    SetPropW(tip_, kTipProperty, this);
    TOOLINFOW info = ToolFor(owner_);
    info.lpszText = const_cast<WCHAR*>(u"");
    SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    // A maximum width lets long texts wrap onto several lines.
    SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, kMaxWidth);
    return true;
}

void TrackingTooltip::Show(bool show, const WCHAR* title, const WCHAR* text, POINT screen, UINT timeout)
{
    // Showing while already shown returns early, so a new text or position needs a Hide first.
    if (show == shown_)
        return;
    if (show && !Create())
        return;
    if (!tip_)
        return;
    TOOLINFOW info = ToolFor(owner_);
    KillTimer(tip_, kHideTimer);
    SendMessageW(tip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&info));
    shown_ = false;
    if (!show)
        return;
    info.lpszText = const_cast<WCHAR*>(text ? text : u"");
    SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    SendMessageW(tip_, TTM_SETTITLEW, TTI_INFO, reinterpret_cast<LPARAM>(title ? title : u""));
    SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x, screen.y));
    SendMessageW(tip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
    shown_ = true;
    if (timeout)
        SetTimer(tip_, kHideTimer, timeout, OnHideTimer);
}

void CALLBACK TrackingTooltip::OnHideTimer(HWND tip, UINT, UINT_PTR id, DWORD)
{
    // The timer is killed first, making it fire only once.
    KillTimer(tip, id);
    auto* self = static_cast<TrackingTooltip*>(GetPropW(tip, kTipProperty));
    if (self)
        self->Hide();
}
