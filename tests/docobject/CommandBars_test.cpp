// The toolbar strip of an activated document as a host and its page script
// see it: the four built-in bars with their buttons and tips, a click on a
// button reaching the viewer's command, and the command bars driven by a
// VBScript run in this process through the script engine, with what the
// script did read back from the real toolbar controls.
#include "support/ZeloTest.h"

#include <activscp.h>
#include <olectl.h>
#include <commctrl.h>

#include <map>
#include <sstream>

#include "support/ComPtr.h"
#include "support/RegistryTools.h"
#include "support/TestContainer.h"

using zelotest::TestContainer;

namespace {

// The class id of the PDF document class, the same value the automation tests use. Every test here
// hosts it on the sample file.
const CLSID kPdf = {0x5C3A7152, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};

// The first WideCharToMultiByte call asks for the needed length, and the second converts into a
// string of that size. Passing the explicit length keeps the terminator out, so an empty input
// gives an empty string.
std::string Utf8(const std::u16string& text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// An object scripts print through: Out.Print "text" appends a line.
class PrintSink : public IDispatch {
public:
    // One entry per Print call, in call order, compared against the expected lines after the
    // script has run.
    std::vector<std::string> lines;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // AddRef and Release return fixed counts and never delete. The sink lives on the test's stack
    // and must outlive the script engine that holds it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override
    {
        *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // The single name Print is matched without regard to case, as VBScript names are, and gets
    // DISPID 1. Any other name, or a request for several names, is unknown.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (count != 1 || CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, names[0], -1, u"Print", -1) != CSTR_EQUAL)
            return DISP_E_UNKNOWNNAME;
        ids[0] = 1;
        return S_OK;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        // Exactly one argument is taken. VariantChangeType turns a number or boolean into text, so
        // Out.Print 5 records "5", and a value that cannot become text is a type mismatch.
        if (id != 1 || !params || params->cArgs != 1)
            return DISP_E_MEMBERNOTFOUND;
        VARIANT text;
        VariantInit(&text);
        if (FAILED(VariantChangeType(&text, &params->rgvarg[0], 0, VT_BSTR)))
            return DISP_E_TYPEMISMATCH;
        lines.push_back(Utf8(V_BSTR(&text)));
        VariantClear(&text);
        return S_OK;
    }
};

// The script site: hands out the named objects and records script errors.
class ScriptSite : public IActiveScriptSite {
public:
    // Named objects by script name. The map holds no references; the test's locals own the
    // objects.
    std::map<std::u16string, IDispatch*> items;
    std::string errors;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IActiveScriptSite)) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetLCID(LCID*) override { return E_NOTIMPL; }
    // The engine asks for each named item here. An IUnknown is handed out, with a new reference,
    // only when the mask asks for it, and type info is never given.
    STDMETHODIMP GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** unknown, ITypeInfo** info) override
    {
        if (info)
            *info = nullptr;
        auto it = items.find(name);
        if (it == items.end())
            return TYPE_E_ELEMENTNOTFOUND;
        if (mask & SCRIPTINFO_IUNKNOWN) {
            it->second->AddRef();
            *unknown = it->second;
        }
        return S_OK;
    }
    STDMETHODIMP GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    STDMETHODIMP OnStateChange(SCRIPTSTATE) override { return S_OK; }
    // Each error is recorded as "line N: 0x<scode>" plus any description. N is 1-based because
    // GetSourcePosition counts from 0.
    STDMETHODIMP OnScriptError(IActiveScriptError* error) override
    {
        EXCEPINFO info = {};
        DWORD context = 0;
        ULONG line = 0;
        LONG column = 0;
        error->GetExceptionInfo(&info);
        error->GetSourcePosition(&context, &line, &column);
        std::ostringstream text;
        text << "line " << line + 1 << ": 0x" << std::hex << info.scode;
        if (info.bstrDescription)
            text << " " << Utf8(info.bstrDescription);
        errors += text.str() + "\n";
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        return S_OK;
    }
    STDMETHODIMP OnEnterScript() override { return S_OK; }
    STDMETHODIMP OnLeaveScript() override { return S_OK; }
};

