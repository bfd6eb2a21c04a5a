/*
 * Repaints standard dialogs and controls in one of two colour themes by subclassing them.
 * AttachDialog, AttachControl and SkinDialog create one CustomDraw per window and store it,
 * together with the previous window procedure, as window properties. CustomDrawProc then routes
 * each message to DialogMessage or ControlMessage by kind and frees the object on WM_NCDESTROY.
 * Dialogs lose their system caption and frame and get a painted band with icon, caption and close
 * button, a footer line and a double border. Controls have their faces drawn after, or instead of,
 * their own painting, with hot, pressed and focus states kept per object.
 */
#include "platform/CustomDraw.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "platform/Platform.h"

namespace {

// Names of the window properties under which Subclass stores the CustomDraw object and the
// previous window procedure; Attached and CustomDrawOf look them up.
const WCHAR kProcProperty[] = u"ZeloCusDraw_Original_Proc";
const WCHAR kObjectProperty[] = u"ZeloCusDraw_Obj";
const UINT kCloseIconId = 21249;
const UINT kFooterString = 30;

// Colour sets chosen by ThemeColours; index 0 serves any theme value other than 1.
const CustomDraw::Theme kThemes[2] = {
    // 0: blue
    {RGB(79, 129, 189), RGB(31, 78, 140), RGB(55, 104, 165), RGB(24, 62, 112), RGB(255, 255, 255),
     RGB(224, 67, 67), RGB(160, 30, 30), RGB(252, 252, 252), RGB(218, 226, 238), RGB(236, 241, 248),
     RGB(255, 248, 225), RGB(255, 214, 130), RGB(255, 234, 180), RGB(196, 214, 238), RGB(150, 180, 220),
     RGB(112, 134, 166), RGB(230, 150, 30), RGB(31, 78, 140), RGB(160, 160, 160)},
    // 1: graphite
    {RGB(110, 118, 128), RGB(52, 58, 66), RGB(80, 88, 98), RGB(40, 44, 50), RGB(250, 250, 250),
     RGB(214, 60, 60), RGB(150, 26, 26), RGB(250, 250, 250), RGB(214, 216, 220), RGB(232, 234, 236),
     RGB(240, 248, 255), RGB(180, 210, 240), RGB(210, 228, 248), RGB(190, 196, 204), RGB(150, 160, 172),
     RGB(120, 126, 134), RGB(60, 120, 200), RGB(52, 58, 66), RGB(160, 160, 160)},
};

WNDPROC OriginalProc(HWND window)
{
    // Null when the window was never subclassed here, which CustomDrawProc handles by falling back
    // to DefWindowProcW.
    return reinterpret_cast<WNDPROC>(GetPropW(window, kProcProperty));
}

bool ClassNameIs(const WCHAR* name, const WCHAR* expected)
{
    // Names compare case-insensitively under the invariant locale, so "BUTTON" and "Button" both
    // match.
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, name, -1, expected, -1) == CSTR_EQUAL;
}

TRIVERTEX Vertex(int x, int y, COLORREF c)
{
    TRIVERTEX v;
    v.x = x;
    v.y = y;
    // Each 8-bit channel moves into the high byte of the 16-bit TRIVERTEX channel: 255 becomes
    // 0xFF00.
    v.Red = static_cast<COLOR16>(GetRValue(c) << 8);
    v.Green = static_cast<COLOR16>(GetGValue(c) << 8);
    v.Blue = static_cast<COLOR16>(GetBValue(c) << 8);
    v.Alpha = 0;
    return v;
}

void FillSolid(HDC dc, const RECT& rect, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void Frame(HDC dc, const RECT& rect, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    FrameRect(dc, &rect, brush);
    DeleteObject(brush);
}

std::u16string TextOf(HWND window)
{
    int length = GetWindowTextLengthW(window);
    // One extra character is for the terminator GetWindowTextW writes. The string is then cut to
    // the characters actually copied, so an empty or failing window gives an empty string.
    std::u16string text(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
    int got = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(std::max(got, 0)));
    return text;
}

// Text flags that show the mnemonic underline only when the window asks.
UINT PrefixFlags(HWND window)
{
    LRESULT state = SendMessageW(window, WM_QUERYUISTATE, 0, 0);
    return (state & UISF_HIDEACCEL) ? DT_HIDEPREFIX : 0;
}

} // namespace

LRESULT CALLBACK CustomDrawProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

CustomDrawKind CustomDrawKindOf(const WCHAR* className, DWORD style)
{
    if (!className)
        return CustomDrawKind::None;
    // "#32770" is the system dialog class, so only windows of that class become Dialog.
    if (ClassNameIs(className, u"#32770"))
        return CustomDrawKind::Dialog;
    if (ClassNameIs(className, u"Static"))
        return CustomDrawKind::Static;
    if (ClassNameIs(className, u"Edit"))
        return CustomDrawKind::Edit;
    if (ClassNameIs(className, WC_TABCONTROLW))
        return CustomDrawKind::TabControl;
    if (!ClassNameIs(className, u"Button"))
        return CustomDrawKind::None;
    // The low four style bits hold the button type; owner-drawn and other types get None and keep
    // their own look.
    switch (style & 0xF) {
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        return CustomDrawKind::RadioBox;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
        return CustomDrawKind::CheckBox;
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON:
        return CustomDrawKind::PushButton;
    case BS_GROUPBOX:
        return CustomDrawKind::GroupBox;
    default:
        return CustomDrawKind::None;
    }
}

