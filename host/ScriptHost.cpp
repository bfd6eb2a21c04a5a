/*
 * Runs a script text in a Windows Script engine chosen by ProgID, acting as that engine's site.
 * Objects registered with AddObject are held with a reference until destruction. Run announces
 * each one with AddNamedItem, and the engine later fetches it through GetItemInfo. OnScriptError
 * keeps the first error, with its position and source line, in error_, and Describe formats that
 * record. ReadScriptFile loads a script text from disk.
 */
#include "host/ScriptHost.h"

#include <cstdio>

#include "host/DemoSupport.h"

ScriptHost::~ScriptHost()
{
    for (auto& object : objects_)
        object.second->Release();
}

void ScriptHost::AddObject(const std::u16string& name, IDispatch* object)
{
    // The reference taken here is dropped by the destructor, so the caller may release its own.
    object->AddRef();
    objects_.emplace_back(name, object);
}

HRESULT ScriptHost::Run(const std::u16string& language, const std::u16string& text)
{
    // error_ is reset and the text kept first, because OnScriptError runs during parsing and reads
    // text_.
    error_ = ScriptError{};
    text_ = text;
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(language.c_str(), &clsid);
    if (FAILED(hr))
        return hr;
    IActiveScript* engine = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript, reinterpret_cast<void**>(&engine));
    if (FAILED(hr))
        return hr;
    IActiveScriptParse* parse = nullptr;
    hr = engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse));
    // Each step runs only if all before it succeeded; whatever the outcome, parse is released and
    // the engine closed.
    if (SUCCEEDED(hr))
        hr = engine->SetScriptSite(this);
    if (SUCCEEDED(hr))
        hr = parse->InitNew();
    for (size_t i = 0; SUCCEEDED(hr) && i < objects_.size(); ++i)
        hr = engine->AddNamedItem(objects_[i].first.c_str(), SCRIPTITEM_ISVISIBLE);
    // The script runs as it is parsed once the engine is started.
    if (SUCCEEDED(hr))
        hr = engine->SetScriptState(SCRIPTSTATE_STARTED);
    if (SUCCEEDED(hr)) {
        EXCEPINFO exception = {};
        hr = parse->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISVISIBLE, nullptr,
                                    &exception);
        // The parse exception is discarded. Its strings are freed, and any left null by the zero
        // initialisation are accepted by SysFreeString.
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    }
    if (parse)
        parse->Release();
    engine->Close();
    engine->Release();
    // An error reported to the site outranks hr, and a reported error without a failure code
    // becomes E_FAIL.
    if (error_.raised)
        return FAILED(error_.code) ? error_.code : E_FAIL;
    return hr;
}

std::string ScriptHost::Describe() const
{
    if (!error_.raised)
        return "no error reported";
    char where[64];
    snprintf(where, sizeof(where), "line %lu, column %ld: ", static_cast<unsigned long>(error_.line),
             static_cast<long>(error_.column));
    std::string text = where + (error_.message.empty() ? std::string("(no message)") : Utf8(error_.message));
    text += " (" + HresultText(error_.code) + ")";
    if (!error_.lineText.empty())
        text += " -- " + Utf8(error_.lineText);
    return text;
}

HRESULT ScriptHost::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IActiveScriptSite))
        *ppv = static_cast<IActiveScriptSite*>(this);
    else if (IsEqualIID(riid, IID_IActiveScriptSiteWindow))
        *ppv = static_cast<IActiveScriptSiteWindow*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT ScriptHost::GetLCID(LCID* lcid)
{
    if (!lcid)
        return E_POINTER;
    *lcid = GetUserDefaultLCID();
    return S_OK;
}

HRESULT ScriptHost::GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info)
{
    if (mask & SCRIPTINFO_IUNKNOWN) {
        if (!item)
            return E_POINTER;
        *item = nullptr;
    }
    if (mask & SCRIPTINFO_ITYPEINFO) {
        if (!info)
            return E_POINTER;
        *info = nullptr;
    }
    for (auto& object : objects_) {
        // Names match case-insensitively; a null name matches nothing.
        if (!name || lstrcmpiW(name, object.first.c_str()) != 0)
            continue;
        if (mask & SCRIPTINFO_IUNKNOWN) {
            object.second->AddRef();
            *item = object.second;
        }
        // Type info is optional: when GetTypeInfo fails, as HostObject's always does, info stays
        // null and the call still succeeds.
        if ((mask & SCRIPTINFO_ITYPEINFO) && FAILED(object.second->GetTypeInfo(0, 0, info)))
            *info = nullptr;
        return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT ScriptHost::GetDocVersionString(BSTR* version)
{
    if (version)
        *version = nullptr;
    return E_NOTIMPL;
}

HRESULT ScriptHost::OnScriptError(IActiveScriptError* error)
{
    // The first error is the one that stopped the script.
    if (!error || error_.raised)
        return S_OK;
    error_.raised = true;
    EXCEPINFO exception = {};
    if (SUCCEEDED(error->GetExceptionInfo(&exception))) {
        // The description may be filled only on demand, so the deferred fill-in runs before any
        // field is read.
        if (exception.pfnDeferredFillIn)
            exception.pfnDeferredFillIn(&exception);
        // scode wins; a zero scode falls back to the 16-bit wCode.
        error_.code = exception.scode ? exception.scode : static_cast<HRESULT>(exception.wCode);
        if (exception.bstrDescription)
            error_.message = exception.bstrDescription;
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    }
    DWORD context = 0;
    ULONG line = 0;
    LONG column = 0;
    if (SUCCEEDED(error->GetSourcePosition(&context, &line, &column))) {
        // The engine's position is 0-based; the stored one is 1-based.
        error_.line = line + 1;
        error_.column = column + 1;
        // The line as the script has it.
        size_t start = 0;
        for (ULONG i = 0; i < line && start != std::u16string::npos; ++i) {
            start = text_.find(u'\n', start);
            if (start != std::u16string::npos)
                ++start;
        }
        if (start != std::u16string::npos && start < text_.size()) {
            // The line stops before a \r or \n, so CRLF text keeps no trailing \r; the last line
            // runs to the end of the text.
            size_t end = text_.find_first_of(u"\r\n", start);
            error_.lineText = text_.substr(start, end == std::u16string::npos ? end : end - start);
        }
    }
    // Without a description, the system message for the code is used, trimmed of trailing newline,
    // carriage return and space characters.
    if (error_.message.empty() && FAILED(error_.code)) {
        WCHAR text[512] = {};
        if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(error_.code), 0, text, 512, nullptr)) {
            error_.message = text;
            while (!error_.message.empty() && (error_.message.back() == u'\n' || error_.message.back() == u'\r' ||
                                               error_.message.back() == u' '))
                error_.message.pop_back();
        }
    }
    return S_OK;
}

HRESULT ScriptHost::GetWindow(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = window_;
    return S_OK;
}

bool ReadScriptFile(const std::u16string& path, std::u16string* text)
{
    text->clear();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    bool ok = true;
    // ok is set on every read. The loop ends at end of file, when ReadFile succeeds with zero
    // bytes, or on a read error, which returns false.
    while ((ok = ReadFile(file, chunk, sizeof(chunk), &got, nullptr) != FALSE) && got > 0)
        bytes.append(chunk, got);
    CloseHandle(file);
    if (!ok)
        return false;
    // The bytes are decoded with the ANSI code page; an empty file gives an empty text and true.
    int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    text->resize(static_cast<size_t>(n));
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), &(*text)[0], n);
    return true;
}