// Runs VBScript `code` with the named objects; false when the engine is
// missing or refuses the text.
bool RunVBScript(ScriptSite& site, const std::u16string& code)
{
    CLSID vbscript;
    // The engine is found through the VBScript ProgID; if it is not registered, this returns
    // false.
    if (FAILED(CLSIDFromProgID(u"VBScript", &vbscript)))
        return false;
    ComPtr<IActiveScript> script;
    if (FAILED(CoCreateInstance(vbscript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript, script.Out())))
        return false;
    ComPtr<IActiveScriptParse> parse;
    if (FAILED(script->QueryInterface(IID_IActiveScriptParse, parse.Out())) || FAILED(script->SetScriptSite(&site)) ||
        FAILED(parse->InitNew()))
        return false;
    // Each item is added as visible so the script can refer to Document and Out by name.
    for (auto& item : site.items)
        if (FAILED(script->AddNamedItem(item.first.c_str(), SCRIPTITEM_ISVISIBLE)))
            return false;
    EXCEPINFO info = {};
    // Text parsed while the engine is only initialized is queued. It runs when the state is raised
    // to connected on the next line, and Close then lets go of the site and the named items.
    HRESULT hr = parse->ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, &info);
    script->SetScriptState(SCRIPTSTATE_CONNECTED);
    script->Close();
    // A script that failed while running still returns true when the site recorded an error, so
    // callers check site.errors separately.
    return SUCCEEDED(hr) || !site.errors.empty();
}

struct Band {
    HWND toolbar;
    UINT style;
};

// Stops the enumeration at the first window of the rebar class by returning FALSE, and stores its
// handle through found.
BOOL CALLBACK FindRebar(HWND window, LPARAM found)
{
    WCHAR name[64] = {};
    GetClassNameW(window, name, 64);
    if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, name, -1, REBARCLASSNAMEW, -1) == CSTR_EQUAL) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Visits every child and only ever sets the flag to true, never clearing it, so a stale true
// survives a later call.
BOOL CALLBACK FindVisiblePane(HWND window, LPARAM found)
{
    WCHAR name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::u16string(name) == u"_ZeloOleBookmarkWin" && IsWindowVisible(window))
        *reinterpret_cast<bool*>(found) = true;
    return TRUE;
}

struct ButtonInfo {
    int image;
    int command;
};

