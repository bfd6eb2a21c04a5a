// Test set-up tool: puts throw-away certificates with their keys into the
// current user's "MY" store of the Wine prefix, or empties that store.
//
//   zelotestcert import FILE.pfx PASSWORD   certificate and key from a PFX
//   zelotestcert addcert FILE.der           certificate only (no key)
//   zelotestcert clear                      removes every certificate of "MY"
//   zelotestcert dropkeys                   deletes the key containers of the
//                                           certificates in "MY", keeping them
//   zelotestcert count                      prints the number of certificates
//
// Wine's PFX import puts every key into one container named after the user
// and records key spec 3, so signing then fails with NTE_NO_KEY and a second
// import overwrites the first key.  This tool moves each imported key into a
// container of its own in the enhanced RSA/AES provider, records it as a
// key-exchange key, and only then adds the certificate to "MY".
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool ReadWholeFile(const WCHAR* path, std::vector<BYTE>& bytes)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD size = GetFileSize(file, nullptr);
    bytes.resize(size);
    DWORD got = 0;
    bool ok = size != INVALID_FILE_SIZE && (size == 0 || ReadFile(file, bytes.data(), size, &got, nullptr)) &&
              got == size;
    CloseHandle(file);
    return ok;
}

HCERTSTORE OpenMyStore()
{
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, u"MY");
}

void Fail(const char* what)
{
    fprintf(stderr, "zelotestcert: %s failed (0x%08lx)\n", what, static_cast<unsigned long>(GetLastError()));
}

// The certificate's public key as a public-key blob (for comparing keys).
bool CertificatePublicKey(PCCERT_CONTEXT certificate, std::vector<BYTE>& blob)
{
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return false;
    HCRYPTKEY key = 0;
    bool ok = CryptImportPublicKeyInfo(provider, X509_ASN_ENCODING, &certificate->pCertInfo->SubjectPublicKeyInfo,
                                       &key) != FALSE;
    DWORD length = 0;
    if (ok)
        ok = CryptExportKey(key, 0, PUBLICKEYBLOB, 0, nullptr, &length) != FALSE;
    if (ok) {
        blob.resize(length);
        ok = CryptExportKey(key, 0, PUBLICKEYBLOB, 0, blob.data(), &length) != FALSE;
        blob.resize(length);
    }
    if (key)
        CryptDestroyKey(key);
    CryptReleaseContext(provider, 0);
    return ok;
}

// True when the key's public half is the certificate's (the blob headers,
// which name the key's algorithm, are not compared).
bool KeyMatches(HCRYPTKEY key, const std::vector<BYTE>& certificateKey)
{
    DWORD length = 0;
    if (!CryptExportKey(key, 0, PUBLICKEYBLOB, 0, nullptr, &length))
        return false;
    std::vector<BYTE> blob(length);
    if (!CryptExportKey(key, 0, PUBLICKEYBLOB, 0, blob.data(), &length))
        return false;
    blob.resize(length);
    return blob.size() == certificateKey.size() && blob.size() > sizeof(BLOBHEADER) &&
           memcmp(blob.data() + sizeof(BLOBHEADER), certificateKey.data() + sizeof(BLOBHEADER),
                  blob.size() - sizeof(BLOBHEADER)) == 0;
}

