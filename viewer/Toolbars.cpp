/*
 * Builds and keeps a rebar holding one band per command bar, each band's child being a toolbar
 * window. Create makes the rebar, then creates the built-in bars from a fixed table, fills their
 * three image lists and their buttons, and sizes each band to its buttons. The bars are held as
 * shared pointers in bars_, in insertion order; built-in bars are also tracked weakly in builtIn_,
 * and bars that scripts delete move weakly into deleted_, so that ForgetWindows can still clear
 * their window handles. Bands are found again by their child window each time they are needed, and
 * button-state and caption updates read the current value first and write only on a change.
 */
#include "viewer/Toolbars.h"

#include "platform/ModuleState.h"
#include "resources/toolbar_ids.h"
#include "resources/viewer_ids.h"

namespace {

constexpr DWORD kRebarStyle = 0x4600A041;   // RBS_DBLCLKTOGGLE | RBS_AUTOSIZE | CCS_NODIVIDER | CCS_TOP
constexpr DWORD kToolbarStyle = 0x50008944; // visible flat transparent toolbar with tips, placed by the band
// Buttons and image-list cells are this many pixels square, and every band is created exactly this
// high.
constexpr int kButton = 32;
// Each toolbar's control id is this base plus the band position it was inserted at.
constexpr int kToolbarIdBase = 2000;
constexpr COLORREF kButtonHighlight = 0x8DF7FA;

// One button of a built-in bar: the index of its image in the bar's strips and the command it
// sends.
struct ButtonSpec {
    int image;
    WORD command;
};

// Table entry for a built-in bar: its name, the resources for its normal, hot and disabled image
// strips, the number of images, which is the initial size of each image list, and its buttons.
struct BarSpec {
    const WCHAR* name;
    UINT bitmaps[3]; // normal, hot, disabled
    int images;
    std::vector<ButtonSpec> buttons;
};

// The table is indexed by ToolbarStrip::BuiltIn, so its entries follow that enum's order, and
// `which` must lie in 0..kBuiltInCount-1; the SecuritySign strip is given 8 images, of which only
// image 3 has a button.
const BarSpec& BuiltInSpec(int which)
{
    static const BarSpec specs[ToolbarStrip::kBuiltInCount] = {
        {u"Normal",
         {IDB_NORMAL_BAR, IDB_NORMAL_BAR_HOT, IDB_NORMAL_BAR_DISABLED},
         4,
         {{0, ID_FILE_NEW}, {1, ID_FILE_OPEN}, {2, ID_FILE_SAVE}, {3, ID_FILE_PRINT}}},
        {u"ViewZoom",
         {IDB_VIEWZOOM_BAR, IDB_VIEWZOOM_BAR_HOT, IDB_VIEWZOOM_BAR_DISABLED},
         14,
         {{0, ID_VIEW_ACTUALSIZE},
          {1, ID_VIEW_FITPAGE},
          {2, ID_VIEW_FITWIDTH},
          {3, ID_VIEW_FITHEIGHT},
          {4, ID_VIEW_ZOOMIN},
          {5, ID_VIEW_ZOOMOUT},
          {6, ID_VIEW_BOOKMARKS},
          {7, ID_VIEW_SEALS},
          {8, ID_VIEW_SINGLEPAGE},
          {9, ID_VIEW_DOUBLEPAGE},
          {10, ID_VIEW_PREVPAGE},
          {11, ID_VIEW_NEXTPAGE},
          {12, ID_VIEW_ROTATELEFT},
          {13, ID_VIEW_ROTATERIGHT}}},
        {u"SecuritySign", {IDB_SEAL_BAR, IDB_SEAL_BAR_HOT, IDB_SEAL_BAR_DISABLED}, 8, {{3, ID_SEAL_EKEY}}},
        {u"ToolCmd", {IDB_TOOL_BAR, IDB_TOOL_BAR_HOT, IDB_TOOL_BAR_DISABLED}, 2, {{0, ID_TOOL_FIND}, {1, ID_TOOL_SNAPSHOT}}},
    };
    return specs[which];
}

// These four view commands get BTNS_CHECK, so their checked bit, which SetButtonState drives,
// shows them as latched.
bool IsCheckButton(WORD command)
{
    return command == ID_VIEW_BOOKMARKS || command == ID_VIEW_SEALS || command == ID_VIEW_SINGLEPAGE ||
           command == ID_VIEW_DOUBLEPAGE;
}

// A zeroed band info with cbSize and the field mask set, as every RB_GETBANDINFOW and
// RB_SETBANDINFOW call here passes.
REBARBANDINFOW BandInfo(UINT mask)
{
    REBARBANDINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = mask;
    return info;
}

} // namespace