class CommandBars : public ::testing::Test {
protected:
    // Registers the DLL once for the suite. Unlike the automation suite, no regsvr32 description
    // is kept for failures.
    static void SetUpTestSuite()
    {
        dir_ = new zelotest::ScratchDir("command-bars");
        registered_ = zelotest::RunRegsvr32(false, dir_->HostPath()).exitCode == 0;
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    // Each test creates a fresh PDF document, loads the sample read-only and hosts it. Messages
    // are then pumped for 100 ms so activation can build the toolbars before the frame is searched
    // for the rebar.
    void SetUp() override
    {
        ASSERT_TRUE(registered_);
        ASSERT_EQ(CoCreateInstance(kPdf, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, document_.Out()), S_OK);
        ComPtr<IPersistFile> file;
        ASSERT_EQ(document_->QueryInterface(IID_IPersistFile, file.Out()), S_OK);
        std::u16string sample = zelotest::WindowsPath(zelotest::SourceDir() + "/samples/sample.pdf");
        ASSERT_EQ(file->Load(sample.c_str(), STGM_READ), S_OK);
        ASSERT_EQ(container_.Host(document_.Get()), S_OK);
        TestContainer::Pump(100);
        EnumChildWindows(container_.Frame(), FindRebar, reinterpret_cast<LPARAM>(&rebar_));
        ASSERT_NE(rebar_, nullptr);
    }
    void TearDown() override
    {
        // Closes only while an object is still hosted, since a test may close the container
        // itself.
        if (container_.Object())
            container_.Close();
        document_.Reset();
    }

    // The rebar's bands in order: each band's toolbar and style.
    std::vector<Band> Bands() const
    {
        std::vector<Band> bands;
        // RB_GETBANDCOUNT counts hidden bands too, so a band a script hides keeps its index in
        // this list.
        int count = static_cast<int>(SendMessageW(rebar_, RB_GETBANDCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            REBARBANDINFOW info = {};
            info.cbSize = sizeof(info);
            info.fMask = RBBIM_CHILD | RBBIM_STYLE;
            SendMessageW(rebar_, RB_GETBANDINFOW, i, reinterpret_cast<LPARAM>(&info));
            bands.push_back({info.hwndChild, info.fStyle});
        }
        return bands;
    }
    // Lists each button's image index and command id in toolbar order.
    static std::vector<ButtonInfo> Buttons(HWND toolbar)
    {
        std::vector<ButtonInfo> buttons;
        int count = static_cast<int>(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            TBBUTTON button = {};
            SendMessageW(toolbar, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&button));
            buttons.push_back({button.iBitmap, button.idCommand});
        }
        return buttons;
    }
    static int State(HWND toolbar, int command)
    {
        // TB_GETSTATE takes the command id, not the button's position.
        return static_cast<int>(SendMessageW(toolbar, TB_GETSTATE, command, 0));
    }
    // Commands of the document view, as the host's command target reaches them.
    void UpdateCommands()
    {
        // Exec with no command group and OLECMDID_UPDATECOMMANDS has the view recompute its button
        // states, as a host asks after its own changes.
        ComPtr<IOleCommandTarget> target;
        ASSERT_EQ(document_->QueryInterface(IID_IOleCommandTarget, target.Out()), S_OK);
        EXPECT_EQ(target->Exec(nullptr, OLECMDID_UPDATECOMMANDS, 0, nullptr, nullptr), S_OK);
    }
    // A left click on a toolbar button, as the mouse gives it.
    static void Click(HWND toolbar, int command)
    {
        // TB_GETITEMRECT works by position, so the command is turned into an index first. The
        // click then lands at the center of the button's rectangle.
        int index = static_cast<int>(SendMessageW(toolbar, TB_COMMANDTOINDEX, command, 0));
        RECT r = {};
        SendMessageW(toolbar, TB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
        LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        // The messages are posted, not sent, so the toolbar handles move, press and release in
        // queue order during the pump. Its command then reaches the viewer as a real click's
        // would.
        PostMessageW(toolbar, WM_MOUSEMOVE, 0, at);
        PostMessageW(toolbar, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(toolbar, WM_LBUTTONUP, 0, at);
        TestContainer::Pump(100);
    }

    static zelotest::ScratchDir* dir_;
    static bool registered_;
    TestContainer container_;
    ComPtr<IDispatch> document_;
    HWND rebar_ = nullptr;
};

// Out-of-class definitions of the suite's shared state, set once by SetUpTestSuite.
zelotest::ScratchDir* CommandBars::dir_ = nullptr;
bool CommandBars::registered_ = false;

TEST_F(CommandBars, FourBuiltInBandsWithTheirButtonsImagesAndTips)
{
    // Per band: its image count, then its buttons as image index and command id. The third band's
    // lists hold 8 images while its one button uses image 3, so images and buttons are checked
    // apart.
    struct Expected {
        int images;
        std::vector<ButtonInfo> buttons;
    } expected[] = {
        {4, {{0, 35000}, {1, 35001}, {2, 35003}, {3, 35006}}},
        {14,
         {{0, 35010}, {1, 35011}, {2, 35012}, {3, 35013}, {4, 35017}, {5, 35018}, {6, 35021}, {7, 35022},
          {8, 35014}, {9, 35015}, {10, 35045}, {11, 35046}, {12, 35023}, {13, 35024}}},
        {8, {{3, 36015}}},
        {2, {{0, 36011}, {1, 36010}}},
    };
    std::vector<Band> bands = Bands();
    ASSERT_EQ(bands.size(), 4u);
    for (size_t b = 0; b < bands.size(); ++b) {
        HWND toolbar = bands[b].toolbar;
        ASSERT_NE(toolbar, nullptr) << "band " << b;
        std::vector<ButtonInfo> buttons = Buttons(toolbar);
        ASSERT_EQ(buttons.size(), expected[b].buttons.size()) << "band " << b;
        for (size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i].image, expected[b].buttons[i].image) << "band " << b << " button " << i;
            EXPECT_EQ(buttons[i].command, expected[b].buttons[i].command) << "band " << b << " button " << i;
        }
        // Each image list holds the bar's drawn strip of 32 x 32 images.
        for (UINT message : {TB_GETIMAGELIST, TB_GETHOTIMAGELIST, TB_GETDISABLEDIMAGELIST}) {
            auto list = reinterpret_cast<HIMAGELIST>(SendMessageW(toolbar, message, 0, 0));
            ASSERT_NE(list, nullptr) << "band " << b << " list " << message;
            int cx = 0, cy = 0;
            ImageList_GetIconSize(list, &cx, &cy);
            EXPECT_EQ(cx, 32);
            EXPECT_EQ(cy, 32);
            EXPECT_EQ(ImageList_GetImageCount(list), expected[b].images) << "band " << b << " list " << message;
        }
    }

    // The tip of every button, asked as the toolbar asks its parent (the
    // rebar, which passes it on to the view window and its string table).
    const std::map<int, std::u16string> tips = {
        {35000, u"新建文件."},      {35001, u"打开文件."},      {35003, u"保存文件."},
        {35006, u"打印文档."},      {35010, u"缩放视图到实际大小"}, {35011, u"适合页面."},
        {35012, u"适合宽度."},      {35013, u"适合高度."},      {35014, u"单页显示."},
        {35015, u"双页显示."},      {35017, u"视图放大10%."},   {35018, u"视图缩小10%."},
        {35021, u"切换书签栏."},    {35022, u"切换印章栏."},    {35023, u"图像向左旋转。"},
        {35024, u"图像向右旋转。"}, {35045, u"上一页。"},       {35046, u"下一页。"},
        {36010, u"屏幕区域图像快照"}, {36011, u"查找"},          {36015, u"EKEY盖章。"},
    };
    // Counts the tips asked for. Matching the map's 21 entries shows each button has an expected
    // tip and no entry goes unused.
    size_t asked = 0;
    for (const Band& band : bands) {
        EXPECT_NE(SendMessageW(band.toolbar, TB_GETTOOLTIPS, 0, 0), 0) << "each bar shows tips";
        for (const ButtonInfo& button : Buttons(band.toolbar)) {
            WCHAR buffer[80];
            // The buffer starts with '?', so a notification nobody answers leaves text that cannot
            // match any expected tip.
            buffer[0] = u'?';
            NMTBGETINFOTIPW tip = {};
            tip.hdr.hwndFrom = band.toolbar;
            // idFrom is the toolbar's control id, as the toolbar fills it when it asks for a tip
            // itself.
            tip.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(band.toolbar));
            tip.hdr.code = TBN_GETINFOTIPW;
            tip.pszText = buffer;
            tip.cchTextMax = 80;
            tip.iItem = button.command;
            SendMessageW(GetParent(band.toolbar), WM_NOTIFY, tip.hdr.idFrom, reinterpret_cast<LPARAM>(&tip));
            std::u16string text = buffer;
            auto it = tips.find(button.command);
            ASSERT_NE(it, tips.end());
            EXPECT_EQ(Utf8(text), Utf8(it->second)) << "tip of " << button.command;
            ++asked;
        }
    }
    EXPECT_EQ(asked, tips.size());
}