CustomDrawKind CustomDrawKindOf(HWND window)
{
    WCHAR name[64] = {};
    // A class name longer than the buffer comes back cut, matches nothing and gives None.
    if (!window || !GetClassNameW(window, name, 64))
        return CustomDrawKind::None;
    return CustomDrawKindOf(name, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)));
}

void FillGradient(HDC dc, const RECT& rect, int mode, COLORREF from, COLORREF to, COLORREF middle)
{
    // Empty or inverted rectangles draw nothing.
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    // Modes 1 and 2 run left to right, modes 3 and 4 top to bottom, and mode 5 is a three-stop
    // vertical blend; any other mode fills solid with `from`.
    if (mode < 1 || mode > 5) {
        FillSolid(dc, rect, from);
        return;
    }
    if (mode == 5) {
        // Mode 5 blends from `from` to `middle` over the top third and from `middle` to `to` below
        // it: for top 0 and bottom 90 the split falls at y 30.
        int third = rect.top + (rect.bottom - rect.top) / 3;
        TRIVERTEX v[4] = {Vertex(rect.left, rect.top, from), Vertex(rect.right, third, middle),
                          Vertex(rect.left, third, middle), Vertex(rect.right, rect.bottom, to)};
        GRADIENT_RECT r[2] = {{0, 1}, {2, 3}};
        GradientFill(dc, v, 4, r, 2, GRADIENT_FILL_RECT_V);
        return;
    }
    // Even modes run the other way: swap the stops.
    COLORREF first = (mode % 2) ? from : to;
    COLORREF last = (mode % 2) ? to : from;
    TRIVERTEX v[2] = {Vertex(rect.left, rect.top, first), Vertex(rect.right, rect.bottom, last)};
    GRADIENT_RECT r = {0, 1};
    GradientFill(dc, v, 2, &r, 1, mode <= 2 ? GRADIENT_FILL_RECT_H : GRADIENT_FILL_RECT_V);
}

const CustomDraw::Theme& CustomDraw::ThemeColours(int theme)
{
    // Any value other than 1 picks the first theme, so an out-of-range value cannot index past the
    // table.
    return kThemes[theme == 1 ? 1 : 0];
}

CustomDraw::CustomDraw(HWND window, CustomDrawKind kind) : window_(window), kind_(kind)
{
    if (kind_ == CustomDrawKind::Dialog) {
        // The small class icon comes first and the large one is the fallback; both belong to the
        // window class and are not destroyed here.
        classIcon_ = reinterpret_cast<HICON>(GetClassLongPtrW(window_, GCLP_HICONSM));
        if (!classIcon_)
            classIcon_ = reinterpret_cast<HICON>(GetClassLongPtrW(window_, GCLP_HICON));
        // The close icon is loaded at 16 by 16 and owned by this object; without it PaintClose
        // draws a text X.
        if (HMODULE library = PlatformResourceLibrary())
            closeIcon_ = static_cast<HICON>(
                LoadImageW(library, MAKEINTRESOURCEW(kCloseIconId), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
        footer_ = CommonString(kFooterString).str();
    }
    // Runs for every kind so that font_ holds the control's font; only dialogs also get a bold
    // copy.
    UpdateFonts();
}

CustomDraw::~CustomDraw()
{
    if (boldFont_)
        DeleteObject(boldFont_);
    if (closeIcon_)
        DestroyIcon(closeIcon_);
}

void CustomDraw::UpdateFonts()
{
    // WM_GETFONT can return null for the system font; ControlFont then supplies DEFAULT_GUI_FONT.
    font_ = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0));
    if (kind_ != CustomDrawKind::Dialog)
        return;
    if (boldFont_)
        DeleteObject(boldFont_);
    boldFont_ = nullptr;
    LOGFONTW font = {};
    // The bold font copies the window font's description, or the default GUI font's, with only the
    // weight changed. The previous bold font is deleted first, so each WM_SETFONT replaces it.
    if (!GetObjectW(font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font))
        return;
    font.lfWeight = FW_BOLD;
    boldFont_ = CreateFontIndirectW(&font);
}

