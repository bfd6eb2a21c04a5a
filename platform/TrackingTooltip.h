// A balloon tooltip that tracks an absolute screen position, one per owner
// window, for seal and page information.
#pragma once

#include <windows.h>

class TrackingTooltip {
public:
    static constexpr UINT_PTR kHideTimer = 1024;
    static constexpr int kMaxWidth = 350;

    explicit TrackingTooltip(HWND owner) : owner_(owner) {}
    ~TrackingTooltip();
    TrackingTooltip(const TrackingTooltip&) = delete;
    TrackingTooltip& operator=(const TrackingTooltip&) = delete;

    // Shows the tip with a title (information icon) and a text at a screen
    // position, or hides it.  Asking for the state it is already in does
    // nothing.  With a time-out (milliseconds) the tip hides itself again.
    // The window is created on the first call that shows.
    void Show(bool show, const WCHAR* title, const WCHAR* text, POINT screen, UINT timeout = 0);
    void Hide() { Show(false, nullptr, nullptr, POINT{0, 0}); }

    bool Shown() const { return shown_; }
    HWND Window() const { return tip_; }

private:
    static void CALLBACK OnHideTimer(HWND tip, UINT message, UINT_PTR id, DWORD time);
    bool Create();

    HWND owner_;
    HWND tip_ = nullptr;
    bool shown_ = false;
};