TEST_F(CommandBars, ButtonStatesFollowTheViewAndClicksReachTheViewer)
{
    std::vector<Band> bands = Bands();
    ASSERT_EQ(bands.size(), 4u);
    // Band 0 holds the file buttons, band 1 zoom and layout, band 3 find and snapshot. Band 2 is
    // not used here.
    HWND normal = bands[0].toolbar;
    HWND zoom = bands[1].toolbar;
    HWND tools = bands[3].toolbar;
    // Right after activation: actual size and single page checked, find and
    // snapshot disabled whatever the engine says, the file buttons usable.
    EXPECT_TRUE(State(zoom, 35010) & TBSTATE_CHECKED);
    EXPECT_TRUE(State(zoom, 35014) & TBSTATE_CHECKED);
    EXPECT_FALSE(State(zoom, 35015) & TBSTATE_CHECKED);
    EXPECT_TRUE(State(zoom, 35015) & TBSTATE_ENABLED);
    EXPECT_FALSE(State(tools, 36010) & TBSTATE_ENABLED);
    EXPECT_FALSE(State(tools, 36011) & TBSTATE_ENABLED);
    for (int id : {35000, 35001, 35003})
        EXPECT_TRUE(State(normal, id) & TBSTATE_ENABLED) << id;

    // A click on "two pages" runs the viewer's command, whose state update
    // moves the check.
    Click(zoom, 35015);
    // Single and two pages exclude each other: checking 35015 clears 35014.
    EXPECT_TRUE(State(zoom, 35015) & TBSTATE_CHECKED);
    EXPECT_FALSE(State(zoom, 35014) & TBSTATE_CHECKED);
    // A click on "bookmarks" shows the side pane.
    bool paneShown = false;
    EnumChildWindows(container_.Frame(), FindVisiblePane, reinterpret_cast<LPARAM>(&paneShown));
    ASSERT_FALSE(paneShown);
    Click(zoom, 35021);
    EnumChildWindows(container_.Frame(), FindVisiblePane, reinterpret_cast<LPARAM>(&paneShown));
    EXPECT_TRUE(paneShown);
    EXPECT_TRUE(State(zoom, 35021) & TBSTATE_CHECKED);
    // Fit width, then zoom in: the fit's check goes with the fit.
    Click(zoom, 35012);
    EXPECT_TRUE(State(zoom, 35012) & TBSTATE_CHECKED);
    EXPECT_FALSE(State(zoom, 35010) & TBSTATE_CHECKED);
    Click(zoom, 35017);
    EXPECT_FALSE(State(zoom, 35012) & TBSTATE_CHECKED);
}