HFONT CustomDraw::ControlFont() const
{
    return font_ ? font_ : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void CustomDraw::SetTheme(int theme)
{
    theme_ = theme == 1 ? 1 : 0;
    // The whole window repaints, background included, so every colour changes at once.
    InvalidateRect(window_, nullptr, TRUE);
}

RECT CustomDraw::CloseRect() const
{
    RECT client = {};
    GetClientRect(window_, &client);
    // The button is centred vertically in the band and set against the right border.
    int top = (kBandHeight - kCloseHeight) / 2;
    return {client.right - kBorderWidth - kCloseWidth, top, client.right - kBorderWidth, top + kCloseHeight};
}

RECT CustomDraw::ContentRect() const
{
    RECT client = {};
    GetClientRect(window_, &client);
    if (kind_ != CustomDrawKind::Dialog)
        return client;
    // The bottom is kept at or below the band's bottom, so a dialog shorter than band plus footer
    // gives an empty rectangle rather than an inverted one.
    return {client.left + kBorderWidth, client.top + kBandHeight, client.right - kBorderWidth,
            std::max<LONG>(client.top + kBandHeight, client.bottom - kFooterHeight)};
}

// --- the dialog frame -----------------------------------------------------

void CustomDraw::PaintFrame(HDC dc)
{
    const Theme& t = ThemeColours(theme_);
    RECT client = {};
    GetClientRect(window_, &client);

    RECT band = {0, 0, client.right, kBandHeight};
    FillGradient(dc, band, 3, t.bandFrom, t.bandTo);
    RECT underline = {0, kBandHeight - 1, client.right, kBandHeight};
    FillSolid(dc, underline, t.border);

    // The caption starts 8 px in, or after the 16-px class icon with 4 px on each side of it.
    int x = 8;
    if (classIcon_) {
        DrawIconEx(dc, 4, 4, classIcon_, 16, 16, 0, nullptr, DI_NORMAL);
        x = 4 + 16 + 4;
    }
    RECT close = CloseRect();
    // The caption stops 4 px before the close button; DT_END_ELLIPSIS shortens a long title
    // instead of letting it run under the button.
    RECT caption = {x, 0, close.left - 4, kBandHeight};
    std::u16string text = TextOf(window_);
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldColour = SetTextColor(dc, t.captionText);
    HGDIOBJ oldFont = SelectObject(dc, boldFont_ ? boldFont_ : ControlFont());
    DrawTextW(dc, text.c_str(), -1, &caption, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);

    SelectObject(dc, ControlFont());
    SetTextColor(dc, kFooterColour);
    RECT footer = {10, client.bottom - kFooterHeight, client.right - 10, client.bottom - 10};
    DrawTextW(dc, footer_.c_str(), -1, &footer, DT_SINGLELINE | DT_BOTTOM | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
    // The DC's font, text colour and background mode are put back as they were found.
    SelectObject(dc, oldFont);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);

    PaintClose(dc);

    // The two 1-px frames are drawn last so they lie over the edges of the band and footer, making
    // a double line where the system frame was removed.
    RECT outer = client;
    Frame(dc, outer, t.border);
    InflateRect(&outer, -1, -1);
    Frame(dc, outer, t.border);
}

void CustomDraw::PaintClose(HDC dc)
{
    const Theme& t = ThemeColours(theme_);
    RECT close = CloseRect();
    // Pressed with the cursor over it shows the pressed colour; pressed but dragged off, or only
    // hovered, shows the hot colour.
    if (closePressed_ && closeHot_)
        FillSolid(dc, close, t.closePressed);
    else if (closeHot_ || closePressed_)
        FillSolid(dc, close, t.closeHot);
    else
        FillGradient(dc, close, 3, t.bandFrom, t.bandTo); // the band under it, as painted
    if (closeIcon_) {
        int x = close.left + (kCloseWidth - 16) / 2, y = close.top + (kCloseHeight - 16) / 2;
        // While pressed over, the icon shifts one pixel down and right so it looks pushed in.
        if (closePressed_ && closeHot_)
            ++x, ++y;
        DrawIconEx(dc, x, y, closeIcon_, 16, 16, 0, nullptr, DI_NORMAL);
    } else {
        int oldMode = SetBkMode(dc, TRANSPARENT);
        COLORREF oldColour = SetTextColor(dc, t.captionText);
        HGDIOBJ oldFont = SelectObject(dc, boldFont_ ? boldFont_ : ControlFont());
        DrawTextW(dc, u"X", 1, &close, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
        SelectObject(dc, oldFont);
        SetTextColor(dc, oldColour);
        SetBkMode(dc, oldMode);
    }
}

void CustomDraw::RedrawClose()
{
    // Paints the button at once through a window DC, outside WM_PAINT, so hover and press feedback
    // needs no repaint of the whole frame.
    if (HDC dc = GetDC(window_)) {
        PaintClose(dc);
        ReleaseDC(window_, dc);
    }
}

LRESULT CustomDraw::DialogMessage(WNDPROC old, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        // The dialog's own procedure paints and validates first; the frame is then drawn over that
        // result through a fresh DC.
        LRESULT result = CallWindowProcW(old, window_, message, wParam, lParam);
        if (HDC dc = GetDC(window_)) {
            PaintFrame(dc);
            ReleaseDC(window_, dc);
        }
        return result;
    }
    case WM_SETTEXT:
    case WM_SETFONT: {
        LRESULT result = CallWindowProcW(old, window_, message, wParam, lParam);
        if (message == WM_SETFONT)
            UpdateFonts();
        // Only the band shows the caption text and the bold font, so only the band is invalidated.
        // GetClientRect overwrites the whole rectangle, which is why bottom is set again
        // afterwards.
        RECT band = {0, 0, 0, kBandHeight};
        GetClientRect(window_, &band);
        band.bottom = kBandHeight;
        InvalidateRect(window_, &band, FALSE);
        return result;
    }
    case WM_NCHITTEST:
        // With the sizing frame stripped, a 4-px strip along each client edge stands in for it,
        // but only if the dialog was resizable and is not maximized. Corners are tested before
        // sides, so a corner point resizes both ways.
        if (hadSizingFrame_ && !IsZoomed(window_)) {
            POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(window_, &p);
            RECT client = {};
            GetClientRect(window_, &client);
            const int edge = 4;
            // For a client 300 px wide, x 297 counts as the right edge because 297 >= 296.
            bool left = p.x < edge, right = p.x >= client.right - edge;
            bool top = p.y < edge, bottom = p.y >= client.bottom - edge;
            if (top && left)
                return HTTOPLEFT;
            if (top && right)
                return HTTOPRIGHT;
            if (bottom && left)
                return HTBOTTOMLEFT;
            if (bottom && right)
                return HTBOTTOMRIGHT;
            if (left)
                return HTLEFT;
            if (right)
                return HTRIGHT;
            if (top)
                return HTTOP;
            if (bottom)
                return HTBOTTOM;
        }
        // Every other point goes to the dialog's procedure for its usual hit result.
        break;
    case WM_SETCURSOR:
        // Only client-area hits over the close button get the hand cursor; everything else keeps
        // the normal cursor handling.
        if (LOWORD(lParam) == HTCLIENT) {
            POINT p = {};
            GetCursorPos(&p);
            ScreenToClient(window_, &p);
            RECT close = CloseRect();
            if (PtInRect(&close, p)) {
                SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)) /* IDC_HAND */);
                return TRUE;
            }
        }
        break;
    case WM_MOUSEMOVE: {
        POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT close = CloseRect();
        bool over = PtInRect(&close, p) != FALSE;
        // Redraws only when the hover state changes, not on every move.
        if (over != closeHot_) {
            closeHot_ = over;
            if (over)
                SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)) /* IDC_HAND */);
            RedrawClose();
        }
        // TrackMouseEvent asks for one WM_MOUSELEAVE; tracking_ keeps it from being asked again
        // before that message arrives.
        if (over && !tracking_) {
            TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, window_, 0};
            tracking_ = _TrackMouseEvent(&track) != FALSE;
        }
        break;
    }
    case WM_MOUSELEAVE:
        tracking_ = false;
        // While the button is pressed the capture is held, so leaving keeps it lit until release.
        if (closeHot_ && !closePressed_) {
            closeHot_ = false;
            RedrawClose();
        }
        break;
    case WM_LBUTTONDOWN: {
        POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT close = CloseRect();
        if (PtInRect(&close, p)) {
            // Capture makes the button-up arrive here even when the mouse is released outside the
            // dialog.
            SetCapture(window_);
            closePressed_ = true;
            closeHot_ = true;
            RedrawClose();
            return 0;
        }
        // Band clicks outside the close button never reach the dialog's procedure as client
        // clicks.
        if (p.y >= 0 && p.y < kBandHeight) {
            // Dragged like a caption: the window manager's move loop takes over.
            POINT screen = p;
            ClientToScreen(window_, &screen);
            PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
            return 0;
        }
        break;
    }
    case WM_LBUTTONUP:
        if (closePressed_) {
            POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            RECT close = CloseRect();
            bool over = PtInRect(&close, p) != FALSE;
            ReleaseCapture(); // resets the button through WM_CAPTURECHANGED
            closePressed_ = false;
            closeHot_ = over;
            RedrawClose();
            // The dialog closes only when the button is released still over the close button;
            // releasing anywhere else cancels.
            if (over)
                SendMessageW(window_, WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    case WM_CAPTURECHANGED:
        // Losing capture any other way, such as to another window, cancels the press.
        if (closePressed_) {
            closePressed_ = false;
            closeHot_ = false;
            RedrawClose();
        }
        break;
    default:
        break;
    }
    // Every message not returned above still reaches the dialog's own procedure.
    return CallWindowProcW(old, window_, message, wParam, lParam);
}