// Exports the private key that the PFX import attached to the certificate:
// the one of the import's container whose public half is the
// certificate's, since the container may still hold a key of an earlier
// import in its other slot.  The container is removed afterwards.
bool ExportImportedKey(PCCERT_CONTEXT certificate, std::vector<BYTE>& blob)
{
    std::vector<BYTE> certificateKey;
    if (!CertificatePublicKey(certificate, certificateKey)) {
        Fail("reading the certificate's public key");
        return false;
    }
    DWORD size = 0;
    if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
        return false;
    std::vector<BYTE> buffer(size);
    if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size))
        return false;
    const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, info->pwszContainerName, info->pwszProvName, info->dwProvType,
                              info->dwFlags & CRYPT_MACHINE_KEYSET)) {
        Fail("CryptAcquireContext (imported container)");
        return false;
    }
    bool ok = false;
    for (DWORD spec : {static_cast<DWORD>(AT_KEYEXCHANGE), static_cast<DWORD>(AT_SIGNATURE)}) {
        HCRYPTKEY key = 0;
        if (!CryptGetUserKey(provider, spec, &key))
            continue;
        DWORD length = 0;
        if (KeyMatches(key, certificateKey) && CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, nullptr, &length)) {
            blob.resize(length);
            ok = CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, blob.data(), &length) != FALSE;
            blob.resize(length);
        }
        CryptDestroyKey(key);
        if (ok)
            break;
    }
    if (!ok)
        Fail("exporting the imported key");
    CryptReleaseContext(provider, 0);
    HCRYPTPROV gone = 0;
    CryptAcquireContextW(&gone, info->pwszContainerName, info->pwszProvName, info->dwProvType,
                         (info->dwFlags & CRYPT_MACHINE_KEYSET) | CRYPT_DELETEKEYSET);
    return ok;
}

// Puts the key into a new container of its own and records it on the
// certificate as a key-exchange key.
bool MoveKeyToOwnContainer(PCCERT_CONTEXT certificate, std::vector<BYTE>& blob)
{
    if (blob.size() < sizeof(BLOBHEADER))
        return false;
    reinterpret_cast<BLOBHEADER*>(blob.data())->aiKeyAlg = CALG_RSA_KEYX;

    GUID guid;
    CoCreateGuid(&guid);
    WCHAR container[64];
    wsprintfW(container, u"zelotest-%08lx-%04x-%04x", static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3);

    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, container, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_NEWKEYSET)) {
        Fail("CryptAcquireContext (new container)");
        return false;
    }
    HCRYPTKEY key = 0;
    bool ok = CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, CRYPT_EXPORTABLE, &key);
    if (ok)
        CryptDestroyKey(key);
    else
        Fail("CryptImportKey");
    CryptReleaseContext(provider, 0);
    if (!ok)
        return false;

    CRYPT_KEY_PROV_INFO info = {};
    info.pwszContainerName = container;
    info.pwszProvName = const_cast<WCHAR*>(MS_ENH_RSA_AES_PROV_W);
    info.dwProvType = PROV_RSA_AES;
    info.dwKeySpec = AT_KEYEXCHANGE;
    if (!CertSetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, 0, &info)) {
        Fail("CertSetCertificateContextProperty");
        return false;
    }
    return true;
}