// A bar still holding a live window destroys it; after ForgetWindows the handle is null, so a
// window that goes with the rebar is not destroyed a second time.
ToolbarBar::~ToolbarBar()
{
    if (toolbar && IsWindow(toolbar))
        DestroyWindow(toolbar);
}

// ForgetWindows runs first, so any bar whose last holder this was finds no window to destroy; the
// band background bitmap belongs to the strip.
ToolbarStrip::~ToolbarStrip()
{
    ForgetWindows();
    if (bandBackground_)
        DeleteObject(bandBackground_);
}

HWND ToolbarStrip::Create(HINSTANCE module, HWND parent, const RECT& rect)
{
    // A second call returns the existing rebar and changes nothing.
    if (rebar_)
        return rebar_;
    module_ = module;
    // The rebar and toolbar window classes must be registered before CreateWindowExW can create
    // them.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_COOL_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    rebar_ = CreateWindowExW(WS_EX_TOOLWINDOW, REBARCLASSNAMEW, nullptr, kRebarStyle, rect.left, rect.top,
                             rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, module, nullptr);
    if (!rebar_)
        return nullptr;
    // An empty REBARINFO is sent: the rebar gets no image list.
    REBARINFO bar = {};
    bar.cbSize = sizeof(bar);
    SendMessageW(rebar_, RB_SETBARINFO, 0, reinterpret_cast<LPARAM>(&bar));
    // The background is loaded only once; ForgetWindows does not free it, so a later Create reuses
    // it.
    if (!bandBackground_)
        bandBackground_ = static_cast<HBITMAP>(
            LoadImageW(module, MAKEINTRESOURCEW(IDB_BAND_BACKGROUND), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));

    // A built-in bar that cannot be created is skipped and its builtIn_ slot stays empty, so later
    // built-in operations on it do nothing.
    for (int which = 0; which < kBuiltInCount; ++which) {
        std::shared_ptr<ToolbarBar> bar = CreateBar(BuiltInSpec(which).name, true, -1);
        if (!bar)
            continue;
        builtIn_[which] = bar;
        AddImagesAndButtons(*bar, which);
        FitBandToButtons(*bar);
    }
    // Stretching runs after all the bands are in, so the band it widens is the final last one.
    StretchLastBand();
    return rebar_;
}

void ToolbarStrip::ForgetWindows()
{
    // The toolbars are the rebar's children: they go with it.
    for (auto& bar : bars_)
        bar->toolbar = nullptr;
    // Deleted bars that something still holds are cleared too; weak pointers whose bars are gone
    // are skipped.
    for (auto& weak : deleted_)
        if (auto bar = weak.lock())
            bar->toolbar = nullptr;
    // A strip created again starts with new bars.
    bars_.clear();
    deleted_.clear();
    // The builtIn_ slots are emptied so that a new Create fills them afresh.
    for (auto& weak : builtIn_)
        weak.reset();
    // The image lists belong to the strip and are destroyed here along with the windows that used
    // them.
    for (HIMAGELIST list : imageLists_)
        ImageList_Destroy(list);
    imageLists_.clear();
    rebar_ = nullptr;
}