TEST_F(CommandBars, ScriptDrivesTheBarsAndTheToolbarsShowIt)
{
    PrintSink out;
    ScriptSite site;
    // The site keeps raw pointers to the document and the print sink under the names Document and
    // Out, so both must outlive RunVBScript.
    site.items[u"Document"] = document_.Get();
    site.items[u"Out"] = &out;
    // The script reads the four built-in bars and looks one up by name in two casings. It hides
    // and disables ViewZoom, disables and hides buttons by position, and adds "Extra". It then
    // probes indexes past the end, negative and fractional, reads the application, and adds and
    // deletes an unnamed bar.
    const std::u16string script =
        u"Set bars = Document.CommandBars\n"
        u"Out.Print \"count=\" & bars.Count & \" name=\" & TypeName(bars.Name)\n"
        u"For i = 0 To bars.Count - 1\n"
        u"  Set b = bars.Item(i)\n"
        u"  Out.Print i & \"=\" & b.Name & \",\" & b.BuiltIn & \",\" & b.Index & \",\" & b.Visible & \",\" & b.Enabled\n"
        u"Next\n"
        u"Out.Print \"lower=\" & bars.Item(\"viewzoom\").Index & \" same=\" & (bars.Item(\"VIEWZOOM\") Is bars(1))\n"
        u"bars.Item(1).Visible = False\n"
        u"bars.Item(1).Enabled = False\n"
        u"Out.Print \"zoom=\" & bars(1).Visible & \",\" & bars(1).Enabled\n"
        u"bars.Item(0).EnableItem 2, False\n"
        u"bars.Item(3).ShowItem 0, False\n"
        u"bars.Item(3).EnableItem 99, True\n"
        u"Set extra = bars.Add(\"Extra\", 0)\n"
        u"Out.Print \"added=\" & extra.Index & \",\" & extra.Name & \",\" & extra.BuiltIn & \" count=\" & bars.Count\n"
        u"Set ten = bars.Item(10)\n"
        u"Set none = bars.Item(\"nothing here\")\n"
        u"Out.Print \"ten=\" & (ten Is Nothing) & \" none=\" & (none Is Nothing)\n"
        u"On Error Resume Next\n"
        u"Set x = bars.Item(-1)\n"
        u"Out.Print \"negative=\" & Hex(Err.Number)\n"
        u"Err.Clear\n"
        u"Set x = bars.Item(1.5)\n"
        u"Out.Print \"double=\" & Hex(Err.Number)\n"
        u"Err.Clear\n"
        u"On Error Goto 0\n"
        u"Out.Print \"app=\" & extra.Application.Name & \" creator=\" & (extra.Creator = Document.Application.Creator)\n"
        u"Set unnamed = bars.Add()\n"
        u"Out.Print \"unnamed=\" & TypeName(unnamed.Name) & \",\" & unnamed.Index\n"
        u"unnamed.Delete\n"
        u"Out.Print \"deleted=\" & bars.Count & \",\" & unnamed.Index & \",\" & extra.Index\n"
        u"Out.Print \"end\"\n";
    ASSERT_TRUE(RunVBScript(site, script));
    // Errors caught with On Error Resume Next never reach the site, so any recorded error means an
    // uncaught failure.
    EXPECT_EQ(site.errors, "");

    // EnableItem 2 on bar 0 reaches its third button, 35003, and ShowItem 0 on bar 3 its first,
    // 36011. Add() makes a sixth bar at index 5. After Delete the count is back to 5, the deleted
    // bar reports Index -1, and Extra keeps 4.
    std::vector<std::string> expected = {
        "count=4 name=Empty",
        "0=Normal,True,0,True,True",
        "1=ViewZoom,True,1,True,True",
        "2=SecuritySign,True,2,True,True",
        "3=ToolCmd,True,3,True,True",
        "lower=1 same=True",
        "zoom=False,False",
        "added=4,Extra,False count=5",
        "ten=True none=True",
        // E_INVALIDARG, as VBScript numbers it.
        "negative=5",
        "double=5",
        "app (below)",
        "unnamed=Empty,5",
        "deleted=5,-1,4",
        "end",
    };
    ASSERT_EQ(out.lines.size(), expected.size()) << site.errors;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i == 11) {
            // The application object's name is the engine's; the creator the same.
            EXPECT_EQ(out.lines[i].rfind("app=", 0), 0u) << out.lines[i];
            EXPECT_NE(out.lines[i].find(" creator=True"), std::string::npos) << out.lines[i];
            EXPECT_GT(out.lines[i].size(), std::string("app= creator=True").size()) << "a name";
            continue;
        }
        EXPECT_EQ(out.lines[i], expected[i]) << "line " << i;
    }

    // What the script did, on the controls themselves.
    std::vector<Band> bands = Bands();
    // The unnamed bar was deleted, so five bands remain, the last being Extra.
    ASSERT_EQ(bands.size(), 5u) << "four built-in bands and the one added";
    EXPECT_TRUE(bands[1].style & RBBS_HIDDEN) << "the ViewZoom band is hidden";
    EXPECT_FALSE(IsWindowVisible(bands[1].toolbar));
    EXPECT_FALSE(bands[0].style & RBBS_HIDDEN);
    EXPECT_FALSE(State(bands[0].toolbar, 35003) & TBSTATE_ENABLED) << "save disabled by EnableItem";
    // EnableItem touched only the save button; the call with 99 on bar 3 changed nothing and
    // raised no error.
    EXPECT_TRUE(State(bands[0].toolbar, 35001) & TBSTATE_ENABLED) << "only the one button";
    EXPECT_TRUE(State(bands[3].toolbar, 36011) & TBSTATE_HIDDEN) << "find hidden by ShowItem";
    EXPECT_FALSE(State(bands[3].toolbar, 36010) & TBSTATE_HIDDEN);
    EXPECT_EQ(SendMessageW(bands[4].toolbar, TB_BUTTONCOUNT, 0, 0), 0) << "an added bar is empty";

    // The next command update sets the save button again; the hidden band
    // and button stay as the script left them.
    UpdateCommands();
    // The command update re-enables save, while the script's hiding of band and button persists.
    EXPECT_TRUE(State(bands[0].toolbar, 35003) & TBSTATE_ENABLED);
    EXPECT_TRUE(State(bands[3].toolbar, 36011) & TBSTATE_HIDDEN);
    EXPECT_TRUE(Bands()[1].style & RBBS_HIDDEN);
}

