/*
 * Supplies the defaults and shared plumbing that every format engine inherits: point mapping and
 * scroll handlers that do nothing, no optional capabilities, printing allowed, and copying decided
 * by asking the host. Calls to the viewer go through owner_, which the engine does not own; each
 * forwarding accessor answers null, or does nothing, while no owner is set. Host methods are
 * called by name through the host's IDispatch, and its reference is released after each call. A
 * page-list outline is built on first request from GetPageCount and cached in pageOutline_ until
 * it is discarded or the engine is destroyed.
 */
#include "model/DocumentEngine.h"

#include "platform/ModuleState.h"
#include "platform/PasswordDialog.h"
#include "platform/Platform.h"

DocumentEngine::DocumentEngine()
    : classId_(GUID_NULL), dirty_(0), busy_(0), hasCurrentFile_(false), owner_(nullptr), pageOutline_(nullptr)
{
}

DocumentEngine::~DocumentEngine()
{
    // Only the cached outline is freed here; owner_ is borrowed and is left alone.
    delete pageOutline_;
}

// --- defaults ---------------------------------------------------------------

POINT DocumentEngine::MapPoint(int, int, int, int, int, int, BOOL)
{
    // An engine that does not override this maps every point to (0,0), whatever page, size or
    // rotation it is given.
    POINT p = {0, 0};
    return p;
}

RECT DocumentEngine::MapRect(int, int, int, int, int, int, int, int, BOOL)
{
    RECT r = {0, 0, 0, 0};
    return r;
}

void DocumentEngine::OnHScroll(HWND, WPARAM, LPARAM) {}
void DocumentEngine::OnVScroll(HWND, WPARAM, LPARAM) {}
void DocumentEngine::OnSize(HWND, WPARAM, LPARAM) {}
BOOL DocumentEngine::CanPrint()
{
    return TRUE;
}

SealCapability* DocumentEngine::Seals()
{
    return nullptr;
}

TextCapability* DocumentEngine::Text()
{
    return nullptr;
}

MergeCapability* DocumentEngine::Merging()
{
    return nullptr;
}

FaxExportCapability* DocumentEngine::FaxExport()
{
    return nullptr;
}

// Copying is allowed unless the host's "IsNoCopy" answers a nonzero number.
BOOL DocumentEngine::CanCopy()
{
    // GetHostDispatch adds a reference, so every path past this point must reach the Release
    // below.
    IDispatch* host = GetHostDispatch();
    if (!host)
        return TRUE;
    LPOLESTR name = const_cast<LPOLESTR>(u"IsNoCopy");
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = host->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    VARIANT result;
    VariantInit(&result);
    if (SUCCEEDED(hr)) {
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        hr = host->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result,
                          nullptr, nullptr);
    }
    // The host is released before the result is read; the result VARIANT holds its own data and is
    // freed by VariantClear.
    host->Release();
    if (FAILED(hr))
        return TRUE;

    const VARIANT* value = &result;
    // A result wrapped as a reference to a VARIANT is unwrapped one level before its type is
    // examined.
    if (V_VT(value) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(value))
        value = V_VARIANTREF(value);
    int number = 0;
    // Masking keeps the base type without the by-reference flag, e.g. VT_I2|VT_BYREF (0x4002) &
    // 0xFF gives VT_I2 (2).
    VARTYPE base = V_VT(value) & 0xFF;
    // A VT_BOOL true is VARIANT_TRUE (-1), which is nonzero and so refuses copying; any other
    // result type leaves number at 0, and copying stays allowed.
    if (base == VT_I2 || base == VT_I4 || base == VT_BOOL) {
        if (V_VT(value) & VT_BYREF)
            number = V_I2REF(value) ? *V_I2REF(value) : 0;
        else
            number = V_I2(value);
    }
    VariantClear(&result);
    return number == 0 ? TRUE : FALSE;
}

// --- shared data and owner ----------------------------------------------------

void DocumentEngine::SetProgId(const WCHAR* name)
{
    // A null name keeps the previous ProgID rather than clearing it.
    if (!name)
        return;
    progId_ = name;
}