int ToolbarStrip::BarHeight() const
{
    return rebar_ ? static_cast<int>(SendMessageW(rebar_, RB_GETBARHEIGHT, 0, 0)) : 0;
}

void ToolbarStrip::StretchLastBand()
{
    if (!rebar_)
        return;
    // RB_MAXIMIZEBAND takes a zero-based index, hence bands - 1; with no bands nothing is sent.
    int bands = static_cast<int>(SendMessageW(rebar_, RB_GETBANDCOUNT, 0, 0));
    if (bands > 0)
        SendMessageW(rebar_, RB_MAXIMIZEBAND, bands - 1, 0);
}

// Null for an index past the end.
std::shared_ptr<ToolbarBar> ToolbarStrip::Bar(size_t index) const
{
    return index < bars_.size() ? bars_[index] : nullptr;
}

std::shared_ptr<ToolbarBar> ToolbarStrip::FindBar(const WCHAR* name) const
{
    if (!name)
        return nullptr;
    for (const auto& bar : bars_) {
        // An unnamed bar compares as the empty string; the -1 lengths mean both strings end at
        // their terminators, and the thread locale decides equality.
        const WCHAR* own = bar->hasName ? bar->name.c_str() : u"";
        if (CompareStringW(GetThreadLocale(), NORM_IGNORECASE | NORM_IGNOREWIDTH, own, -1, name, -1) == CSTR_EQUAL)
            return bar;
    }
    return nullptr;
}

// A linear search by address; -1 when the bar is not in bars_.
int ToolbarStrip::IndexOf(const ToolbarBar* bar) const
{
    for (size_t i = 0; i < bars_.size(); ++i)
        if (bars_[i].get() == bar)
            return static_cast<int>(i);
    return -1;
}

std::shared_ptr<ToolbarBar> ToolbarStrip::AddBar(const WCHAR* name)
{
    // Script bars are not built in and always go after the last band.
    return CreateBar(name, false, -1);
}

std::shared_ptr<ToolbarBar> ToolbarStrip::CreateBar(const WCHAR* name, bool builtIn, int position)
{
    if (!rebar_)
        return nullptr;
    auto bar = std::make_shared<ToolbarBar>();
    bar->builtIn = builtIn;
    // A null or empty name leaves hasName false.
    if (name && name[0]) {
        bar->hasName = true;
        bar->name = name;
    }
    // -1 means after the last band; the resulting position is the band index, the band's wID and
    // part of the toolbar's control id.
    if (position < 0)
        position = static_cast<int>(SendMessageW(rebar_, RB_GETBANDCOUNT, 0, 0));

    // The toolbar is a child of the rebar, 64 wide and one button high; the band sizes it
    // afterwards.
    bar->toolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, kToolbarStyle, 0, 0, 64, kButton, rebar_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(kToolbarIdBase + position)),
                                   module_, nullptr);
    if (!bar->toolbar)
        return nullptr;
    HWND tb = bar->toolbar;
    // TB_BUTTONSTRUCTSIZE has to come before any buttons are added; buttons are then fixed at 32 x
    // 32 with no padding.
    SendMessageW(tb, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageW(tb, TB_SETBUTTONSIZE, 0, MAKELPARAM(kButton, kButton));
    SendMessageW(tb, TB_SETPADDING, 0, MAKELPARAM(0, 0));
    // Only the button highlight colour is set; CLR_DEFAULT keeps the default shadow colour.
    COLORSCHEME scheme = {};
    scheme.dwSize = sizeof(scheme);
    scheme.clrBtnHighlight = kButtonHighlight;
    scheme.clrBtnShadow = CLR_DEFAULT;
    SendMessageW(tb, TB_SETCOLORSCHEME, 0, reinterpret_cast<LPARAM>(&scheme));
    // When ToolbarStyleFlag is set, the masked padding and spacing fields are sent as zero, except
    // the bar padding, which is -1.
    if (ToolbarStyleFlag()) {
        TBMETRICS metrics = {};
        metrics.cbSize = sizeof(metrics);
        metrics.dwMask = TBMF_PAD | TBMF_BARPAD | TBMF_BUTTONSPACING;
        metrics.cyBarPad = -1;
        SendMessageW(tb, TB_SETMETRICS, 0, reinterpret_cast<LPARAM>(&metrics));
    }

    REBARBANDINFOW band = BandInfo(RBBIM_STYLE | RBBIM_COLORS | RBBIM_BACKGROUND | RBBIM_CHILD | RBBIM_CHILDSIZE |
                                   RBBIM_SIZE | RBBIM_ID | RBBIM_IDEALSIZE);
    // Built-in bands start without a caption, as the first command update
    // leaves them unless a bar shows one (SetBandCaption).
    band.fStyle = RBBS_GRIPPERALWAYS | RBBS_TOPALIGN | (builtIn ? RBBS_HIDETITLE : 0);
    // Zero foreground and background colours, with the shared background bitmap painted behind the
    // toolbar.
    band.clrFore = 0;
    band.clrBack = 0;
    band.hbmBack = bandBackground_;
    band.hwndChild = tb;
    // Every band starts 64 wide and exactly one button high; FitBandToButtons widens a built-in
    // band once its buttons exist.
    band.cxMinChild = 64;
    band.cyMinChild = kButton;
    band.cx = 64;
    band.wID = static_cast<UINT>(position);
    band.cyChild = kButton;
    band.cyMaxChild = kButton;
    band.cyIntegral = 0;
    band.cxIdeal = 64;
    // Only a bar whose band was inserted joins bars_.
    if (!SendMessageW(rebar_, RB_INSERTBANDW, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(&band)))
        return nullptr; // the bar's destructor takes the toolbar back
    bars_.push_back(bar);
    return bar;
}

