// The viewer's toolbar strip: a rebar with one band per command bar, each
// command bar a flat toolbar of 32 x 32 buttons.  Four bars are built in;
// scripts add, delete, hide and show bars and single buttons through the
// command-bar automation objects, which work on the strip through the
// operations here.  The strip keeps the bars in band order.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

// One command bar: its toolbar window and what scripts set on it.  Shared
// between the strip (while the bar is in it) and the bar's automation
// object; a bar deleted from the strip keeps its toolbar window until the
// last holder lets go.
struct ToolbarBar {
    HWND toolbar = nullptr;
    bool hasName = false; // an empty name is stored as none
    std::u16string name;
    bool builtIn = false;
    bool visible = true;
    bool enabled = true; // stored only

    ToolbarBar() = default;
    ToolbarBar(const ToolbarBar&) = delete;
    ToolbarBar& operator=(const ToolbarBar&) = delete;
    ~ToolbarBar();
};

class ToolbarStrip {
public:
    // The built-in bars, in band order.
    enum BuiltIn { kNormalBar = 0, kViewZoomBar = 1, kSecuritySignBar = 2, kToolCmdBar = 3, kBuiltInCount = 4 };

    ToolbarStrip() = default;
    ~ToolbarStrip();
    ToolbarStrip(const ToolbarStrip&) = delete;
    ToolbarStrip& operator=(const ToolbarStrip&) = delete;

    // Creates the rebar in `parent` at `rect` and the four built-in bars
    // with their images and buttons.  The rebar, or null when it cannot be
    // created.
    HWND Create(HINSTANCE module, HWND parent, const RECT& rect);
    // The windows are going (the rebar with its parent): every bar, in the
    // strip or deleted from it, forgets its toolbar window.
    void ForgetWindows();
    bool IsAlive() const { return rebar_ != nullptr; }
    HWND Rebar() const { return rebar_; }

    // The rebar's bar height; 0 without a rebar.
    int BarHeight() const;
    // Maximises the last band so that it takes the remaining width.
    void StretchLastBand();

    // Bars in band order.
    size_t Count() const { return bars_.size(); }
    std::shared_ptr<ToolbarBar> Bar(size_t index) const;
    // The first bar whose name equals `name`, regardless of case and
    // character width; null for none.
    std::shared_ptr<ToolbarBar> FindBar(const WCHAR* name) const;
    // 0-based position of a bar in the strip, -1 when it is not in it.
    int IndexOf(const ToolbarBar* bar) const;
    // A new bar with an empty toolbar, appended at the end; null on failure.
    std::shared_ptr<ToolbarBar> AddBar(const WCHAR* name);
    // Deletes the bar's band and takes the bar out of the strip.
    bool DeleteBar(const ToolbarBar* bar);

    // Scripts' operations on one bar.
    void SetBarVisible(ToolbarBar& bar, bool visible);
    // Sets or clears TBSTATE_ENABLED (EnableItem) or TBSTATE_HIDDEN
    // (ShowItem) of the button at a 0-based index; nothing for no button.
    static void EnableItem(const ToolbarBar& bar, int index, bool enable);
    static void ShowItem(const ToolbarBar& bar, int index, bool show);

    // Command states: sets or clears TBSTATE_ENABLED and TBSTATE_CHECKED of
    // the button with that command id on a built-in bar, keeping the other
    // bits; nothing when the bar has no such button.
    void SetButtonState(BuiltIn bar, WORD command, bool enabled, bool checked);
    // The state bits of a button (TB_GETSTATE), -1 for none.
    int ButtonState(BuiltIn bar, WORD command) const;
    void FitBandToButtons(BuiltIn bar);
    // The band's caption: shown with `text`, hidden for null or empty text.
    void SetBandCaption(BuiltIn bar, const WCHAR* text);
    HWND BuiltInToolbar(BuiltIn bar) const;

private:
    std::shared_ptr<ToolbarBar> CreateBar(const WCHAR* name, bool builtIn, int position);
    bool AddImagesAndButtons(ToolbarBar& bar, int builtIn);
    void FitBandToButtons(const ToolbarBar& bar);
    int BandOf(HWND toolbar) const;

    HINSTANCE module_ = nullptr;
    HWND rebar_ = nullptr;
    HBITMAP bandBackground_ = nullptr; // shared by every band
    std::vector<std::shared_ptr<ToolbarBar>> bars_;
    std::vector<std::weak_ptr<ToolbarBar>> deleted_; // still held by scripts, maybe
    std::weak_ptr<ToolbarBar> builtIn_[kBuiltInCount];
    std::vector<HIMAGELIST> imageLists_; // normal, hot and disabled of each built-in bar
};