// --- controls --------------------------------------------------------------

HBRUSH CustomDraw::ParentBrush(HDC dc, UINT message)
{
    // Asks the parent for its WM_CTLCOLOR brush as the stock control would, so the parent's
    // colours apply. The parent may also set the DC's text colour here, and the painting that
    // follows keeps it.
    HWND parent = GetParent(window_);
    HBRUSH brush = nullptr;
    if (parent)
        brush = reinterpret_cast<HBRUSH>(
            SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window_)));
    // A parent that returns no brush gets the system button-face colours.
    if (!brush) {
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        brush = GetSysColorBrush(COLOR_BTNFACE);
    }
    return brush;
}

void CustomDraw::PaintStatic(HDC dc, const RECT& client)
{
    DWORD style = static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE));
    HBRUSH brush = ParentBrush(dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &client, brush);
    // Flags start from the window's mnemonic-underline state; the static's alignment style then
    // adds the layout.
    UINT flags = DT_NOCLIP | PrefixFlags(window_);
    switch (style & SS_TYPEMASK) {
    case SS_CENTER:
        flags |= DT_CENTER | DT_WORDBREAK;
        break;
    case SS_RIGHT:
        flags |= DT_RIGHT | DT_WORDBREAK;
        break;
    case SS_SIMPLE:
    case SS_LEFTNOWORDWRAP:
        flags |= DT_LEFT | DT_SINGLELINE;
        break;
    default:
        flags |= DT_LEFT | DT_WORDBREAK;
        break;
    }
    // A static with a centred image draws one line centred both ways, without word wrap.
    if (style & SS_CENTERIMAGE)
        flags = (flags & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    if (style & SS_NOPREFIX)
        flags |= DT_NOPREFIX;
    if (!IsWindowEnabled(window_))
        SetTextColor(dc, ThemeColours(theme_).disabledText);
    SetBkMode(dc, TRANSPARENT);
    std::u16string text = TextOf(window_);
    RECT box = client;
    DrawTextW(dc, text.c_str(), -1, &box, flags);
}

