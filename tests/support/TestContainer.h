// A document-site container for tests: a frame window with a menu bar whose
// File group it lends to the object, the sites of host/ContainerSites.h, and
// optionally a command target and a container dispatch object.  It records
// the calls it receives, in order, so tests can check the activation
// protocol as a host sees it.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <docobj.h>

#include <map>
#include <string>
#include <vector>

#include "host/ContainerSites.h"

namespace zelotest {

class TestContainer : public ContainerSites, public IOleCommandTarget {
public:
    struct Options {
        bool documentSite = true;   // offer IOleDocumentSite
        bool commandTarget = false; // offer IOleCommandTarget
        bool failInsertMenus = false;
        IDispatch* containerDispatch = nullptr; // offered through IServiceProvider
        int width = 640;            // client size of the frame
        int height = 480;
    };

    static constexpr UINT kFileOpen = 100;
    static constexpr UINT kFileExit = 101;

    explicit TestContainer(const Options& options);
    TestContainer() : TestContainer(Options()) {}
    ~TestContainer();
    TestContainer(const TestContainer&) = delete;
    TestContainer& operator=(const TestContainer&) = delete;

    HMENU HostMenu() const { return hostMenu_; }

    // SetClientSite, then DoVerb(verb) with this container as active site.
    HRESULT Host(IUnknown* object, LONG verb = OLEIVERB_PRIMARY);
    // IOleObject::Close, then SetClientSite(null) and the container lets go.
    HRESULT Close(DWORD saveOption = OLECLOSE_NOSAVE);
    // Lets go of the view and the object without closing.
    void LetGo() { ReleaseObject(); }

    // Messages for `ms` milliseconds (at least one pass).
    static void Pump(DWORD ms);

    // What the container saw.
    std::vector<std::string> calls;
    std::vector<WPARAM> frameCommands; // WM_COMMAND received by the frame window
    int saveObjectCalls = 0;
    int posRectChanges = 0;
    RECT lastPosRect = {};
    HMENU installedMenu = nullptr;
    HOLEMENU installedDescriptor = nullptr;
    HWND installedActiveWindow = nullptr;

    // The host's command target: status per command and what was executed.
    std::map<DWORD, DWORD> hostStatus;
    HRESULT hostExecResult = S_OK;
    HRESULT hostStatusResult = S_OK;
    std::vector<DWORD> hostExecs;

    // IUnknown (one identity for the sites and the command target)
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ContainerSites::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return ContainerSites::Release(); }
    // IOleClientSite
    STDMETHODIMP SaveObject() override;
    // IOleInPlaceSite
    STDMETHODIMP OnPosRectChange(LPCRECT rect) override;
    // IOleInPlaceFrame
    STDMETHODIMP InsertMenus(HMENU shared, LPOLEMENUGROUPWIDTHS widths) override;
    STDMETHODIMP SetMenu(HMENU shared, HOLEMENU descriptor, HWND activeObject) override;
    // IOleCommandTarget
    STDMETHODIMP QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override;
    STDMETHODIMP Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override;

private:
    void Note(const char* call) override { calls.push_back(call); }
    static LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    Options options_;
};

// A 32-bit top-down copy of pixels.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<DWORD> data; // 0x00RRGGBB
    DWORD At(int x, int y) const { return data[static_cast<size_t>(y) * width + x]; }
    static DWORD Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
};

// The client area of a window as it is on screen (read from its device
// context), or through PrintWindow when `print` is set.
Pixels CaptureClient(HWND window, bool print = false);
// What a drawing procedure leaves in a width x height 32-bit bitmap that
// starts out filled with `background`.
template <typename Draw>
Pixels RenderInto(int width, int height, COLORREF background, Draw draw)
{
    Pixels out;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) {
        DeleteDC(dc);
        return out;
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, width, height};
    HBRUSH brush = CreateSolidBrush(background);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    draw(dc);
    GdiFlush();
    out.width = width;
    out.height = height;
    const DWORD* p = static_cast<const DWORD*>(bits);
    out.data.assign(p, p + static_cast<size_t>(width) * height);
    for (DWORD& v : out.data)
        v &= 0xFFFFFF;
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return out;
}

} // namespace zelotest