int ImportPfx(const WCHAR* path, const WCHAR* password)
{
    std::vector<BYTE> bytes;
    if (!ReadWholeFile(path, bytes)) {
        Fail("reading the PFX file");
        return 2;
    }
    CRYPT_DATA_BLOB pfx = {static_cast<DWORD>(bytes.size()), bytes.data()};
    HCERTSTORE imported = PFXImportCertStore(&pfx, password, CRYPT_EXPORTABLE | CRYPT_USER_KEYSET);
    if (!imported) {
        Fail("PFXImportCertStore");
        return 2;
    }
    HCERTSTORE my = OpenMyStore();
    if (!my) {
        Fail("opening MY");
        CertCloseStore(imported, 0);
        return 2;
    }
    int added = 0;
    int rc = 0;
    PCCERT_CONTEXT certificate = nullptr;
    while ((certificate = CertEnumCertificatesInStore(imported, certificate)) != nullptr) {
        DWORD size = 0;
        if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
            continue; // chain certificates without a key stay out of MY
        std::vector<BYTE> blob;
        if (!ExportImportedKey(certificate, blob) || !MoveKeyToOwnContainer(certificate, blob)) {
            rc = 3;
            continue;
        }
        if (!CertAddCertificateContextToStore(my, certificate, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
            Fail("CertAddCertificateContextToStore");
            rc = 3;
            continue;
        }
        ++added;
    }
    CertControlStore(my, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    CertCloseStore(my, 0);
    CertCloseStore(imported, 0);
    if (added == 0 && rc == 0)
        rc = 4;
    return rc;
}

int AddCertificateOnly(const WCHAR* path)
{
    std::vector<BYTE> bytes;
    if (!ReadWholeFile(path, bytes)) {
        Fail("reading the certificate");
        return 2;
    }
    HCERTSTORE my = OpenMyStore();
    if (!my)
        return 2;
    BOOL ok = CertAddEncodedCertificateToStore(my, X509_ASN_ENCODING, bytes.data(), static_cast<DWORD>(bytes.size()),
                                               CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    if (!ok)
        Fail("CertAddEncodedCertificateToStore");
    CertControlStore(my, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    CertCloseStore(my, 0);
    return ok ? 0 : 3;
}

// Deletes the key container this tool made for the certificate.
void DeleteOwnContainer(PCCERT_CONTEXT certificate)
{
    DWORD size = 0;
    if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
        return;
    std::vector<BYTE> buffer(size);
    if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size))
        return;
    const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
    HCRYPTPROV gone = 0;
    if (info->pwszContainerName && lstrlenW(info->pwszContainerName) > 9 &&
        CompareStringW(LOCALE_INVARIANT, 0, info->pwszContainerName, 9, u"zelotest-", 9) == CSTR_EQUAL)
        CryptAcquireContextW(&gone, info->pwszContainerName, info->pwszProvName, info->dwProvType,
                             CRYPT_DELETEKEYSET);
}

int DropKeys()
{
    HCERTSTORE my = OpenMyStore();
    if (!my)
        return 2;
    PCCERT_CONTEXT certificate = nullptr;
    while ((certificate = CertEnumCertificatesInStore(my, certificate)) != nullptr)
        DeleteOwnContainer(certificate);
    CertCloseStore(my, 0);
    return 0;
}

int ClearStore()
{
    HCERTSTORE my = OpenMyStore();
    if (!my)
        return 2;
    PCCERT_CONTEXT certificate;
    while ((certificate = CertEnumCertificatesInStore(my, nullptr)) != nullptr) {
        // Forget the key container too, so the prefix does not fill up.
        DeleteOwnContainer(certificate);
        if (!CertDeleteCertificateFromStore(certificate)) {
            Fail("CertDeleteCertificateFromStore");
            CertCloseStore(my, 0);
            return 3;
        }
    }
    CertControlStore(my, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    CertCloseStore(my, 0);
    return 0;
}

int CountStore()
{
    HCERTSTORE my = OpenMyStore();
    if (!my)
        return 2;
    int n = 0;
    PCCERT_CONTEXT certificate = nullptr;
    while ((certificate = CertEnumCertificatesInStore(my, certificate)) != nullptr)
        ++n;
    CertCloseStore(my, 0);
    printf("%d\n", n);
    return 0;
}

} // namespace

extern "C" int wmain(int argc, WCHAR** argv)
{
    if (argc >= 4 && lstrcmpW(argv[1], u"import") == 0)
        return ImportPfx(argv[2], argv[3]);
    if (argc >= 3 && lstrcmpW(argv[1], u"addcert") == 0)
        return AddCertificateOnly(argv[2]);
    if (argc >= 2 && lstrcmpW(argv[1], u"clear") == 0)
        return ClearStore();
    if (argc >= 2 && lstrcmpW(argv[1], u"dropkeys") == 0)
        return DropKeys();
    if (argc >= 2 && lstrcmpW(argv[1], u"count") == 0)
        return CountStore();
    fprintf(stderr, "usage: zelotestcert import FILE.pfx PASSWORD | addcert FILE.der | clear | dropkeys | count\n");
    return 1;
}