void CustomDraw::PaintPushButton(HDC dc, const RECT& client)
{
    const Theme& t = ThemeColours(theme_);
    DWORD style = static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE));
    LRESULT state = SendMessageW(window_, BM_GETSTATE, 0, 0);
    bool enabled = IsWindowEnabled(window_) != FALSE;
    // A disabled button never shows as pressed.
    bool pressed = enabled && (state & BST_PUSHED);
    bool focused = (state & BST_FOCUS) != 0;

    HBRUSH back = ParentBrush(dc, WM_CTLCOLORBTN);
    FillRect(dc, &client, back);
    RECT face = client;
    // The face sits 1 px inside the client area so the rounded outline drawn afterwards frames it
    // instead of covering it.
    InflateRect(&face, -1, -1);
    if (pressed)
        FillGradient(dc, face, 3, t.pressedFrom, t.pressedTo);
    else if (hot_ && enabled)
        FillGradient(dc, face, 5, t.hotFrom, t.hotTo, t.hotMiddle);
    else
        FillGradient(dc, face, 5, t.faceFrom, t.faceTo, t.faceMiddle);
    COLORREF edge = (hot_ && enabled) ? t.controlHotBorder : t.controlBorder;
    // The default button and a focused button get a 2-px outline; the others get 1 px.
    HPEN pen = CreatePen(PS_SOLID, ((style & 0xF) == BS_DEFPUSHBUTTON || focused) ? 2 : 1, edge);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // NULL_BRUSH keeps RoundRect from filling over the gradient face.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, client.left, client.top, client.right, client.bottom, 4, 4);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);

    std::u16string text = TextOf(window_);
    RECT label = face;
    // The label moves 1 px together with a pressed face.
    if (pressed)
        OffsetRect(&label, 1, 1);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, enabled ? GetSysColor(COLOR_BTNTEXT) : t.disabledText);
    DrawTextW(dc, text.c_str(), -1, &label, DT_SINGLELINE | DT_CENTER | DT_VCENTER | PrefixFlags(window_));
    // The focus ring is skipped when the window's UI state hides focus cues.
    if (focused && !(SendMessageW(window_, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)) {
        RECT ring = face;
        InflateRect(&ring, -2, -2);
        DrawFocusRect(dc, &ring);
    }
}

void CustomDraw::PaintBox(HDC dc, const RECT& client)
{
    const Theme& t = ThemeColours(theme_);
    bool enabled = IsWindowEnabled(window_) != FALSE;
    LRESULT check = SendMessageW(window_, BM_GETCHECK, 0, 0);
    LRESULT state = SendMessageW(window_, BM_GETSTATE, 0, 0);
    HBRUSH back = ParentBrush(dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &client, back);
    // Read after ParentBrush, so the label uses whatever text colour the parent set in
    // WM_CTLCOLORSTATIC.
    COLORREF textColour = GetTextColor(dc);

    const int size = 13;
    // The box is a 13-px square centred vertically at the left edge: in a client 21 px high its
    // top is 4.
    int top = client.top + (client.bottom - client.top - size) / 2;
    RECT box = {client.left, top, client.left + size, top + size};
    COLORREF edge = (hot_ && enabled) ? t.controlHotBorder : t.controlBorder;
    HPEN pen = CreatePen(PS_SOLID, 1, edge);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // The box fills with the theme's pressed colour while the mouse holds it down, and white
    // otherwise.
    HBRUSH fill = CreateSolidBrush((state & BST_PUSHED) ? t.pressedFrom : RGB(255, 255, 255));
    HGDIOBJ oldBrush = SelectObject(dc, fill);
    if (kind_ == CustomDrawKind::RadioBox)
        Ellipse(dc, box.left, box.top, box.right, box.bottom);
    else
        Rectangle(dc, box.left, box.top, box.right, box.bottom);
    SelectObject(dc, oldBrush);
    DeleteObject(fill);
    SelectObject(dc, oldPen);
    DeleteObject(pen);

    if (check != BST_UNCHECKED) {
        // Indeterminate and disabled marks use the disabled-text colour.
        COLORREF markColour = enabled ? (check == BST_INDETERMINATE ? t.disabledText : t.mark) : t.disabledText;
        if (kind_ == CustomDrawKind::RadioBox) {
            HBRUSH dot = CreateSolidBrush(markColour);
            HPEN none = CreatePen(PS_SOLID, 1, markColour);
            oldBrush = SelectObject(dc, dot);
            oldPen = SelectObject(dc, none);
            // The radio dot is inset 4 px on each side, a 5-px dot inside the 13-px circle.
            Ellipse(dc, box.left + 4, box.top + 4, box.right - 4, box.bottom - 4);
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
            DeleteObject(none);
            DeleteObject(dot);
        } else if (check == BST_INDETERMINATE) {
            RECT inner = box;
            // The indeterminate mark is a 7-px square, 3 px in from each side of the box.
            InflateRect(&inner, -3, -3);
            FillSolid(dc, inner, markColour);
        } else {
            HPEN tick = CreatePen(PS_SOLID, 2, markColour);
            oldPen = SelectObject(dc, tick);
            // A 2-px tick through three points set relative to the box corner.
            POINT points[3] = {{box.left + 3, box.top + 6}, {box.left + 5, box.top + 9}, {box.left + 10, box.top + 3}};
            Polyline(dc, points, 3);
            SelectObject(dc, oldPen);
            DeleteObject(tick);
        }
    }

    std::u16string text = TextOf(window_);
    RECT label = {box.right + 4, client.top, client.right, client.bottom};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, enabled ? textColour : t.disabledText);
    DrawTextW(dc, text.c_str(), -1, &label, DT_SINGLELINE | DT_VCENTER | DT_LEFT | PrefixFlags(window_));
    if ((state & BST_FOCUS) && !(SendMessageW(window_, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)) {
        RECT measure = label;
        // DT_CALCRECT only measures the label text. The focus rectangle is then centred vertically
        // in the label area and grown by 1 px.
        DrawTextW(dc, text.c_str(), -1, &measure, DT_SINGLELINE | DT_CALCRECT | PrefixFlags(window_));
        measure.top = label.top + (label.bottom - label.top - (measure.bottom - measure.top)) / 2;
        measure.bottom = measure.top + (measure.bottom - label.top);
        InflateRect(&measure, 1, 1);
        DrawFocusRect(dc, &measure);
    }
}