TEST_F(CommandBars, AutomationPlumbingOfTheCollection)
{
    LPOLESTR name = const_cast<LPOLESTR>(u"CommandBars");
    DISPID id = 0;
    // The id is resolved by name, as a script would, and reused for both gets below.
    ASSERT_EQ(document_->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(document_->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    ASSERT_EQ(V_VT(&result), VT_DISPATCH);
    ComPtr<IDispatch> bars;
    // A separate reference is taken so the collection stays held after the VARIANT is cleared.
    ASSERT_EQ(V_DISPATCH(&result)->QueryInterface(IID_IDispatch, bars.Out()), S_OK);
    VariantClear(&result);

    // The same collection on every call, while the view lives.
    ASSERT_EQ(document_->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    ComPtr<IUnknown> first, second;
    // Identity is compared through IUnknown, which COM requires to be the same pointer for the
    // same object.
    bars->QueryInterface(IID_IUnknown, first.Out());
    V_DISPATCH(&result)->QueryInterface(IID_IUnknown, second.Out());
    EXPECT_EQ(first.Get(), second.Get());
    VariantClear(&result);

    ComPtr<IProvideClassInfo2> info;
    ASSERT_EQ(bars->QueryInterface(IID_IProvideClassInfo2, info.Out()), S_OK);
    GUID events = {};
    ASSERT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
    // The collection's expected events id and class id, matching the type library table checked in
    // the automation tests.
    const GUID barsEvents = {0x5C3A7140, 0x2B6D, 0x0003, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
    EXPECT_TRUE(IsEqualGUID(events, barsEvents));
    ComPtr<ITypeInfo> cls;
    ASSERT_EQ(info->GetClassInfo(reinterpret_cast<ITypeInfo**>(cls.Out())), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(cls->GetTypeAttr(&attr), S_OK);
    const GUID barsClass = {0x5C3A7140, 0x0003, 0x4E19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
    EXPECT_TRUE(IsEqualGUID(attr->guid, barsClass));
    cls->ReleaseTypeAttr(attr);

    ComPtr<IConnectionPointContainer> points;
    ASSERT_EQ(bars->QueryInterface(IID_IConnectionPointContainer, points.Out()), S_OK);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(points->FindConnectionPoint(IID_IPropertyNotifySink, reinterpret_cast<IConnectionPoint**>(point.Out())), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(points->FindConnectionPoint(barsEvents, reinterpret_cast<IConnectionPoint**>(point.Out())), S_OK);
    PrintSink sink;
    DWORD cookie = 0;
    // Like the documents, the collection gives cookie 123 and accepts any cookie on Unadvise.
    EXPECT_EQ(point->Advise(&sink, &cookie), S_OK);
    EXPECT_EQ(cookie, 123u);
    EXPECT_EQ(point->Unadvise(5), S_OK);

    VARIANT enabled;
    VariantInit(&enabled);
    // The collection also answers DISPID_ENABLED with true.
    EXPECT_EQ(bars->Invoke(DISPID_ENABLED, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &enabled, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(V_VT(&enabled), VT_BOOL);
    EXPECT_EQ(V_BOOL(&enabled), VARIANT_TRUE);

    // Item's index: a negative or floating-point one is refused with
    // E_INVALIDARG, one past the end gives nothing and succeeds.
    LPOLESTR itemName = const_cast<LPOLESTR>(u"Item");
    DISPID itemId = -1;
    ASSERT_EQ(bars->GetIDsOfNames(IID_NULL, &itemName, 1, 0, &itemId), S_OK);
    // Item is DISPID 0, the default member, which lets scripts write bars(1).
    EXPECT_EQ(itemId, 0);
    // VT_R8 1 is refused although whole, so the type decides, not the value. Index 10 lies past
    // the four bars and gives no object with S_OK. VT_I2 and VT_INT indexes are accepted.
    struct IndexCase {
        VARTYPE type;
        double value;
        HRESULT expected;
        bool found;
    } cases[] = {
        {VT_I4, -1, E_INVALIDARG, false}, {VT_R8, 1, E_INVALIDARG, false}, {VT_I4, 10, S_OK, false},
        {VT_I2, 3, S_OK, true},           {VT_INT, 0, S_OK, true},
    };
    for (const IndexCase& c : cases) {
        VARIANT index;
        VariantInit(&index);
        V_VT(&index) = c.type;
        if (c.type == VT_R8)
            V_R8(&index) = c.value;
        else if (c.type == VT_I2)
            V_I2(&index) = static_cast<SHORT>(c.value);
        else
            V_I4(&index) = static_cast<LONG>(c.value);
        DISPPARAMS params = {&index, nullptr, 1, 0};
        EXCEPINFO exception = {};
        VARIANT item;
        VariantInit(&item);
        HRESULT hr = bars->Invoke(itemId, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &item, &exception, nullptr);
        // An error raised as an exception is unwrapped to its scode, so either way of reporting
        // E_INVALIDARG compares alike.
        if (hr == DISP_E_EXCEPTION)
            hr = exception.scode;
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        EXPECT_EQ(hr, c.expected) << "type " << c.type << " value " << c.value;
        EXPECT_EQ(V_VT(&item) == VT_DISPATCH && V_DISPATCH(&item) != nullptr, c.found) << "type " << c.type;
        VariantClear(&item);
    }

    // A script that still holds the collection after the view is gone gets
    // answers, not a crash: no bars, no windows.
    container_.Close();
    LPOLESTR countName = const_cast<LPOLESTR>(u"Count");
    DISPID countId = 0;
    ASSERT_EQ(bars->GetIDsOfNames(IID_NULL, &countName, 1, 0, &countId), S_OK);
    // After the view is closed the held collection still answers Count, now with 0.
    ASSERT_EQ(bars->Invoke(countId, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(V_VT(&result), VT_I4);
    EXPECT_EQ(V_I4(&result), 0);
}

} // namespace
