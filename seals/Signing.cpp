/*
 * Signs a 20-byte SHA-1 digest as a DER PKCS#7 SignedData with a certificate from the current
 * user's personal store, and verifies such messages. SelectSigningCertificate takes the
 * certificates that carry private-key provider information and picks one directly or through a
 * modal dialog built in memory, whose procedure keeps a CertificateChoice in DWLP_USER.
 * SignDigestWithCertificate encodes the message, removes the SHA-1 NULL parameters, then decodes
 * it again through SignatureMatchesCertificate before handing it out. VerifySignature decodes a
 * message, verifies its first signer with the first certificate it carries and checks any
 * messageDigest attribute. Message handles and certificate contexts are released by the two holder
 * classes or freed explicitly.
 */
#include "seals/Signing.h"

#include <commctrl.h>
#include <cryptuiapi.h>

#include <cstring>

#include "platform/DialogTemplates.h"
#include "platform/Platform.h"
#include "platform/TextWrappers.h"
#include "resources/zelocmnres/CommonResourceIds.h"
#include "seals/CryptoProvider.h"
#include "seals/SignedDataDer.h"

namespace {

// Used for decoding messages and certificates; encoding a message passes PKCS_7_ASN_ENCODING
// alone.
const DWORD kMessageEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// Enumeration stops once this many certificates are kept, so later certificates in the store are
// never offered.
const size_t kMaxCertificates = 50;

// Controls of the certificate selection dialog.
const int kListId = 1000;
const int kLabelId = 1001;
// Also the WM_COMMAND id of the View button, handled next to IDOK in the dialog procedure.
const int kViewId = 1002;

// Closes the message handle it was given when it goes out of scope; a null handle is allowed and
// left alone.
class MessageHolder {
public:
    explicit MessageHolder(HCRYPTMSG message) : message_(message) {}
    ~MessageHolder()
    {
        if (message_)
            CryptMsgClose(message_);
    }
    HCRYPTMSG get() const { return message_; }

private:
    HCRYPTMSG message_;
};

// Frees the certificate context it was given when it goes out of scope; a null context is allowed.
class CertificateHolder {
public:
    explicit CertificateHolder(PCCERT_CONTEXT certificate) : certificate_(certificate) {}
    ~CertificateHolder()
    {
        if (certificate_)
            CertFreeCertificateContext(certificate_);
    }
    PCCERT_CONTEXT get() const { return certificate_; }

private:
    PCCERT_CONTEXT certificate_;
};

// Reads a message parameter of any size.
bool MessageParam(HCRYPTMSG message, DWORD type, DWORD index, std::vector<BYTE>& out)
{
    out.clear();
    DWORD size = 0;
    // The first call only asks for the size; failure here also covers a parameter the message does
    // not have.
    if (!CryptMsgGetParam(message, type, index, nullptr, &size))
        return false;
    out.resize(size);
    // A zero size skips the second call and returns true with an empty vector, which is why
    // callers also test empty().
    if (size && !CryptMsgGetParam(message, type, index, out.data(), &size))
        return false;
    // The second call may report fewer bytes than the first, so the vector is shrunk to the size
    // actually written.
    out.resize(size);
    return true;
}

// --- the certificate selection dialog -------------------------------------

struct CertificateChoice {
    // Points at the caller's vector for the dialog's lifetime; chosen stays -1 unless OK is
    // accepted with a valid row.
    const std::vector<PCCERT_CONTEXT>* certificates;
    int chosen;
};

// Certificate times are UTC; they are turned into local time before being split, and either failed
// conversion yields an empty string. The format string receives year, month, day, hour and minute
// as ints.
PlatformString FormatCertificateTime(const FILETIME& time)
{
    FILETIME local = {};
    SYSTEMTIME parts = {};
    if (!FileTimeToLocalFileTime(&time, &local) || !FileTimeToSystemTime(&local, &parts))
        return DuplicateText(u"");
    PlatformString format = CommonString(CMNSTR_CERT_DATE_FORMAT);
    return FormatText(format.get(), static_cast<int>(parts.wYear), static_cast<int>(parts.wMonth),
                      static_cast<int>(parts.wDay), static_cast<int>(parts.wHour), static_cast<int>(parts.wMinute));
}

int SelectedRow(HWND dialog)
{
    // A start of -1 searches from the first item; the result is -1 when no row is selected.
    return static_cast<int>(
        SendDlgItemMessageW(dialog, kListId, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// OK and View are enabled only while a row is selected; this runs at start-up and on every item
// change.
void UpdateButtons(HWND dialog)
{
    BOOL selected = SelectedRow(dialog) >= 0;
    EnableWindow(GetDlgItem(dialog, IDOK), selected);
    EnableWindow(GetDlgItem(dialog, kViewId), selected);
}

void FillCertificateList(HWND dialog, const std::vector<PCCERT_CONTEXT>& certificates)
{
    HWND list = GetDlgItem(dialog, kListId);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    RECT client = {};
    GetClientRect(list, &client);
    // The two date columns share what is left of the client width in pixels. Example: a 500-pixel
    // list gives 500/2-105 = 145 each, and 80+120+145+145 = 490, so the columns always total the
    // width minus 10.
    int dateWidth = (client.right - client.left) / 2 - 105;
    const UINT headings[4] = {CMNSTR_CERT_COL_SUBJECT, CMNSTR_CERT_COL_ISSUER, CMNSTR_CERT_COL_FROM,
                              CMNSTR_CERT_COL_TO};
    const int widths[4] = {80, 120, dateWidth, dateWidth};
    for (int i = 0; i < 4; ++i) {
        PlatformString heading = CommonString(headings[i]);
        ListViewInsertColumn(list, i, heading.get(), widths[i]);
    }
    for (size_t i = 0; i < certificates.size(); ++i) {
        CertificateNameRecord names;
        CertificateNames(certificates[i], names);
        // The item data is the index into the vector, so a row maps back to its certificate
        // without relying on its position; a failed insert skips that row's other columns.
        int row = ListViewInsertItem(list, static_cast<int>(i), names.subject.c_str(), static_cast<LPARAM>(i));
        if (row < 0)
            continue;
        ListViewSetItemText(list, row, 1, names.issuer.c_str());
        PlatformString from = FormatCertificateTime(certificates[i]->pCertInfo->NotBefore);
        PlatformString to = FormatCertificateTime(certificates[i]->pCertInfo->NotAfter);
        ListViewSetItemText(list, row, 2, from.get());
        ListViewSetItemText(list, row, 3, to.get());
    }
}

// Reads the selected row's item data and bounds-checks it against the vector; *index is written
// only when a certificate is returned.
PCCERT_CONTEXT SelectedCertificate(HWND dialog, const CertificateChoice& choice, int* index)
{
    int row = SelectedRow(dialog);
    if (row < 0)
        return nullptr;
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendDlgItemMessageW(dialog, kListId, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        return nullptr;
    size_t i = static_cast<size_t>(item.lParam);
    if (i >= choice.certificates->size())
        return nullptr;
    if (index)
        *index = static_cast<int>(i);
    return (*choice.certificates)[i];
}

// Opens the platform viewer read-only: editing properties, adding to a store and export are
// disabled, and the changed flag is ignored.
void ViewCertificate(HWND dialog, PCCERT_CONTEXT certificate)
{
    PlatformString title = CommonString(CMNSTR_CERT_VIEWER_TITLE);
    CRYPTUI_VIEWCERTIFICATE_STRUCTW view = {};
    view.dwSize = sizeof(view);
    view.hwndParent = dialog;
    view.dwFlags = CRYPTUI_DISABLE_EDITPROPERTIES | CRYPTUI_DISABLE_ADDTOSTORE | CRYPTUI_DISABLE_EXPORT;
    view.szTitle = title.get();
    view.pCertContext = certificate;
    BOOL changed = FALSE;
    CryptUIDlgViewCertificateW(&view, &changed);
}

INT_PTR CALLBACK CertificateDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // DWLP_USER is zero until WM_INITDIALOG stores the choice, so messages arriving before it see
    // a null choice; the command handler checks for that.
    auto* choice = reinterpret_cast<CertificateChoice*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        choice = reinterpret_cast<CertificateChoice*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        FillCertificateList(dialog, *choice->certificates);
        UpdateButtons(dialog);
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (!header || header->idFrom != kListId)
            break;
        if (header->code == LVN_ITEMCHANGED) {
            UpdateButtons(dialog);
        } else if (header->code == NM_DBLCLK) {
            // A double-click on a row is turned into an OK click, so it passes through the same
            // selection checks as the button.
            auto* activate = reinterpret_cast<NMITEMACTIVATE*>(lParam);
            if (activate->iItem >= 0)
                PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
        break;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case kViewId: {
            int index = -1;
            PCCERT_CONTEXT certificate = choice ? SelectedCertificate(dialog, *choice, &index) : nullptr;
            if (!certificate) {
                // Nothing usable is selected: the user is told and the dialog stays open.
                CommonMessageBox(dialog, CMNSTR_CERT_NO_SELECTION, CMNSTR_CAPTION, MB_OK | MB_ICONINFORMATION);
                return TRUE;
            }
            if (LOWORD(wParam) == kViewId) {
                ViewCertificate(dialog, certificate);
                return TRUE;
            }
            // Only OK records the index; View leaves the choice unchanged.
            choice->chosen = index;
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

int RunCertificateDialog(HWND owner, const std::vector<PCCERT_CONTEXT>& certificates)
{
    // The list-view window class must be registered before the in-memory template creates its
    // control.
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);

    PlatformString title = CommonString(CMNSTR_CERT_SELECT_TITLE);
    PlatformString label = CommonString(CMNSTR_CERT_SELECT_LABEL);
    PlatformString ok = CommonString(CMNSTR_CERT_SELECT_OK);
    PlatformString view = CommonString(CMNSTR_CERT_SELECT_VIEW);
    PlatformString cancel = CommonString(CMNSTR_CANCEL);
    // Positions and sizes here and below are in dialog units: a 330 by 176 dialog with a
    // 316-unit-wide list.
    DialogTemplateBuilder builder(DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 330, 176,
                                  title.get());
    // The predefined class atoms a dialog template uses for button and static controls.
    const WORD kButton = 0x0080, kStatic = 0x0082;
    builder.AddControl(kStatic, WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 7, 316, 10, kLabelId, label.get());
    builder.AddControl(WC_LISTVIEWW,
                       WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                       0, 7, 20, 316, 126, kListId, u"");
    builder.AddControl(kButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 7, 155, 64, 14, kViewId,
                       view.get());
    builder.AddControl(kButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 196, 155, 60, 14, IDOK,
                       ok.get());
    builder.AddControl(kButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 263, 155, 60, 14, IDCANCEL,
                       cancel.get());
    std::u16string face = PlatformUiFontName();
    std::vector<BYTE> dialog = builder.Build(face.c_str(), 9, PlatformCharset());

    CertificateChoice choice = {&certificates, -1};
    // The template is instantiated for the platform module when one is set, otherwise for the
    // executable.
    HINSTANCE instance = PlatformModule() ? PlatformModule() : GetModuleHandleW(nullptr);
    INT_PTR result = DialogBoxIndirectParamW(instance, reinterpret_cast<const DLGTEMPLATE*>(dialog.data()), owner,
                                             CertificateDialogProc, reinterpret_cast<LPARAM>(&choice));
    // Cancel, closing the dialog or a failed DialogBoxIndirectParamW all give -1.
    return result == IDOK ? choice.chosen : -1;
}

} // namespace

bool Sha1(const void* data, size_t length, uint8_t (&digest)[kSha1Size])
{
    // A null pointer is accepted only for an empty input, which still yields the digest of zero
    // bytes.
    if (!data && length)
        return false;
    CryptoProvider provider(AcquireDefaultProvider());
    if (!provider.get())
        return false;
    Sha1Hash hash;
    return hash.Start(provider.get()) && hash.Feed(data, length) && hash.Finish(digest);
}

std::vector<PCCERT_CONTEXT> SigningCertificates()
{
    std::vector<PCCERT_CONTEXT> certificates;
    // OPEN_EXISTING makes this fail rather than create the store, and an empty list is returned.
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                     CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_OPEN_EXISTING_FLAG, u"MY");
    if (!store)
        return certificates;
    PCCERT_CONTEXT certificate = nullptr;
    // Each call frees the context passed in, so kept certificates are duplicated. When the limit
    // ends the loop, certificate still holds the last enumerated context, freed below; when
    // enumeration runs out it is null.
    while (certificates.size() < kMaxCertificates &&
           (certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
        DWORD size = 0;
        // Only the presence of key-provider information is tested, by asking for its size; whether
        // the key can actually be acquired is found out when signing.
        if (CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
            certificates.push_back(CertDuplicateCertificateContext(certificate));
    }
    if (certificate)
        CertFreeCertificateContext(certificate);
    CertCloseStore(store, 0);
    return certificates;
}

PCCERT_CONTEXT SelectSigningCertificate(HWND owner)
{
    if (!owner)
        owner = GetForegroundWindow();
    std::vector<PCCERT_CONTEXT> certificates = SigningCertificates();
    PCCERT_CONTEXT chosen = nullptr;
    if (certificates.empty()) {
        CommonMessageBox(owner, CMNSTR_CERT_NONE, CMNSTR_CAPTION, MB_OK | MB_ICONINFORMATION);
    } else if (certificates.size() == 1) {
        // The result is a duplicate so that every entry of the list can be freed the same way
        // below.
        chosen = CertDuplicateCertificateContext(certificates[0]);
    } else {
        int index = RunCertificateDialog(owner, certificates);
        if (index >= 0)
            chosen = CertDuplicateCertificateContext(certificates[static_cast<size_t>(index)]);
    }
    for (PCCERT_CONTEXT c : certificates)
        CertFreeCertificateContext(c);
    return chosen;
}

bool SignDigest(HWND owner, const uint8_t (&digest)[kSha1Size], std::vector<uint8_t>& signature)
{
    signature.clear();
    if (!owner)
        owner = GetForegroundWindow();
    // The holder frees the selected certificate once signing has finished or failed.
    CertificateHolder certificate(SelectSigningCertificate(owner));
    if (!certificate.get())
        return false;
    return SignDigestWithCertificate(owner, certificate.get(), digest, signature, true, nullptr);
}

bool SignDigestWithCertificate(HWND owner, PCCERT_CONTEXT certificate, const uint8_t (&digest)[kSha1Size],
                               std::vector<uint8_t>& signature, bool showMessages, SigningError* error)
{
    signature.clear();
    // The default outcome, overwritten at each point where the reason becomes known.
    if (error)
        *error = kSigningFailed;
    if (!certificate)
        return false;
    if (!owner)
        owner = GetForegroundWindow();
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
    DWORD keySpec = 0;
    BOOL freeKey = FALSE;
    // Flags of 0 ask for a CryptoAPI provider handle; freeKey says whether this function must
    // release it.
    if (!CryptAcquireCertificatePrivateKey(certificate, 0, nullptr, &key, &keySpec, &freeKey)) {
        if (error)
            *error = kSigningNoKey;
        if (showMessages)
            CommonMessageBox(owner, CMNSTR_CERT_NO_KEY, CMNSTR_CAPTION, MB_OK | MB_ICONINFORMATION);
        return false;
    }

    CMSG_SIGNER_ENCODE_INFO signer = {};
    signer.cbSize = sizeof(signer);
    signer.pCertInfo = certificate->pCertInfo;
    signer.hCryptProv = key;
    // The key as the store describes it; key exchange unless it is a
    // signature-only key.
    signer.dwKeySpec = keySpec == AT_SIGNATURE ? AT_SIGNATURE : AT_KEYEXCHANGE;
    // No authenticated attributes are set (the struct is zero-filled), so the signature covers the
    // digest content directly.
    signer.HashAlgorithm.pszObjId = const_cast<char*>(szOID_OIWSEC_sha1);

    // The message carries exactly one certificate, the signer's own.
    CERT_BLOB encodedCertificate = {certificate->cbCertEncoded, certificate->pbCertEncoded};
    CMSG_SIGNED_ENCODE_INFO info = {};
    info.cbSize = sizeof(info);
    info.cSigners = 1;
    info.rgSigners = &signer;
    info.cCertEncoded = 1;
    info.rgCertEncoded = &encodedCertificate;

    // The encoded length is read from the finished message: Wine's crypt32
    // has no CryptMsgCalculateEncodedLength.
    bool ok = false;
    {
        // Without a detached flag the digest becomes the message's content; the final update
        // completes the message, and its content parameter then returns the whole DER encoding.
        MessageHolder message(CryptMsgOpenToEncode(PKCS_7_ASN_ENCODING, 0, CMSG_SIGNED, &info, nullptr, nullptr));
        if (message.get() && CryptMsgUpdate(message.get(), digest, kSha1Size, TRUE))
            ok = MessageParam(message.get(), CMSG_CONTENT_PARAM, 0, signature) && !signature.empty();
    }
    // The key is released only after the block above has closed the message that was given it.
    if (freeKey)
        CryptReleaseContext(key, 0);
    // Wine writes SHA-1 with a NULL parameter; our messages carry none.
    if (ok)
        OmitSha1Parameters(signature);
    // The key container a certificate names may hold another key than the
    // certificate's (a container shared by several imports, a key replaced
    // since): such a signature would never verify.  Only a message that
    // verifies with this very certificate and carries this digest leaves.
    if (ok && !SignatureMatchesCertificate(signature, certificate, digest)) {
        ok = false;
        if (error)
            *error = kSigningKeyMismatch;
        if (showMessages)
            CommonMessageBox(owner, CMNSTR_CERT_NO_KEY, CMNSTR_CAPTION, MB_OK | MB_ICONINFORMATION);
    }
    // Every failure path ends with an empty signature.
    if (!ok)
        signature.clear();
    else if (error)
        *error = kSigningDone;
    return ok;
}

void CertificateNames(PCCERT_CONTEXT certificate, CertificateNameRecord& names)
{
    names.issuer.clear();
    names.subject.clear();
    if (!certificate)
        return;
    // The first pass reads the issuer's name into names.issuer, the second the subject's into
    // names.subject.
    const DWORD flags[2] = {CERT_NAME_ISSUER_FLAG, 0};
    std::u16string* targets[2] = {&names.issuer, &names.subject};
    for (int i = 0; i < 2; ++i) {
        // The length includes the terminator, so 1 means an empty name. Example: a three-letter
        // name returns 4, a buffer of 4 is filled and then cut to 3.
        DWORD length = CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags[i], nullptr, nullptr, 0);
        if (length <= 1)
            continue;
        std::u16string name(length, u'\0');
        length = CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags[i], nullptr, &name[0], length);
        if (length <= 1)
            continue;
        name.resize(length - 1);
        *targets[i] = name;
    }
}

namespace {

// Decodes a DER signed message; null when the bytes are not one.
HCRYPTMSG OpenSignedMessage(HCRYPTPROV provider, const void* der, size_t length)
{
    // CryptMsgUpdate takes a DWORD length, so longer input is refused instead of truncated.
    if (!der || length == 0 || length > 0xFFFFFFFFu)
        return nullptr;
    // A message type of 0 lets the decoder read the type from the data; anything other than signed
    // data is closed and refused.
    HCRYPTMSG message = CryptMsgOpenToDecode(kMessageEncoding, 0, 0, provider, nullptr, nullptr);
    if (!message)
        return nullptr;
    DWORD type = 0;
    DWORD typeSize = sizeof(type);
    if (!CryptMsgUpdate(message, static_cast<const BYTE*>(der), static_cast<DWORD>(length), TRUE) ||
        !CryptMsgGetParam(message, CMSG_TYPE_PARAM, 0, &type, &typeSize) || type != CMSG_SIGNED) {
        CryptMsgClose(message);
        return nullptr;
    }
    return message;
}

// The signer's authenticated messageDigest attribute must equal the digest
// the decoder computed over the content.  True when there are no
// authenticated attributes or the two agree.
bool MessageDigestAttributeMatches(HCRYPTMSG message)
{
    std::vector<BYTE> attributes;
    DWORD size = 0;
    // No authenticated attributes at all: the call fails, or (Wine) answers
    // with an empty result.
    if (!CryptMsgGetParam(message, CMSG_SIGNER_AUTH_ATTR_PARAM, 0, nullptr, &size) || size == 0)
        return true;
    // The buffer holds the CRYPT_ATTRIBUTES header followed by the data its pointers refer to, so
    // it must stay alive while list is used.
    if (!MessageParam(message, CMSG_SIGNER_AUTH_ATTR_PARAM, 0, attributes) ||
        attributes.size() < sizeof(CRYPT_ATTRIBUTES))
        return false;
    const auto* list = reinterpret_cast<const CRYPT_ATTRIBUTES*>(attributes.data());
    if (list->cAttr == 0)
        return true;
    const CRYPT_ATTRIBUTE* digestAttribute = nullptr;
    for (DWORD i = 0; i < list->cAttr; ++i) {
        const char* oid = list->rgAttr[i].pszObjId;
        if (oid && strcmp(oid, szOID_RSA_messageDigest) == 0) {
            // Two messageDigest attributes are refused rather than checking only one of them.
            if (digestAttribute)
                return false; // more than one message digest
            digestAttribute = &list->rgAttr[i];
        }
    }
    // Signed attributes without a message digest bind nothing to the content.
    if (!digestAttribute || digestAttribute->cValue != 1)
        return false;

    const CRYPT_ATTR_BLOB& value = digestAttribute->rgValue[0];
    CRYPT_DATA_BLOB* stated = nullptr;
    DWORD statedSize = 0;
    // The attribute value is a DER OCTET STRING; the allocated result is released with LocalFree
    // below.
    if (!CryptDecodeObjectEx(kMessageEncoding, X509_OCTET_STRING, value.pbData, value.cbData, CRYPT_DECODE_ALLOC_FLAG,
                             nullptr, &stated, &statedSize))
        return false;
    std::vector<BYTE> computed;
    // The computed hash is the decoder's digest of the content, compared byte for byte and length
    // for length with the stated one.
    bool same = MessageParam(message, CMSG_COMPUTED_HASH_PARAM, 0, computed) && !computed.empty() &&
                computed.size() == stated->cbData && memcmp(computed.data(), stated->pbData, computed.size()) == 0;
    LocalFree(stated);
    return same;
}

} // namespace

int VerifySignature(const void* der, size_t length, std::vector<uint8_t>& content, CertificateNameRecord* names,
                    std::vector<std::vector<uint8_t>>* certificates)
{
    // Every output is cleared first, so any failure leaves them empty.
    content.clear();
    if (certificates)
        certificates->clear();
    if (names) {
        names->issuer.clear();
        names->subject.clear();
    }
    CryptoProvider provider(AcquireDefaultProvider());
    if (!provider.get())
        return kSignatureError;
    MessageHolder message(OpenSignedMessage(provider.get(), der, length));
    if (!message.get())
        return kSignatureError;

    // The content is a digest: at most 20 bytes.
    BYTE buffer[kSha1Size] = {};
    DWORD contentSize = sizeof(buffer);
    // A content longer than the 20-byte buffer makes this call fail, giving kSignatureError.
    if (!CryptMsgGetParam(message.get(), CMSG_CONTENT_PARAM, 0, buffer, &contentSize))
        return kSignatureError;

    std::vector<BYTE> encoded;
    // Certificate 0 of the message is the one used to verify and the one whose names are reported.
    if (!MessageParam(message.get(), CMSG_CERT_PARAM, 0, encoded) || encoded.empty())
        return kSignatureError;
    CertificateHolder certificate(
        CertCreateCertificateContext(kMessageEncoding, encoded.data(), static_cast<DWORD>(encoded.size())));
    if (!certificate.get())
        return kSignatureError;
    if (names)
        CertificateNames(certificate.get(), *names);

    // Only signer 0 is verified, with the public key of that certificate.
    if (!CryptMsgControl(message.get(), 0, CMSG_CTRL_VERIFY_SIGNATURE, certificate.get()->pCertInfo))
        return kSignatureInvalid;
    if (!MessageDigestAttributeMatches(message.get()))
        return kSignatureInvalid;
    if (certificates) {
        certificates->push_back(encoded);
        DWORD count = 0, countSize = sizeof(count);
        if (CryptMsgGetParam(message.get(), CMSG_CERT_COUNT_PARAM, 0, &count, &countSize))
            for (DWORD i = 1; i < count && i < 16; ++i) {
                std::vector<BYTE> other;
                if (MessageParam(message.get(), CMSG_CERT_PARAM, i, other) && !other.empty())
                    certificates->push_back(other);
            }
    }
    // The content is handed out only once both checks have passed.
    content.assign(buffer, buffer + contentSize);
    return kSignatureValid;
}

bool SignatureMatchesCertificate(const std::vector<uint8_t>& signature, PCCERT_CONTEXT certificate,
                                 const uint8_t (&digest)[kSha1Size])
{
    if (!certificate)
        return false;
    CryptoProvider provider(AcquireDefaultProvider());
    if (!provider.get())
        return false;
    MessageHolder message(OpenSignedMessage(provider.get(), signature.data(), signature.size()));
    if (!message.get())
        return false;
    std::vector<BYTE> content;
    // The content must be exactly the 20 bytes of the expected digest before the signature itself
    // is checked.
    if (!MessageParam(message.get(), CMSG_CONTENT_PARAM, 0, content) || content.size() != kSha1Size ||
        memcmp(content.data(), digest, kSha1Size) != 0)
        return false;
    // Verified with the public key of the certificate given, not with
    // whatever the message carries; with signed attributes the signature
    // covers the attributes, so the stated digest must be the content's.
    return CryptMsgControl(message.get(), 0, CMSG_CTRL_VERIFY_SIGNATURE, certificate->pCertInfo) &&
           MessageDigestAttributeMatches(message.get());
}