void CustomDraw::PaintGroupBox(HDC dc, const RECT& client)
{
    const Theme& t = ThemeColours(theme_);
    HBRUSH back = ParentBrush(dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &client, back);
    COLORREF textColour = GetTextColor(dc);
    std::u16string text = TextOf(window_);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    // The frame starts half a text line down so the title sits across its top edge.
    int half = metrics.tmHeight / 2;
    HPEN pen = CreatePen(PS_SOLID, 1, t.controlBorder);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, client.left, client.top + half, client.right, client.bottom, 5, 5);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    if (!text.empty()) {
        // The title is inset 8 px. Its measured width plus 2 px on each side, capped at the
        // label's right edge, is filled with the parent brush to break the frame line behind the
        // text.
        RECT label = {client.left + 8, client.top, client.right - 8, client.top + metrics.tmHeight};
        RECT measure = label;
        DrawTextW(dc, text.c_str(), -1, &measure, DT_SINGLELINE | DT_CALCRECT | PrefixFlags(window_));
        measure.left -= 2;
        measure.right = std::min(measure.right + 2, label.right);
        FillRect(dc, &measure, back);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, IsWindowEnabled(window_) ? textColour : t.disabledText);
        DrawTextW(dc, text.c_str(), -1, &label, DT_SINGLELINE | DT_LEFT | DT_END_ELLIPSIS | PrefixFlags(window_));
    }
}

void CustomDraw::PaintTab(HDC dc, const RECT& client)
{
    const Theme& t = ThemeColours(theme_);
    HBRUSH back = ParentBrush(dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &client, back);
    int count = TabCtrl_GetItemCount(window_);
    int selected = TabCtrl_GetCurSel(window_);
    RECT display = client;
    // TabCtrl_AdjustRect with FALSE turns the control rectangle into the display area; the white
    // pane starts 2 px above it to meet the tab row.
    TabCtrl_AdjustRect(window_, FALSE, &display);
    RECT pane = {client.left, display.top - 2, client.right, client.bottom};
    FillSolid(dc, pane, RGB(255, 255, 255));
    Frame(dc, pane, t.controlBorder);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    for (int i = 0; i < count; ++i) {
        RECT item = {};
        if (!TabCtrl_GetItemRect(window_, i, &item))
            continue;
        // Tab text longer than 127 characters comes back cut.
        WCHAR text[128] = {};
        TCITEMW info = {};
        info.mask = TCIF_TEXT;
        info.pszText = text;
        info.cchTextMax = 128;
        SendMessageW(window_, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&info));
        if (i == selected) {
            // The selected tab is raised 2 px and reaches 1 px into the pane, with a 3-px accent
            // strip along its top.
            item.top -= 2;
            item.bottom = pane.top + 1;
            FillSolid(dc, item, RGB(255, 255, 255));
            RECT accent = {item.left, item.top, item.right, item.top + 3};
            FillGradient(dc, accent, 1, t.bandFrom, t.bandTo);
        } else {
            // hot_ belongs to the whole control, so hovering anywhere over it lights every
            // unselected tab.
            FillGradient(dc, item, 3, (hot_ ? t.hotFrom : t.faceFrom), (hot_ ? t.hotTo : t.faceTo));
        }
        Frame(dc, item, t.controlBorder);
        if (i == selected) {
            // Clearing the pane's top line under the selected tab joins that tab to the pane.
            RECT gap = {item.left + 1, pane.top, item.right - 1, pane.top + 1};
            FillSolid(dc, gap, RGB(255, 255, 255));
        }
        DrawTextW(dc, text, -1, &item, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    }
}

void CustomDraw::PaintEditFrame()
{
    LONG exStyle = GetWindowLongW(window_, GWL_EXSTYLE);
    LONG style = GetWindowLongW(window_, GWL_STYLE);
    // Edits without any border keep the system look.
    if (!(exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) && !(style & WS_BORDER))
        return;
    const Theme& t = ThemeColours(theme_);
    HDC dc = GetWindowDC(window_);
    if (!dc)
        return;
    RECT window = {};
    GetWindowRect(window_, &window);
    // A window DC has its origin at the window's top-left corner, so the screen rectangle is moved
    // to start at (0,0).
    OffsetRect(&window, -window.left, -window.top);
    bool lit = hot_ || GetFocus() == window_;
    Frame(dc, window, lit ? t.controlHotBorder : t.controlBorder);
    // With a client edge, a second line just inside, white or button face when disabled, covers
    // the rest of the sunken edge.
    if (exStyle & WS_EX_CLIENTEDGE) {
        InflateRect(&window, -1, -1);
        Frame(dc, window, IsWindowEnabled(window_) ? RGB(255, 255, 255) : GetSysColor(COLOR_BTNFACE));
    }
    ReleaseDC(window_, dc);
}

