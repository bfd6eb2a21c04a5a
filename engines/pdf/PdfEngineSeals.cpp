// The PDF engine's seal operations: preparing a seal from a seal package,
// placing it (with the inverting preview that follows the pointer), storing
// it through the PdfDocument with the result messages, ending the
// placement, and the actions the viewer runs on stored seals (verify,
// delete, declassify).  Messages are owned by the viewer's window when there
// is one, by no window otherwise.
#include "engines/pdf/PdfEngine.h"

#include <vector>

#include "dialogs/LongOperation.h"
#include "dialogs/SealDialogs.h"
#include "engines/pdf/PdfDocument.h"
#include "dialogs/SealMessages.h"
#include "platform/Platform.h"
#include "resources/StringIds.h"
#include "resources/seal_resource.h"
#include "seals/CertificateSealSigner.h"
#include "seals/EkeySealSource.h"
#include "seals/SealImage.h"
#include "seals/PdfSealReader.h"
#include "seals/SealPackage.h"

namespace {

// Same command value as in the engine's main file, but NotifyHost posts it instead of sending it.
constexpr WPARAM kHostRefreshCommand = 0x800;

// A signer that signs on the thread that runs the operation, so that a
// certificate chooser or a message it shows belongs to the user's thread.
class CallerThreadSigner : public SealSigner {
public:
    // Holds references only: the operation and the inner signer must outlive this object, which
    // ApplyPendingSeal's stack frame provides.
    CallerThreadSigner(LongOperation& operation, SealSigner& inner) : operation_(operation), inner_(inner) {}
    bool Sign(const uint8_t (&digest)[20], std::vector<uint8_t>& der) override
    {
        bool ok = false;
        // ok is read right after CallOnCaller returns, so the result relies on the lambda having
        // run by then.
        operation_.CallOnCaller([&] { ok = inner_.Sign(digest, der); });
        return ok;
    }

private:
    LongOperation& operation_;
    SealSigner& inner_;
};
// One first open plus at most two password prompts in BeginLocalSeal's retry loop.
constexpr int kMaxPackageOpens = 3;

UINT TextCodePage()
{
    // Falls back to the ANSI code page when the platform reports zero.
    return PlatformCodePage() ? PlatformCodePage() : CP_ACP;
}

// At most 32 characters of a text as ANSI.
std::string SecretToAnsi(const WCHAR* text)
{
    std::string out;
    if (!text)
        return out;
    // Cuts the text to 32 UTF-16 units before converting, then keeps at most 32 converted bytes.
    // E.g. 32 wide characters needing 2 bytes each give 64 bytes, of which the first 32 are kept.
    int length = lstrlenW(text);
    if (length > 32)
        length = 32;
    char buffer[200] = {};
    int n = WideCharToMultiByte(TextCodePage(), 0, text, length, buffer, static_cast<int>(sizeof(buffer)) - 1,
                                nullptr, nullptr);
    out.assign(buffer, n > 0 ? static_cast<size_t>(n > 32 ? 32 : n) : 0);
    // Only the stack buffer is wiped; the returned string still holds the secret, so callers wipe
    // it themselves.
    SecureZeroMemory(buffer, sizeof(buffer));
    return out;
}

std::u16string FromAnsi(const std::string& text, UINT codePage)
{
    if (text.empty())
        return std::u16string();
    // The first call measures and the second converts; a failed conversion gives an empty string.
    int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(n > 0 ? static_cast<size_t>(n) : 0, u'\0');
    if (n > 0)
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::u16string LoadText(HINSTANCE module, UINT id)
{
    const WCHAR* text = nullptr;
    // With a zero buffer length LoadStringW returns a read-only pointer into the resource rather
    // than copying. That text is not null-terminated, so the length n bounds the copy.
    int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 && text ? std::u16string(text, static_cast<size_t>(n)) : std::u16string();
}

} // namespace

// --- placement state ------------------------------------------------------------------

void PdfEngine::EndPlacement()
{
    // Shared end of every placement path: apply, cancel, failed preparation and TearDown all come
    // here, and the owner leaves placement mode.
    pending_.Clear();
    placementActive_ = false;
    previewPosition_ = {-1, -1};
    if (EngineOwner* owner = GetOwner())
        owner->SetSealPlacementMode(false);
}

void PdfEngine::CancelPendingSeal()
{
    EndPlacement();
}

BOOL PdfEngine::IsSealPlacementActive()
{
    return placementActive_ ? TRUE : FALSE;
}

BOOL PdfEngine::BeginBlankSeal()
{
    // Enters placement mode without preparing any seal image or source.
    pending_.Clear();
    placementActive_ = true;
    previewPosition_ = {-1, -1};
    if (EngineOwner* owner = GetOwner())
        owner->SetSealPlacementMode(true);
    return TRUE;
}

// --- preparing --------------------------------------------------------------------------

BOOL PdfEngine::BeginLocalSeal(const WCHAR* signer, const WCHAR* packagePath, BOOL promptSelect,
                               const WCHAR* password, BOOL showUI, BOOL useCertificate, BOOL checkDocChange,
                               int printMode, const WCHAR* signTime)
{
    pending_.Clear();
    // Remembered for ApplyPendingSeal, which then uses a silent signer and shows no result
    // message.
    pendingQuiet_ = !showUI;
    if (password && *password) {
        // The caller's password is stored in ANSI (at most 32 bytes) and the temporary copy wiped.
        std::string ansi = SecretToAnsi(password);
        pending_.SetPassword(ansi.c_str());
        SecureZeroMemory(&ansi[0], ansi.size());
    }
    HWND owner = GetOwnerWindow();
    std::vector<uint8_t> image;
    SealPackageHeader info = {};
    bool opened = false;
    // An out-of-range print mode opens nothing, so the preparation fails below.
    if (printMode >= kSealPrintAsIs && printMode <= kSealPrintNone) {
        if (!promptSelect && packagePath && *packagePath) {
            // A wrong password asks again: at most three opens, two prompts.
            // Without user interface (a script's IsShowUI 0) a package that
            // does not open ends the preparation: no message, no prompt.
            std::u16string caption = LoadText(ResourceModule(), IDS_SEAL_PASSWORD);
            SealLoadRequest retry;
            for (int opens = 1;; ++opens) {
                UINT message = 0;
                // kPackageNoMessages keeps the open silent; the message id comes back in message,
                // so this loop decides whether to show it.
                int result = OpenPackageFile(owner, packagePath, pending_.password, TextCodePage(), image, info,
                                             kPackageNoMessages, nullptr, &message);
                if (result == kPackageOpened) {
                    opened = true;
                    break;
                }
                if (!showUI)
                    break;
                // Errors other than a wrong password show their message once and stop without
                // retrying.
                if (result != kPackageBadPassword) {
                    if (message)
                        ShowCommonMessage(owner, message, kPackageMsgCaption, MB_OK | MB_ICONINFORMATION);
                    break;
                }
                // Marks the next prompt as a retry; the typed password goes straight into
                // pending_.password for the next open. E.g. open 1 fails, prompt; open 2 fails,
                // prompt; open 3 fails, stop.
                retry.previousAttemptFailed = 1;
                if (opens >= kMaxPackageOpens ||
                    AskSealPassword(owner, pending_.password, 6, 32, caption.c_str(), &retry) != kSealDialogOk)
                    break;
            }
        } else if (promptSelect || showUI) {
            // The selection dialog when asked for, or as the way left to a
            // caller that named no file; never for one that wants no UI.
            SealLoadRequest chosen;
            // The dialog writes the typed password into pending_.password and hands back the seal
            // data and package entry.
            if (ChooseLocalSeal(owner, pending_.password, 6, 32, chosen) == kSealDialogOk) {
                image.swap(chosen.sealData);
                info = chosen.packageEntry;
                opened = true;
            }
        }
    }
    SealImage decoded;
    // Fails when nothing opened or the bytes do not decode as a seal image; EndPlacement then
    // clears the record and leaves placement mode.
    if (!opened || !DecodeSealImage(image.data(), image.size(), decoded)) {
        EndPlacement();
        return FALSE;
    }
    pending_.source = kSealSourceLocalFile;
    pending_.useCertificate = useCertificate;
    pending_.checkDocChange = checkDocChange;
    pending_.printMode = printMode;
    pending_.owner = PackageOwnerName(info);
    pending_.sealName = PackageSealName(info);
    pending_.sealSerial = FromAnsi(PackageSerial(info), CP_ACP);
    // Without an explicit signer the package owner is used, and without a sign time the current
    // seal time.
    pending_.signer = signer && *signer ? std::u16string(signer) : *pending_.owner;
    pending_.signTime = signTime && *signTime ? std::u16string(signTime) : CurrentSealTime();
    pending_.image = std::move(decoded);
    // armed marks the record as prepared; it still needs a page and corner before ApplyPendingSeal
    // will store it.
    pending_.armed = 1;
    placementActive_ = true;
    previewPosition_ = {-1, -1};
    if (EngineOwner* viewer = GetOwner())
        viewer->SetSealPlacementMode(true);
    return TRUE;
}

void PdfEngine::SetEkeyPin(const WCHAR* pin)
{
    // The previous PIN's bytes are wiped before the new one replaces it; a null pin gives an empty
    // one.
    SecureZeroMemory(&ekeyCallerPin_[0], ekeyCallerPin_.size());
    ekeyCallerPin_ = SecretToAnsi(pin);
}

namespace {

// Where the preparation asks the user: choosing the key and typing its PIN
// (which starts from `pin`, holding only what the caller passed), then
// the key's seal and its password.  The dialogs show their own messages.
EkeySealOutcome ChooseEkeySealWithUser(HWND owner, HINSTANCE module, char (&pin)[SealRecord::kSecretSize],
                                       char (&password)[SealRecord::kSecretSize], const EkeySealRequest& asked,
                                       EkeySealLoad& load)
{
    EkeySealOutcome outcome;
    // Starts as ModuleFailed, so every early return below reports failure.
    outcome.result = EkeyResult::ModuleFailed;
    // The connection lives until this function returns and is shared with both dialogs through
    // request.sharedDevice.
    EkeyConnection connection(asked.kind);
    SealLoadRequest request;
    request.ekeyKind = asked.kind;
    request.flags = SealLoadRequest::kWantSerial | SealLoadRequest::kWantHolder | SealLoadRequest::kWantUserName;
    request.sharedDevice = &connection;
    std::u16string caption = LoadText(module, IDS_SELECT_EKEY);
    // PIN length is limited to 4..32 characters, and the typed PIN is written into pin, the
    // record's ekeyPin.
    if (SelectEkey(owner, pin, 4, 32, caption.c_str(), request) != kSealDialogOk)
        return outcome;
    // The key must be issued for seals: flag 16, or no flags at all.
    if (request.keyFlags != 0 && !(request.keyFlags & 16)) {
        ShowCommonMessage(owner, kEkeyMsgNotGenuine, kPackageMsgCaption, MB_OK | MB_ICONASTERISK);
        outcome.message = kEkeyMsgNotGenuine;
        return outcome;
    }
    // The seal dialog's success value is 1, unlike the kSealDialogOk checks above.
    if (ChooseEkeySeal(owner, pin, password, 6, 32, false, asked.sealIndex, request) != 1)
        return outcome;
    load.image.swap(request.sealData);
    load.info = request.packageEntry;
    load.keySerial = request.keySerial;
    load.keyHolder = request.holderName;
    load.authorisedUser = request.userName;
    load.keyFlags = request.keyFlags;
    load.interfaceType = static_cast<EkeyInterface>(request.accessMethod);
    load.sealIndex = request.sealSlot;
    // Returns a fresh outcome instead of the failure one prepared above.
    return EkeySealOutcome();
}

} // namespace

BOOL PdfEngine::BeginEkeySeal(const WCHAR* signer, int ekeyType, const WCHAR* password, int sealIndex, BOOL showUI,
                              BOOL useCertificate, BOOL checkDocChange, int printMode, const WCHAR* signTime)
{
    pending_.Clear();
    pendingQuiet_ = !showUI;
    if (password && *password) {
        std::string ansi = SecretToAnsi(password);
        pending_.SetPassword(ansi.c_str());
        SecureZeroMemory(&ansi[0], ansi.size());
    }
    // The key sees only a PIN its user types or its caller passes: the
    // cleared record's PIN is never offered to it.
    pending_.SetEkeyPin(ekeyCallerPin_.c_str());
    // The caller's PIN is consumed whatever the outcome: wiped and cleared, so the next
    // BeginEkeySeal starts without it unless SetEkeyPin runs again.
    SecureZeroMemory(&ekeyCallerPin_[0], ekeyCallerPin_.size());
    ekeyCallerPin_.clear();
    // An unknown key kind or out-of-range print mode fails before any key is touched.
    if (!FindEkeyKind(ekeyType) || printMode < kSealPrintAsIs || printMode > kSealPrintNone) {
        EndPlacement();
        return FALSE;
    }
    EkeySealRequest request;
    request.kind = ekeyType;
    // Empty secrets are passed as null rather than as empty strings.
    request.pin = pending_.ekeyPin[0] ? pending_.ekeyPin : nullptr;
    request.password = pending_.password[0] ? pending_.password : nullptr;
    request.sealIndex = sealIndex;
    EkeySealLoad load;
    // With UI the user picks the key, PIN and seal; without it LoadEkeySeal works from the request
    // alone.
    EkeySealOutcome outcome = showUI ? ChooseEkeySealWithUser(GetOwnerWindow(), ResourceModule(), pending_.ekeyPin,
                                                              pending_.password, request, load)
                                     : LoadEkeySeal(request, load);
    SealImage decoded;
    if (outcome.result != EkeyResult::Ok || !DecodeSealImage(load.image.data(), load.image.size(), decoded)) {
        EndPlacement();
        return FALSE;
    }
    pending_.source = kSealSourceEkey;
    pending_.ekeyKind = ekeyType;
    pending_.useCertificate = useCertificate;
    pending_.checkDocChange = checkDocChange;
    pending_.printMode = printMode;
    pending_.owner = PackageOwnerName(load.info);
    pending_.sealName = PackageSealName(load.info);
    pending_.sealSerial = FromAnsi(PackageSerial(load.info), CP_ACP);
    pending_.ekeySerial = load.keySerial;
    pending_.ekeyHolder = load.keyHolder;
    // The key's authorised user name is converted with code page 936, while the seal serial uses
    // CP_ACP.
    pending_.ekeyAuthorizedUser = FromAnsi(load.authorisedUser, 936);
    // Without an explicit signer the key holder's name is used.
    pending_.signer = signer && *signer ? std::u16string(signer) : load.keyHolder;
    pending_.signTime = signTime && *signTime ? std::u16string(signTime) : CurrentSealTime();
    pending_.image = std::move(decoded);
    pending_.armed = 1;
    placementActive_ = true;
    previewPosition_ = {-1, -1};
    if (EngineOwner* viewer = GetOwner())
        viewer->SetSealPlacementMode(true);
    return TRUE;
}

// --- placing ----------------------------------------------------------------------------

BOOL PdfEngine::IsPendingSealPlaced()
{
    // Placed means armed, in active placement, with page, left and top all set; -1 in any of them
    // means not yet positioned.
    return placementActive_ && pending_.armed && pending_.page != -1 && pending_.left != -1 && pending_.top != -1
               ? TRUE
               : FALSE;
}

BOOL PdfEngine::SetPendingSealPosition(int page, int x, int y)
{
    if (!placementActive_ || !pending_.armed || !document_ || !document_->IsValidPage(page))
        return FALSE;
    // The seal's top-left corner must lie on the page.
    const PdfPageBox& box = document_->GetPageBox(page);
    // The bounds are half-open in opposite directions: x in [x0, x1) and y in (y0, y1]. E.g. with
    // a box 0,0..612,792, y 0 is refused while y 792 is accepted.
    if (x < box.x0 || x >= box.x1 || y <= box.y0 || y > box.y1)
        return FALSE;
    pending_.page = page;
    pending_.left = x;
    pending_.top = y;
    return TRUE;
}

BOOL PdfEngine::PlacePendingSealAt(int x, int y)
{
    EngineOwner* owner = GetOwner();
    if (!placementActive_ || !pending_.armed || !pending_.image.IsValid() || !document_ || !owner)
        return FALSE;
    int page = -1;
    // The client point must fall on a valid page.
    if (!owner->PageAtClientPoint(x, y, &page) || !document_->IsValidPage(page))
        return FALSE;
    // The image's size on screen: its pixels at the screen's resolution.
    HDC screen = GetDC(nullptr);
    int dpiX = GetDeviceCaps(screen, LOGPIXELSX);
    int dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // Scales the image's own resolution to the screen's. E.g. a 300-pixel-wide image at 300 dpi on
    // a 96 dpi screen is 96 pixels wide.
    int w = static_cast<int>(static_cast<long long>(pending_.image.width) * dpiX / pending_.image.dpiX);
    int h = static_cast<int>(static_cast<long long>(pending_.image.height) * dpiY / pending_.image.dpiY);
    POINT corner = {0, 0};
    // The client point is the seal's centre, so half the size is subtracted before converting. The
    // page-space corner is what gets stored.
    if (!owner->ClientToPagePoint(page, x - w / 2, y - h / 2, &corner))
        return FALSE;
    pending_.page = page;
    pending_.left = corner.x;
    pending_.top = corner.y;
    return TRUE;
}

// The pending seal's image, inverted, drawn with exclusive-or centred on
// the point; the previous one is erased the same way first.
void PdfEngine::DrawSealPreview(HDC dc, int x, int y)
{
    const SealImage& image = pending_.image;
    if (!dc || !image.IsValid())
        return;
    // Sized for the target DC's resolution, e.g. 200 pixels at 200 dpi on a 96 dpi DC become 96.
    int w = static_cast<int>(static_cast<long long>(GetDeviceCaps(dc, LOGPIXELSX)) * image.width / image.dpiX);
    int h = static_cast<int>(static_cast<long long>(GetDeviceCaps(dc, LOGPIXELSY)) * image.height / image.dpiY);
    if (w <= 0 || h <= 0)
        return;
    POINT corner = {x - w / 2, y - h / 2};
    // At the same corner as last time nothing is drawn, so the XOR image is not toggled off again.
    if (corner.x == previewPosition_.x && corner.y == previewPosition_.y)
        return;

    // Packs the RGB bytes into 0x00RRGGBB words for a 32-bit top-down DIB, which the negative
    // height selects.
    std::vector<DWORD> pixels(static_cast<size_t>(image.width) * image.height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* p = &image.rgb[i * 3];
        pixels[i] = (static_cast<DWORD>(p[0]) << 16) | (static_cast<DWORD>(p[1]) << 8) | p[2];
    }
    BITMAPINFO source = {};
    source.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    source.bmiHeader.biWidth = image.width;
    source.bmiHeader.biHeight = -image.height;
    source.bmiHeader.biPlanes = 1;
    source.bmiHeader.biBitCount = 32;
    source.bmiHeader.biCompression = BI_RGB;
    BITMAPINFO target = source;
    target.bmiHeader.biWidth = w;
    target.bmiHeader.biHeight = -h;

    void* bits = nullptr;
    HDC stretched = CreateCompatibleDC(dc);
    HBITMAP stretchedBitmap = CreateDIBSection(dc, &target, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC overlay = CreateCompatibleDC(dc);
    HBITMAP overlayBitmap = CreateDIBSection(dc, &target, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (stretched && stretchedBitmap && overlay && overlayBitmap) {
        HGDIOBJ oldStretched = SelectObject(stretched, stretchedBitmap);
        HGDIOBJ oldOverlay = SelectObject(overlay, overlayBitmap);
        // Both surfaces start white, so anything outside the stretched image inverts to black and
        // leaves the screen unchanged under XOR.
        PatBlt(stretched, 0, 0, w, h, WHITENESS);
        PatBlt(overlay, 0, 0, w, h, WHITENESS);
        SetStretchBltMode(stretched, COLORONCOLOR);
        StretchDIBits(stretched, 0, 0, w, h, 0, 0, image.width, image.height, pixels.data(), &source,
                      DIB_RGB_COLORS, SRCCOPY);
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, 0};
        // Constant alpha 255 with no per-pixel alpha copies the stretched image onto the overlay.
        AlphaBlend(overlay, 0, 0, w, h, stretched, 0, 0, w, h, blend);
        // The overlay is inverted and then XORed onto the DC. Drawing it twice at the same place
        // restores the pixels, which is how the previous preview is erased.
        PatBlt(overlay, 0, 0, w, h, DSTINVERT);
        // -1,-1 means no preview is on screen, so there is nothing to erase.
        if (previewPosition_.x != -1 || previewPosition_.y != -1)
            BitBlt(dc, previewPosition_.x, previewPosition_.y, w, h, overlay, 0, 0, SRCINVERT);
        BitBlt(dc, corner.x, corner.y, w, h, overlay, 0, 0, SRCINVERT);
        previewPosition_ = corner;
        SelectObject(stretched, oldStretched);
        SelectObject(overlay, oldOverlay);
    }
    if (stretchedBitmap)
        DeleteObject(stretchedBitmap);
    if (overlayBitmap)
        DeleteObject(overlayBitmap);
    if (stretched)
        DeleteDC(stretched);
    if (overlay)
        DeleteDC(overlay);
}

// --- storing ----------------------------------------------------------------------------

void PdfEngine::SealPageChanged(int page)
{
    // Asks the owner to redraw the page and also repaints the whole page window without erasing
    // its background.
    if (EngineOwner* owner = GetOwner())
        owner->InvalidatePage(page);
    if (HWND pages = GetOwnerPageWindow())
        InvalidateRect(pages, nullptr, FALSE);
}

void PdfEngine::NotifyHost()
{
    HWND view = GetOwnerWindow();
    HWND parent = view ? GetParent(view) : nullptr;
    // Posted, so the host handles the refresh after this call returns.
    if (parent)
        PostMessageW(parent, WM_COMMAND, kHostRefreshCommand, 0);
}

int PdfEngine::ApplyPendingSeal()
{
    // Nothing is stored while the seal is not positioned; the user only hears a beep.
    if (!IsPendingSealPlaced()) {
        MessageBeep(MB_ICONASTERISK);
        return 0;
    }
    // The page is read now because EndPlacement clears the record.
    int page = pending_.page;
    // This 1 stands as the result when there is no document; success from AddSealWith is 0.
    int result = 1;
    if (document_) {
        DocumentChange change(Gate());
        // Digesting and rewriting a large file takes a while: it runs beside
        // this thread, and only the signer, which may ask the user for a
        // certificate, comes back here.
        LongOperation operation(GetOwnerWindow(), WaitText());
        // Quiet preparations sign without a certificate chooser. Otherwise the certificate signer
        // is wrapped, so its dialogs run on this thread while the rest runs on the operation's.
        if (pendingQuiet_) {
            SilentCertificateSealSigner signer;
            operation.Run([&] { result = document_->Seals().AddSealWith(&pending_, signer); });
        } else {
            CertificateSealSigner user(GetOwnerWindow());
            CallerThreadSigner signer(operation, user);
            operation.Run([&] { result = document_->Seals().AddSealWith(&pending_, signer); });
        }
    }
    // The page is redrawn only after success, while the result message is shown either way unless
    // the seal was prepared quietly.
    if (result == 0)
        SealPageChanged(page);
    if (!pendingQuiet_)
        ReportSealResult(GetOwnerWindow(), ResourceModule(), SealStep::Add, result);
    EndPlacement();
    // Success marks the document dirty, posts the host notification and refreshes the seal pane.
    if (result == 0) {
        SetDirty(1);
        NotifyHost();
        if (EngineOwner* owner = GetOwner())
            owner->RefreshSealPane();
    }
    return result;
}

// --- stored seals -------------------------------------------------------------------

int PdfEngine::RunSealAction(SealAction action, SealRecord* seal)
{
    // Verification takes no DocumentChange and returns kSealVerifyFailed without a document or
    // seal.
    if (action == SealAction::Verify)
        return document_ && seal ? document_->Seals().VerifySeal(seal) : static_cast<int>(kSealVerifyFailed);
    if (!document_ || !seal)
        return kSealEditNotFound;
    // The record goes with the reopened document: what is needed afterwards
    // is read first.
    int page = seal->page;
    int result;
    if (action == SealAction::Delete) {
        document_->Seals().GetSealList();
        DocumentChange change(Gate());
        result = document_->Seals().DeleteSeal(seal);
    } else {
        DocumentChange change(Gate());
        result = document_->Seals().DeclassifySeal(seal);
    }
    // Any result other than kSealEditDone is returned as is, with nothing marked dirty or
    // refreshed.
    if (result != kSealEditDone)
        return result;
    SetDirty(1);
    // Both edits reopen the document: the seal list is new.
    if (EngineOwner* owner = GetOwner())
        owner->RefreshSealPane();
    // Only deletion notifies the host; declassifying marks the document dirty and repaints without
    // telling it.
    if (action == SealAction::Delete)
        NotifyHost();
    // Uses the page read before the edit, since seal belonged to the document that was replaced.
    SealPageChanged(page);
    return result;
}