bool ToolbarStrip::AddImagesAndButtons(ToolbarBar& bar, int which)
{
    const BarSpec& spec = BuiltInSpec(which);
    const UINT kinds[3] = {TB_SETIMAGELIST, TB_SETHOTIMAGELIST, TB_SETDISABLEDIMAGELIST};
    for (int i = 0; i < 3; ++i) {
        // Each list starts sized for spec.images images and grows by one; a list that cannot be
        // created is skipped, and its toolbar message is not sent.
        HIMAGELIST list = ImageList_Create(kButton, kButton, ILC_COLOR32, spec.images, 1);
        if (!list)
            continue;
        // The list is recorded at once, so ForgetWindows destroys it even when its bitmap fails to
        // load.
        imageLists_.push_back(list);
        auto bitmap = static_cast<HBITMAP>(
            LoadImageW(module_, MAKEINTRESOURCEW(spec.bitmaps[i]), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        if (bitmap) {
            // ImageList_Add cuts the strip into 32-pixel-wide images; the list keeps its own copy,
            // so the bitmap can be deleted right away.
            ImageList_Add(list, bitmap, nullptr);
            DeleteObject(bitmap);
        }
        SendMessageW(bar.toolbar, kinds[i], 0, reinterpret_cast<LPARAM>(list));
    }
    std::vector<TBBUTTON> buttons;
    for (const ButtonSpec& b : spec.buttons) {
        TBBUTTON button = {};
        button.iBitmap = b.image;
        button.idCommand = b.command;
        // Single page shows pressed until the first command update.
        button.fsState = b.command == ID_VIEW_SINGLEPAGE ? TBSTATE_PRESSED : TBSTATE_ENABLED;
        // BTNS_AUTOSIZE lets the width follow the image, and iString = -1 gives the button no
        // text.
        button.fsStyle = BTNS_AUTOSIZE | (IsCheckButton(b.command) ? BTNS_CHECK : 0);
        button.iString = -1;
        buttons.push_back(button);
    }
    // All the buttons go in with one TB_ADDBUTTONSW; the result says whether that succeeded.
    return SendMessageW(bar.toolbar, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data())) != 0;
}

// Band indexes shift whenever a band is deleted, so a toolbar's band is found each time by
// matching the child window; -1 when no band holds it.
int ToolbarStrip::BandOf(HWND toolbar) const
{
    if (!rebar_ || !toolbar)
        return -1;
    int bands = static_cast<int>(SendMessageW(rebar_, RB_GETBANDCOUNT, 0, 0));
    for (int i = 0; i < bands; ++i) {
        REBARBANDINFOW band = BandInfo(RBBIM_CHILD);
        if (SendMessageW(rebar_, RB_GETBANDINFOW, i, reinterpret_cast<LPARAM>(&band)) && band.hwndChild == toolbar)
            return i;
    }
    return -1;
}

void ToolbarStrip::FitBandToButtons(const ToolbarBar& bar)
{
    // TB_GETMAXSIZE gives the size of the bar's visible buttons; the band's height is fixed to it,
    // and its minimum, current and ideal widths become that width plus 5; for example, 128 x 32
    // gives a band 133 wide and 32 high.
    int index = BandOf(bar.toolbar);
    if (index < 0)
        return;
    SIZE size = {};
    SendMessageW(bar.toolbar, TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&size));
    REBARBANDINFOW band = BandInfo(RBBIM_CHILDSIZE | RBBIM_SIZE | RBBIM_IDEALSIZE);
    band.cxMinChild = static_cast<UINT>(size.cx + 5);
    band.cyMinChild = static_cast<UINT>(size.cy);
    band.cx = band.cxIdeal = static_cast<UINT>(size.cx + 5);
    band.cyChild = band.cyMaxChild = static_cast<UINT>(size.cy);
    band.cyIntegral = 0;
    SendMessageW(rebar_, RB_SETBANDINFOW, index, reinterpret_cast<LPARAM>(&band));
}

