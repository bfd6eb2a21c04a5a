/*
 * Puts the engine's seals in front of the user through a context menu whose items are enabled per
 * seal, a balloon that shows a seal's details, and verify, declassify and delete commands that run
 * through the engine's SealCapability. Delete and declassify ask for a password first, and each
 * command ends in a message box. The menu resource is loaded once into menu_ and destroyed with
 * the presenter. The tooltip is created on the first balloon, and shownKey_ records whether a
 * balloon is up. Strings come from the module that Module() finds, and the free helpers fill
 * placeholders and format the sign time.
 */
#include "viewer/SealPresenter.h"

#include <oleauto.h>

#include <cstdio>
#include <vector>

#include "dialogs/SealMessages.h"
#include "dialogs/SealDialogs.h"
#include "model/DocumentEngine.h"
#include "platform/ModuleState.h"
#include "platform/Platform.h"
#include "platform/TrackingTooltip.h"
#include "resources/StringIds.h"
#include "resources/seal_resource.h"
#include "seals/PdfSealReader.h"
#include "seals/SealRecord.h"
#include "seals/SealTrust.h"

namespace {

// These are retries after the first attempt: the loop runs with retries 0 to 3, so the user gets
// four tries in all.
constexpr int kPasswordRetries = 3;
// Stored in shownKey_ while a balloon is up; the key is the same constant for every seal.
constexpr int kInfoKey = 1;
// InfoText cuts the balloon text to one less than this, 2047 characters.
constexpr size_t kInfoBufferChars = 2048;

// With a buffer size of 0, LoadStringW stores a pointer to the read-only resource text and returns
// its length; that text need not end in a null, so exactly n characters are copied. A missing id
// gives an empty string.
std::u16string LoadText(HINSTANCE module, UINT id)
{
    const WCHAR* text = nullptr;
    int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 && text ? std::u16string(text, static_cast<size_t>(n)) : std::u16string();
}

// "%s" placeholders filled in order.
std::u16string Fill(const std::u16string& format, const std::vector<std::u16string>& values)
{
    // Example: "%s-%s" with {"a"} gives "a-", because a placeholder without a value adds nothing.
    // Values beyond the placeholders are ignored, and a trailing lone '%' is copied as it is.
    std::u16string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
            if (next < values.size())
                out += values[next];
            ++next;
            ++i;
        } else {
            out.push_back(format[i]);
        }
    }
    return out;
}