bool CustomDraw::PaintControl(HDC dc)
{
    RECT client = {};
    GetClientRect(window_, &client);
    // The control font is selected for every kind and restored afterwards, including when nothing
    // is painted.
    HGDIOBJ oldFont = SelectObject(dc, ControlFont());
    bool painted = true;
    switch (kind_) {
    case CustomDrawKind::Static: {
        // Only text statics are drawn here; returning false tells the caller to leave the message
        // to the control.
        DWORD type = static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE)) & SS_TYPEMASK;
        if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_SIMPLE ||
            type == SS_LEFTNOWORDWRAP)
            PaintStatic(dc, client);
        else
            painted = false; // pictures, frames, owner-drawn: the control's own painting
        break;
    }
    case CustomDrawKind::PushButton:
        PaintPushButton(dc, client);
        break;
    case CustomDrawKind::RadioBox:
    case CustomDrawKind::CheckBox:
        PaintBox(dc, client);
        break;
    case CustomDrawKind::GroupBox:
        PaintGroupBox(dc, client);
        break;
    case CustomDrawKind::TabControl:
        PaintTab(dc, client);
        break;
    default:
        painted = false;
        break;
    }
    SelectObject(dc, oldFont);
    return painted;
}

LRESULT CustomDraw::ControlMessage(WNDPROC old, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        if (kind_ == CustomDrawKind::Edit) {
            // Edits draw their own text and caret; only the frame is drawn over them afterwards.
            LRESULT result = CallWindowProcW(old, window_, message, wParam, lParam);
            PaintEditFrame();
            return result;
        }
        // A DC in wParam asks for drawing into that DC. Kinds that PaintControl does not draw fall
        // through to the control's procedure with the same message.
        if (wParam) { // painting into a given device context (WM_PRINTCLIENT-like callers)
            if (PaintControl(reinterpret_cast<HDC>(wParam)))
                return 0;
            break;
        }
        PAINTSTRUCT paint;
        RECT update = {};
        GetUpdateRect(window_, &update, FALSE);
        DWORD type = static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE)) & SS_TYPEMASK;
        // Picture and frame statics are left to the control's procedure, which paints them in its
        // own WM_PAINT.
        bool ours = kind_ != CustomDrawKind::Static || type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT ||
                    type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP;
        if (!ours)
            break;
        // EndPaint is called whatever BeginPaint returned, so every BeginPaint is paired.
        HDC dc = BeginPaint(window_, &paint);
        if (dc)
            PaintControl(dc);
        EndPaint(window_, &paint);
        return 0;
    }
    case WM_NCPAINT:
        if (kind_ == CustomDrawKind::Edit) {
            // Edit borders lie in the non-client area, so the frame is redrawn after each
            // non-client paint too.
            LRESULT result = CallWindowProcW(old, window_, message, wParam, lParam);
            PaintEditFrame();
            return result;
        }
        break;
    case WM_ERASEBKGND:
        if (kind_ != CustomDrawKind::Edit && kind_ != CustomDrawKind::Static)
            return 1; // the painting covers the whole client area
        break;
    case WM_MOUSEMOVE:
        if (!tracking_) {
            TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, window_, 0};
            tracking_ = _TrackMouseEvent(&track) != FALSE;
        }
        // The first move turns the control hot and redraws it at once, frame included so that
        // edits relight their border; later moves pass straight through.
        if (!hot_) {
            hot_ = true;
            LRESULT result = CallWindowProcW(old, window_, message, wParam, lParam);
            RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
            return result;
        }
        break;
    case WM_MOUSELEAVE: {
        tracking_ = false;
        // Leaving always clears hot and redraws after the control has handled the message.
        hot_ = false;
        LRESULT result = CallWindowProcW(old, window_, message, wParam, lParam);
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
        return result;
    }
    case WM_SETFONT: {
        LRESULT result = CallWindowProcW(old, window_, message, wParam, lParam);
        UpdateFonts();
        return result;
    }
    // The controls repaint themselves on these without going through
    // WM_PAINT; paint our face over theirs straight afterwards.
    case WM_SETTEXT:
    case WM_ENABLE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CAPTURECHANGED:
    case WM_UPDATEUISTATE:
    case BM_SETSTATE:
    case BM_SETCHECK:
    case BM_SETSTYLE:
    case TCM_SETCURSEL: {
        // Edits repaint their own text; from this group only focus and enable changes relight
        // their frame.
        if (kind_ == CustomDrawKind::Edit && message != WM_SETFOCUS && message != WM_KILLFOCUS &&
            message != WM_ENABLE)
            break;
        LRESULT result = CallWindowProcW(old, window_, message, wParam, lParam);
        // The message may have destroyed or hidden the window, so that is checked before
        // redrawing. RDW_UPDATENOW paints at once, over what the control has just drawn.
        if (IsWindow(window_) && IsWindowVisible(window_))
            RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
        return result;
    }
    default:
        break;
    }
    return CallWindowProcW(old, window_, message, wParam, lParam);
}

LRESULT CALLBACK CustomDrawProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Both properties are read before any dispatch; a window with no stored procedure has nothing
    // to chain to and gets default handling.
    WNDPROC old = OriginalProc(window);
    auto* object = static_cast<CustomDraw*>(GetPropW(window, kObjectProperty));
    if (!old)
        return DefWindowProcW(window, message, wParam, lParam);
    // A window that has a stored procedure but no object simply chains through.
    if (message == WM_NCDESTROY || !object) {
        if (message == WM_NCDESTROY) {
            // Only our own link comes out: a procedure put in after ours
            // stays in front and keeps calling down the chain.
            if (GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&CustomDrawProc))
                SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
            RemovePropW(window, kProcProperty);
            RemovePropW(window, kObjectProperty);
            // The object is deleted before the final call down the chain, and nothing after this
            // point uses it.
            delete object;
        }
        return CallWindowProcW(old, window, message, wParam, lParam);
    }
    // Routing follows the kind fixed at attach time.
    if (object->kind_ == CustomDrawKind::Dialog)
        return object->DialogMessage(old, message, wParam, lParam);
    return object->ControlMessage(old, message, wParam, lParam);
}