void ToolbarStrip::FitBandToButtons(BuiltIn which)
{
    // Nothing happens when the built-in bar was never made or has already gone.
    if (auto bar = builtIn_[which].lock())
        FitBandToButtons(*bar);
}

bool ToolbarStrip::DeleteBar(const ToolbarBar* bar)
{
    // A bar that is not in the strip is refused; a bar whose band is not found is still taken out.
    int position = IndexOf(bar);
    if (position < 0)
        return false;
    int band = BandOf(bar->toolbar);
    if (band >= 0)
        SendMessageW(rebar_, RB_DELETEBAND, band, 0);
    // The bar is copied into deleted_ before the erase; other holders keep the bar and its window
    // handle, while ForgetWindows can still reach it.
    deleted_.push_back(bars_[position]);
    bars_.erase(bars_.begin() + position);
    return true;
}

void ToolbarStrip::SetBarVisible(ToolbarBar& bar, bool visible)
{
    // The flag is stored even when no band is found, and then nothing else changes.
    bar.visible = visible;
    int band = BandOf(bar.toolbar);
    if (band >= 0)
        SendMessageW(rebar_, RB_SHOWBAND, band, visible ? TRUE : FALSE);
}

namespace {

// Rewrites one state bit of the button at `index`; nothing for no button.
void ChangeItemState(HWND toolbar, int index, BYTE bit, bool set)
{
    // The index picks the button by position, but TB_GETSTATE and TB_SETSTATE take a command id,
    // so the button's id is read first; a state of -1 means no such command.
    if (!toolbar || index < 0)
        return;
    TBBUTTON button = {};
    if (!SendMessageW(toolbar, TB_GETBUTTON, index, reinterpret_cast<LPARAM>(&button)))
        return;
    LRESULT state = SendMessageW(toolbar, TB_GETSTATE, button.idCommand, 0);
    if (state == -1)
        return;
    // The state bits sit in the low byte; one bit is set or cleared and the others are kept.
    BYTE bits = static_cast<BYTE>(state);
    bits = set ? (bits | bit) : (bits & ~bit);
    SendMessageW(toolbar, TB_SETSTATE, button.idCommand, MAKELPARAM(bits, 0));
}

} // namespace

