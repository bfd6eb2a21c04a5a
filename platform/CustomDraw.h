// The flat, colour-themed look of the seal dialogs and the progress window.
// A dialog and its controls are subclassed one window at a time; each gets a
// custom-draw object that paints it: for a dialog a gradient title band with
// icon, caption and close button, a footer text and a double border; for a
// control its own face, hot-tracked under the mouse.
//
// Two window properties tie a window to the layer: "ZeloCusDraw_Original_Proc"
// holds the procedure the window had before, "ZeloCusDraw_Obj" the object.
// The object lives until the window receives WM_NCDESTROY, which puts the
// old procedure back and removes both properties.
//
// Threads: an object belongs to the thread of its window.  It is created,
// used and freed only there (attach from that thread, usually in
// WM_INITDIALOG); nothing else holds it.
#pragma once

#include <windows.h>

#include <string>

enum class CustomDrawKind {
    None = 0,
    Dialog = 1,
    Static = 2,
    RadioBox = 3,
    CheckBox = 4,
    PushButton = 5,
    GroupBox = 6,
    Edit = 7,
    TabControl = 8,
};

// The kind of a window class (compared ignoring case) with its style; for
// buttons the low four style bits decide.
CustomDrawKind CustomDrawKindOf(const WCHAR* className, DWORD style);
CustomDrawKind CustomDrawKindOf(HWND window);

// Paints `rect` with a gradient from `from` to `to`: modes 1 and 2 run
// horizontally (1 from the left, 2 from the right), 3 and 4 vertically (3
// from the top, 4 from the bottom); mode 5 is vertical in three stops, `from`
// at the top, `middle` one third of the height down and `to` at the bottom;
// any other mode fills with `from`.
void FillGradient(HDC dc, const RECT& rect, int mode, COLORREF from, COLORREF to, COLORREF middle = 0);

class CustomDraw {
public:
    static constexpr int kBandHeight = 25;
    static constexpr int kFooterHeight = 30;
    static constexpr int kCloseWidth = 22;
    static constexpr int kCloseHeight = 18;
    static constexpr int kBorderWidth = 2;
    static constexpr COLORREF kFooterColour = RGB(198, 198, 198);

    // The colours of one theme.
    struct Theme {
        COLORREF bandFrom, bandTo, bandMiddle;
        COLORREF border;
        COLORREF captionText;
        COLORREF closeHot, closePressed;
        COLORREF faceFrom, faceTo, faceMiddle;       // buttons at rest
        COLORREF hotFrom, hotTo, hotMiddle;          // buttons under the mouse
        COLORREF pressedFrom, pressedTo;             // pressed buttons
        COLORREF controlBorder, controlHotBorder;    // buttons, boxes, edits, tabs
        COLORREF mark;                               // check marks and radio dots
        COLORREF disabledText;
    };
    static const Theme& ThemeColours(int theme);

    HWND Window() const { return window_; }
    CustomDrawKind Kind() const { return kind_; }
    bool HadSizingFrame() const { return hadSizingFrame_; }
    int ThemeIndex() const { return theme_; }
    // Theme 0 or 1; the window is repainted.
    void SetTheme(int theme);

    bool Hot() const { return hot_; }
    bool CloseHot() const { return closeHot_; }
    bool ClosePressed() const { return closePressed_; }
    // The close button in client coordinates (dialogs only).
    RECT CloseRect() const;
    // The client area left free by the band, the footer and the border.
    RECT ContentRect() const;

private:
    friend CustomDraw* AttachDialog(HWND);
    friend CustomDraw* AttachControl(HWND);
    friend LRESULT CALLBACK CustomDrawProc(HWND, UINT, WPARAM, LPARAM);

    CustomDraw(HWND window, CustomDrawKind kind);
    ~CustomDraw();
    CustomDraw(const CustomDraw&) = delete;
    CustomDraw& operator=(const CustomDraw&) = delete;

    LRESULT DialogMessage(WNDPROC old, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT ControlMessage(WNDPROC old, UINT message, WPARAM wParam, LPARAM lParam);
    void UpdateFonts();
    void PaintFrame(HDC dc);
    void PaintClose(HDC dc);
    void RedrawClose();
    bool PaintControl(HDC dc);
    void PaintStatic(HDC dc, const RECT& client);
    void PaintPushButton(HDC dc, const RECT& client);
    void PaintBox(HDC dc, const RECT& client);
    void PaintGroupBox(HDC dc, const RECT& client);
    void PaintTab(HDC dc, const RECT& client);
    void PaintEditFrame();
    HBRUSH ParentBrush(HDC dc, UINT message);
    HFONT ControlFont() const;

    HWND window_;
    CustomDrawKind kind_;
    bool hadSizingFrame_ = false;
    int theme_ = 0;
    HICON classIcon_ = nullptr;
    HICON closeIcon_ = nullptr;
    HFONT font_ = nullptr;     // the window's font, not ours
    HFONT boldFont_ = nullptr; // ours
    std::u16string footer_;
    bool hot_ = false;
    bool tracking_ = false;
    bool closeHot_ = false;
    bool closePressed_ = false;
};

// Subclasses a dialog (kind 1) and creates its object: the style loses
// WS_CAPTION, WS_THICKFRAME and DS_MODALFRAME, the extended style
// WS_EX_DLGMODALFRAME and WS_EX_WINDOWEDGE, and the frame change takes
// effect at once.  Null for a null window, another kind, or a window the
// layer has subclassed already.
CustomDraw* AttachDialog(HWND dialog);
// The same for a control of kinds 2 to 8.
CustomDraw* AttachControl(HWND control);
CustomDraw* AttachDialogItem(HWND dialog, int id);
// The object of a window, null when the layer has not subclassed it.
CustomDraw* CustomDrawOf(HWND window);

// Attaches every handled child control of `parent` that is not attached yet
// (direct children only); returns how many were attached.
int AttachChildControls(HWND parent);
// The one call a dialog makes in WM_INITDIALOG: attaches the dialog and its
// handled controls, grows the window so that the band and the footer do not
// cover what the template laid out, and moves the children down below the
// band.  Null when the dialog could not be attached.
CustomDraw* SkinDialog(HWND dialog);