namespace {

bool Attached(HWND window)
{
    // Either property marks the window as taken, so a window is never subclassed twice.
    return GetPropW(window, kProcProperty) || GetPropW(window, kObjectProperty);
}

// Ties `object` to `window` and puts our procedure in; false (nothing
// changed) when a property cannot be set.
bool Subclass(HWND window, CustomDraw* object)
{
    // Both properties are set before the procedure changes, so CustomDrawProc finds them from its
    // very first message.
    if (!SetPropW(window, kObjectProperty, object))
        return false;
    LONG_PTR old = GetWindowLongPtrW(window, GWLP_WNDPROC);
    if (!SetPropW(window, kProcProperty, reinterpret_cast<HANDLE>(old))) {
        RemovePropW(window, kObjectProperty);
        return false;
    }
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CustomDrawProc));
    return true;
}

} // namespace

CustomDraw* AttachDialog(HWND dialog)
{
    if (CustomDrawKindOf(dialog) != CustomDrawKind::Dialog)
        return nullptr;
    if (Attached(dialog))
        return nullptr;
    auto* object = new CustomDraw(dialog, CustomDrawKind::Dialog);
    if (!Subclass(dialog, object)) {
        delete object;
        return nullptr;
    }
    LONG style = GetWindowLongW(dialog, GWL_STYLE);
    LONG exStyle = GetWindowLongW(dialog, GWL_EXSTYLE);
    // Recorded before the style is stripped: WM_NCHITTEST uses it to decide whether the client
    // edges resize the dialog.
    object->hadSizingFrame_ = (style & WS_THICKFRAME) != 0;
    // Removing the caption, sizing and modal-frame styles lets the client area fill the window;
    // SWP_FRAMECHANGED makes the system recompute the non-client area now.
    SetWindowLongW(dialog, GWL_STYLE, style & ~(WS_CAPTION | WS_THICKFRAME | DS_MODALFRAME));
    SetWindowLongW(dialog, GWL_EXSTYLE, exStyle & ~(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE));
    SetWindowPos(dialog, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return object;
}

CustomDraw* AttachControl(HWND control)
{
    CustomDrawKind kind = CustomDrawKindOf(control);
    if (kind == CustomDrawKind::None || kind == CustomDrawKind::Dialog)
        return nullptr;
    if (Attached(control))
        return nullptr;
    auto* object = new CustomDraw(control, kind);
    if (!Subclass(control, object)) {
        delete object;
        return nullptr;
    }
    // Erases and repaints so the new face shows without waiting for the next paint.
    InvalidateRect(control, nullptr, TRUE);
    return object;
}

CustomDraw* AttachDialogItem(HWND dialog, int id)
{
    // A missing item gives a null handle, which CustomDrawKindOf turns into None and AttachControl
    // into null.
    return dialog ? AttachControl(GetDlgItem(dialog, id)) : nullptr;
}

CustomDraw* CustomDrawOf(HWND window)
{
    // Both properties are required; the object is returned only for a window whose procedure was
    // replaced here.
    if (!window || !GetPropW(window, kProcProperty))
        return nullptr;
    return static_cast<CustomDraw*>(GetPropW(window, kObjectProperty));
}

int AttachChildControls(HWND parent)
{
    int attached = 0;
    // Only direct children are visited, so controls nested in child windows are left alone.
    // Already attached and unsupported children are skipped, and the count is of new attachments
    // only.
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        CustomDrawKind kind = CustomDrawKindOf(child);
        if (kind != CustomDrawKind::None && kind != CustomDrawKind::Dialog && AttachControl(child))
            ++attached;
    }
    return attached;
}

CustomDraw* SkinDialog(HWND dialog)
{
    RECT before = {};
    // The client size is taken before AttachDialog strips the frame, because stripping the frame
    // enlarges the client area.
    GetClientRect(dialog, &before);
    CustomDraw* object = AttachDialog(dialog);
    if (!object)
        return nullptr;
    AttachChildControls(dialog);

    // Room for the band above and the footer below what the template laid
    // out: the client area grows by both, the controls move down by the band.
    RECT window = {}, client = {};
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    // Subtracting the client's growth keeps the client at its template size, and then band, footer
    // and both borders are added. Example: a window 300 px wide whose client grew from 294 to 300
    // becomes 294 wide plus twice kBorderWidth.
    int width = (window.right - window.left) - (client.right - before.right);
    int height = (window.bottom - window.top) - (client.bottom - before.bottom) + CustomDraw::kBandHeight +
                 CustomDraw::kFooterHeight;
    width += 2 * CustomDraw::kBorderWidth;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r = {};
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        // Each child moves right by the border and down by the band and keeps its size, so the
        // template layout ends up inside ContentRect.
        SetWindowPos(child, nullptr, r.left + CustomDraw::kBorderWidth, r.top + CustomDraw::kBandHeight, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetWindowPos(dialog, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(dialog, nullptr, TRUE);
    return object;
}