void ToolbarStrip::EnableItem(const ToolbarBar& bar, int index, bool enable)
{
    ChangeItemState(bar.toolbar, index, TBSTATE_ENABLED, enable);
}

void ToolbarStrip::ShowItem(const ToolbarBar& bar, int index, bool show)
{
    // Hiding sets TBSTATE_HIDDEN, so the value of show is inverted.
    ChangeItemState(bar.toolbar, index, TBSTATE_HIDDEN, !show);
}

// Null when the bar has gone or its window was forgotten.
HWND ToolbarStrip::BuiltInToolbar(BuiltIn which) const
{
    auto bar = builtIn_[which].lock();
    return bar ? bar->toolbar : nullptr;
}

int ToolbarStrip::ButtonState(BuiltIn which, WORD command) const
{
    HWND toolbar = BuiltInToolbar(which);
    // -1 also when there is no toolbar, the same value TB_GETSTATE returns for an unknown command.
    return toolbar ? static_cast<int>(SendMessageW(toolbar, TB_GETSTATE, command, 0)) : -1;
}

void ToolbarStrip::SetButtonState(BuiltIn which, WORD command, bool enabled, bool checked)
{
    HWND toolbar = BuiltInToolbar(which);
    if (!toolbar)
        return;
    LRESULT state = SendMessageW(toolbar, TB_GETSTATE, command, 0);
    if (state == -1)
        return;
    // For example, an old state of TBSTATE_ENABLED with enabled and checked both true gives
    // ENABLED | CHECKED; that differs, so it is sent.
    BYTE old = static_cast<BYTE>(state);
    BYTE bits = old;
    bits = enabled ? (bits | TBSTATE_ENABLED) : (bits & ~TBSTATE_ENABLED);
    bits = checked ? (bits | TBSTATE_CHECKED) : (bits & ~TBSTATE_CHECKED);
    // Scrolling updates the page buttons at every step: an unchanged
    // button is left alone (setting it repaints it).
    if (bits != old)
        SendMessageW(toolbar, TB_SETSTATE, command, MAKELPARAM(bits, 0));
}

void ToolbarStrip::SetBandCaption(BuiltIn which, const WCHAR* text)
{
    auto bar = builtIn_[which].lock();
    int index = bar ? BandOf(bar->toolbar) : -1;
    if (index < 0)
        return;
    // Every command update comes here; a band that already shows the
    // caption is not touched, since setting it lays the strip out again.
    WCHAR current[256] = {};
    // The band's style and up to 255 characters of its caption are read into current; cch counts
    // the terminator.
    REBARBANDINFOW band = BandInfo(RBBIM_STYLE | RBBIM_TEXT);
    band.lpText = current;
    band.cch = 256;
    SendMessageW(rebar_, RB_GETBANDINFOW, index, reinterpret_cast<LPARAM>(&band));
    bool wanted = text && text[0];
    bool hidden = (band.fStyle & RBBS_HIDETITLE) != 0;
    // A wanted caption counts as already shown when the title is not hidden and equals the first
    // 255 characters of text, all the buffer can hold; no caption counts as shown when the title
    // is hidden and empty.
    if (wanted ? (!hidden && std::u16string(current) == std::u16string(text).substr(0, 255)) : (hidden && !current[0]))
        return;
    band.fMask = RBBIM_STYLE | RBBIM_TEXT;
    // The style keeps its other flags; only RBBS_HIDETITLE changes, and the text is given or
    // removed with it.
    if (text && text[0]) {
        band.fStyle &= ~RBBS_HIDETITLE;
        band.lpText = const_cast<WCHAR*>(text);
    } else {
        band.fStyle |= RBBS_HIDETITLE;
        band.lpText = nullptr;
    }
    SendMessageW(rebar_, RB_SETBANDINFOW, index, reinterpret_cast<LPARAM>(&band));
}