// The sign time (UTC text) as local time, "%4d-%02d-%02d %02d:%02d:%02d";
// the text as it is when it does not read as a date.
std::u16string LocalSignTime(const SealText& signTime)
{
    if (!signTime || signTime->empty())
        return std::u16string();
    DATE date = 0;
    SYSTEMTIME utc = {}, local = {};
    std::u16string text = *signTime;
    // The text is parsed in the thread's locale, without user overrides, then read as UTC and
    // converted to local time; a failure at any step returns the raw text.
    if (FAILED(VarDateFromStr(text.c_str(), GetThreadLocale(), LOCALE_NOUSEROVERRIDE, &date)) ||
        !VariantTimeToSystemTime(date, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return text;
    char buffer[64];
    snprintf(buffer, sizeof(buffer), "%4d-%02d-%02d %02d:%02d:%02d", local.wYear, local.wMonth, local.wDay,
             local.wHour, local.wMinute, local.wSecond);
    std::u16string out;
    // 19 is the length of "yyyy-mm-dd hh:mm:ss"; the buffer holds only ASCII, so each char widens
    // one to one.
    for (const char* p = buffer; *p && out.size() < 19; ++p)
        out.push_back(static_cast<char16_t>(*p));
    return out;
}

std::u16string Value(const SealText& text)
{
    return text ? *text : std::u16string();
}

// A window to own the popup menu when the engine shows no page window.
class MenuOwner {
public:
    // A hidden, zero-size popup window. If creation fails, Get() returns null.
    MenuOwner()
    {
        window_ = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    }
    ~MenuOwner()
    {
        if (window_)
            DestroyWindow(window_);
    }
    HWND Get() const { return window_; }

private:
    HWND window_;
};

} // namespace

std::u16string SealSourceLabel(HINSTANCE module, int source)
{
    // Labels sit at consecutive string ids, so source 3 loads IDS_SEAL_SOURCE_FIRST + 3; an
    // out-of-range source loads the Unclear label.
    if (source < kSealSourceUnclear || source > kSealSourceServer)
        source = kSealSourceUnclear;
    return LoadText(module, IDS_SEAL_SOURCE_FIRST + static_cast<UINT>(source));
}

std::u16string SealPrintModeLabel(HINSTANCE module, int printMode)
{
    // An unknown print mode shows as kSealPrintNone.
    if (printMode < kSealPrintAsIs || printMode > kSealPrintNone)
        printMode = kSealPrintNone;
    return LoadText(module, IDS_SEAL_PRINT_FIRST + static_cast<UINT>(printMode));
}

// The seal capability is fetched once; a null engine leaves both pointers null.
SealPresenter::SealPresenter(DocumentEngine* engine) : engine_(engine), seals_(engine ? engine->Seals() : nullptr) {}

SealListNode* SealPresenter::SealList()
{
    return seals_ ? seals_->GetSealList() : nullptr;
}

int SealPresenter::Run(SealAction action, SealRecord* seal)
{
    return seals_ ? seals_->RunSealAction(action, seal) : kSealActionUnsupported;
}

SealPresenter::~SealPresenter()
{
    if (menu_)
        DestroyMenu(menu_);
}

HWND SealPresenter::OwnerWindow()
{
    return engine_ ? engine_->GetOwnerWindow() : nullptr;
}

HWND SealPresenter::PageWindow()
{
    return engine_ ? engine_->GetOwnerPageWindow() : nullptr;
}

HINSTANCE SealPresenter::Module()
{
    // Fallback order: the engine's owner instance, then the platform module, then ModuleHandle().
    HINSTANCE module = engine_ ? engine_->GetOwnerInstance() : nullptr;
    if (!module)
        module = PlatformModule();
    if (!module)
        module = ModuleHandle();
    return module;
}

std::u16string SealPresenter::String(UINT id)
{
    return LoadText(Module(), id);
}

int SealPresenter::Reserved()
{
    return 1;
}

// --- the context menu ------------------------------------------------------------

HMENU SealPresenter::PrepareContextMenu(const SealRecord* seal)
{
    // With a null seal, the popup is returned with whatever item states it last had.
    if (!menu_)
        menu_ = LoadMenuW(Module(), MAKEINTRESOURCEW(IDR_SEAL_MENU));
    HMENU popup = menu_ ? GetSubMenu(menu_, 0) : nullptr;
    if (!popup || !seal)
        return popup;
    // Only the newest seal can be deleted; a declassified one stays so.
    bool newer = false;
    // Delete is greyed when any listed seal has a higher orderIndex. With orders 0, 1 and 2, only
    // the seal with order 2 can be deleted.
    for (SealListNode* node = SealList(); node; node = node->next)
        newer = newer || node->seal->orderIndex > seal->orderIndex;
    EnableMenuItem(popup, ID_SEAL_VERIFY, MF_BYCOMMAND | MF_ENABLED);
    EnableMenuItem(popup, ID_SEAL_DELETE, MF_BYCOMMAND | (newer ? MF_GRAYED : MF_ENABLED));
    EnableMenuItem(popup, ID_SEAL_DECLASSIFY, MF_BYCOMMAND | (seal->declassified ? MF_GRAYED : MF_ENABLED));
    return popup;
}

int SealPresenter::ShowContextMenu(LPARAM point, SealRecord* seal)
{
    HMENU popup = PrepareContextMenu(seal);
    if (!popup || !seal)
        return 0;
    // The cast to short keeps negative client coordinates, such as a point left of the window,
    // from becoming large positive values.
    POINT at = {static_cast<short>(LOWORD(point)), static_cast<short>(HIWORD(point))};
    HWND window = PageWindow();
    MenuOwner fallback;
    // Without a page window, the point is used as screen coordinates unchanged.
    if (window)
        ClientToScreen(window, &at);
    else
        window = fallback.Get();
    // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND, and returns 0 when the
    // menu is dismissed; TPM_NONOTIFY suppresses the menu notifications.
    int command = static_cast<int>(
        TrackPopupMenu(popup, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0, window, nullptr));
    if (command)
        OnCommand(command, seal);
    return 1;
}

// --- the balloon ------------------------------------------------------------------

std::u16string SealPresenter::InfoText(const SealRecord& seal)
{
    // The eleven values must match the order of the placeholders in IDS_SEAL_INFO_FORMAT; the
    // trust line is appended after the filled text.
    std::u16string text = Fill(String(IDS_SEAL_INFO_FORMAT),
                               {Value(seal.ekeyAuthorizedUser), SealSourceLabel(Module(), seal.source),
                                Value(seal.ekeySerial), Value(seal.sealSerial), Value(seal.signer),
                                Value(seal.sealName), Value(seal.owner), SealPrintModeLabel(Module(), seal.printMode),
                                LocalSignTime(seal.signTime), Value(seal.certificateSubject),
                                Value(seal.certificateIssuer)}) +
                         SealTrustInfoLine(seal);
    if (text.size() > kInfoBufferChars - 1)
        text.resize(kInfoBufferChars - 1);
    return text;
}

bool SealPresenter::InfoShown() const
{
    return tooltip_ && tooltip_->Shown();
}

HWND SealPresenter::InfoWindow() const
{
    return tooltip_ ? tooltip_->Window() : nullptr;
}

int SealPresenter::ShowSealInfo(LPARAM point, SealRecord* seal)
{
    // Resetting shownKey_ lets the next seal's balloon be built again.
    if (!seal) {
        if (tooltip_)
            tooltip_->Hide();
        shownKey_ = 0;
        return 1;
    }
    // While a balloon is shown, a call for any seal returns at once, without rebuilding the text.
    if (shownKey_ == kInfoKey && InfoShown())
        return 1;
    HWND window = PageWindow();
    POINT at = {static_cast<short>(LOWORD(point)), static_cast<short>(HIWORD(point))};
    if (window)
        ClientToScreen(window, &at);
    // The tooltip is bound to the page window current at its first use.
    if (!tooltip_)
        tooltip_.reset(new TrackingTooltip(window));
    // The engine's seal list brings the records up to the latest
    // verification (taken on this, the window thread).
    SealList();
    std::u16string text = InfoText(*seal);
    std::u16string title = String(IDS_SEAL_CAPTION);
    tooltip_->Show(true, title.c_str(), text.c_str(), at);
    shownKey_ = kInfoKey;
    return 1;
}

// --- commands -------------------------------------------------------------------------

int SealPresenter::OnCommand(int command, SealRecord* seal)
{
    // A null engine or seal is ignored, like an unknown command.
    if (!engine_ || !seal)
        return 1;
    switch (command) {
    case ID_SEAL_VERIFY:
        Verify(seal);
        break;
    case ID_SEAL_DECLASSIFY:
        Declassify(seal);
        break;
    case ID_SEAL_DELETE:
        Delete(seal);
        break;
    default:
        break;
    }
    return 1;
}

int SealPresenter::Verify(SealRecord* seal)
{
    // The message is shown even when there is no engine, with kSealVerifyFailed as the result.
    int result = engine_ ? Run(SealAction::Verify, seal) : kSealVerifyFailed;
    // What the verification found, then whether the certificate is one to
    // believe: intact bytes say nothing of who made the certificate.
    ShowSealMessage(OwnerWindow(), Module(), SealVerifyMessage(result, *seal), SealVerifyTrustLine(*seal));
    return result == kSealValid ? 1 : 0;
}

int SealPresenter::RunWithPassword(SealAction action, SealRecord* seal)
{
    std::u16string caption = String(IDS_SEAL_PASSWORD);
    int result = kSealEditNotFound;
    SealLoadRequest request; // tells the prompt when the last password was wrong
    // After three wrong passwords, the fourth try runs with retries at 3, and its result, even
    // kSealEditWrongPassword, is returned.
    for (int retries = 0;; ++retries) {
        request.previousAttemptFailed = retries > 0;
        // The prompt writes into seal->password; anything but kSealDialogOk means the user
        // cancelled, reported as -1.
        if (AskSealPassword(OwnerWindow(), seal->password, 6, 32, caption.c_str(), &request) != kSealDialogOk)
            return -1;
        result = Run(action, seal);
        if (result != kSealEditWrongPassword || retries >= kPasswordRetries)
            return result;
    }
}

int SealPresenter::Declassify(SealRecord* seal)
{
    if (!engine_ || !seal)
        return 0;
    int result = RunWithPassword(SealAction::Declassify, seal);
    // From here on the record may be gone with the reopened document.
    if (result < 0)
        return 0;
    // Every finished attempt is reported, including a final wrong-password result.
    ReportSealResult(OwnerWindow(), Module(), SealStep::Declassify, result);
    return result == kSealEditDone ? 1 : 0;
}

int SealPresenter::Delete(SealRecord* seal)
{
    if (!engine_ || !seal)
        return 0;
    int result = RunWithPassword(SealAction::Delete, seal);
    if (result < 0)
        return 0;
    ReportSealResult(OwnerWindow(), Module(), SealStep::Delete, result);
    return result == kSealEditDone ? 1 : 0;
}
