// Runs a script in Wine's script engine the way a page hosts one: the
// container is the script's site, hands the engine named objects (the
// activated document among them) and hears of every error the script
// raises, with its line and message.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <activscp.h>

#include <string>
#include <utility>
#include <vector>

// What the engine reported through OnScriptError.
struct ScriptError {
    bool raised = false;
    ULONG line = 0;   // counted from 1
    LONG column = 0;  // counted from 1
    HRESULT code = S_OK;
    std::u16string message;
    std::u16string lineText;
};

class ScriptHost : public IActiveScriptSite, public IActiveScriptSiteWindow {
public:
    // `window`: the owner of anything the engine shows.
    explicit ScriptHost(HWND window) : window_(window) {}
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    // Exposes `object` to the script under `name` (referenced until the
    // host is destroyed).
    void AddObject(const std::u16string& name, IDispatch* object);

    // Parses and runs `text` in the engine of `language` ("VBScript") and
    // closes the engine.  S_OK only when the engine ran the script to its
    // end and reported no error; otherwise the failure, with `error` set
    // when the engine reported one.
    HRESULT Run(const std::u16string& language, const std::u16string& text);
    const ScriptError& Error() const { return error_; }
    // "line N, column C: message (code) -- source line" for a report.
    std::string Describe() const;

    // IUnknown (the host lives as long as its owner keeps it)
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }
    // IActiveScriptSite
    STDMETHODIMP GetLCID(LCID* lcid) override;
    STDMETHODIMP GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override;
    STDMETHODIMP GetDocVersionString(BSTR* version) override;
    STDMETHODIMP OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    STDMETHODIMP OnStateChange(SCRIPTSTATE) override { return S_OK; }
    STDMETHODIMP OnScriptError(IActiveScriptError* error) override;
    STDMETHODIMP OnEnterScript() override { return S_OK; }
    STDMETHODIMP OnLeaveScript() override { return S_OK; }
    // IActiveScriptSiteWindow
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }

private:
    ULONG refs_ = 1;
    HWND window_;
    std::vector<std::pair<std::u16string, IDispatch*>> objects_;
    std::u16string text_;
    ScriptError error_;
};

// The text of a script file: ANSI (the system code page), as script hosts
// read it; empty when it cannot be read.
bool ReadScriptFile(const std::u16string& path, std::u16string* text);
