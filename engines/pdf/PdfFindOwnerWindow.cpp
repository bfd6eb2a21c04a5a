/*
 * Lazily creates a hidden popup window of the system STATIC class to act as an owner, and
 * subclasses it so that the common find dialog's registered message reaches the engine. The object
 * pointer is stored as a window property so the static window procedure can find it. Every other
 * message is passed to the original STATIC procedure.
 */
#include "engines/pdf/PdfFindOwnerWindow.h"

#include <commdlg.h>

#include "model/EngineCapabilities.h"

namespace {

const WCHAR kThisProperty[] = u"_ZELO_PDFFIND_THIS_PROP";

} // namespace

UINT FindReplaceMessage()
{
    // Registered once per process by the function-local static, so every call returns the same
    // value.
    static const UINT message = RegisterWindowMessageW(u"commdlg_FindReplace");
    return message;
}

PdfFindOwnerWindow::~PdfFindOwnerWindow()
{
    if (window_ && IsWindow(window_)) {
        RemovePropW(window_, kThisProperty);
        // The property is removed and the original procedure is restored before destruction.
        // Messages sent while the window is destroyed then go to the STATIC procedure, not to this
        // object.
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(baseProc_));
        DestroyWindow(window_);
    }
    window_ = nullptr;
}

HWND PdfFindOwnerWindow::Get()
{
    if (window_ && IsWindow(window_))
        return window_;
    // A plain system-class window, subclassed: no class of ours to register
    // and to leave behind when the library is unloaded.
    window_ = CreateWindowExW(WS_EX_TOOLWINDOW, u"STATIC", u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (!window_)
        return nullptr;
    // The property is set before subclassing, so the first message reaching WindowProc already
    // finds the object.
    SetPropW(window_, kThisProperty, this);
    baseProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PdfFindOwnerWindow::WindowProc)));
    return window_;
}

LRESULT CALLBACK PdfFindOwnerWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = static_cast<PdfFindOwnerWindow*>(GetPropW(window, kThisProperty));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    // The message is consumed only when an engine is set; otherwise it falls through to the base
    // procedure.
    if (message == FindReplaceMessage() && self->engine_) {
        self->engine_->OnFindReplace(window, wParam, reinterpret_cast<const FINDREPLACEW*>(lParam));
        return 0;
    }
    return CallWindowProcW(self->baseProc_, window, message, wParam, lParam);
}