void DocumentEngine::SetCurrentFile(const WCHAR* path)
{
    // The flag is kept apart from the string so that an empty path still counts as a current file:
    // GetCurrentFile then answers "" rather than null.
    if (path) {
        currentFile_ = path;
        hasCurrentFile_ = true;
    } else {
        currentFile_.clear();
        hasCurrentFile_ = false;
    }
}

HWND DocumentEngine::GetOwnerWindow()
{
    return owner_ ? owner_->GetViewWindow() : nullptr;
}

HWND DocumentEngine::GetOwnerPageWindow()
{
    return owner_ ? owner_->GetPageWindow() : nullptr;
}

HINSTANCE DocumentEngine::GetOwnerInstance()
{
    return owner_ ? owner_->GetInstance() : nullptr;
}

IDispatch* DocumentEngine::GetHostDispatch()
{
    return owner_ ? owner_->GetHostDispatch() : nullptr;
}

IDispatch* DocumentEngine::GetCommandBars()
{
    return owner_ ? owner_->GetCommandBars() : nullptr;
}

void DocumentEngine::RefreshView()
{
    if (owner_)
        owner_->Refresh();
}

HRESULT DocumentEngine::InvokeHostMethod(const WCHAR* name, const std::vector<VARIANT>& args)
{
    IDispatch* host = GetHostDispatch();
    // Without an owner, or without a host object, nothing is called and the caller gets E_POINTER.
    if (!host)
        return E_POINTER;
    LPOLESTR member = const_cast<LPOLESTR>(name);
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = host->GetIDsOfNames(IID_NULL, &member, 1, LOCALE_USER_DEFAULT, &id);
    if (SUCCEEDED(hr)) {
        // IDispatch takes its arguments last first.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        // The VARIANTs are copied bit for bit, so they share the caller's BSTRs; the caller still
        // owns and frees them.
        DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr,
                             static_cast<UINT>(reversed.size()), 0};
        VARIANT result;
        VariantInit(&result);
        hr = host->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        // The method's return value is dropped; only the HRESULT reaches the caller.
        VariantClear(&result);
    }
    host->Release();
    return hr;
}

void DocumentEngine::ShowUIMessage(const WCHAR* text)
{
    VARIANT arg;
    VariantInit(&arg);
    V_VT(&arg) = VT_BSTR;
    // A null text is sent to the host as an empty string.
    V_BSTR(&arg) = SysAllocString(text ? text : u"");
    InvokeHostMethod(u"ShowUIMessage", {arg});
    // The BSTR is freed here, once the call has returned, because InvokeHostMethod's copy does not
    // own it.
    VariantClear(&arg);
}

void DocumentEngine::CloseUIMessage()
{
    InvokeHostMethod(u"CloseUIMessage", {});
}

// --- outline fallback and password prompting ----------------------------------

OutlineItem* DocumentEngine::PageListOutline(int minPages)
{
    if (!pageOutline_) {
        int pages = GetPageCount();
        // A document that is too short answers null without caching anything, so a later call can
        // still build the outline once the page count has reached minPages.
        if (pages < minPages)
            return nullptr;
        pageOutline_ = BuildPageListOutline(pages);
    }
    return pageOutline_;
}

void DocumentEngine::DiscardPageListOutline()
{
    delete pageOutline_;
    // Reset so that the next PageListOutline call builds the outline afresh from the current page
    // count.
    pageOutline_ = nullptr;
}

HINSTANCE DocumentEngine::ResourceModule()
{
    HINSTANCE module = GetOwnerInstance();
    if (!module)
        module = PlatformModule();
    if (!module)
        module = ModuleHandle();
    return module;
}

bool DocumentEngine::PromptForPassword(PasswordBuffer& buffer)
{
    // The dialog's resources come from the owner's module, else the platform layer's; the owner
    // window, which may be null, is its parent. A false result makes LoadWithPasswordPrompts give
    // up with E_FAIL.
    HINSTANCE module = GetOwnerInstance();
    if (!module)
        module = PlatformModule();
    return ShowPasswordDialog(module, GetOwnerWindow(), buffer);
}
