// Test set-up tool: puts throw-away certificates with their keys into the
// current user's "MY" store of the Wine prefix, or empties that store.
//
//   zelotestcert import CERT.der KEY.blob   certificate and its key (a
//                                           PRIVATEKEYBLOB, as openssl's
//                                           MSBLOB output) in a container of
//                                           its own
//   zelotestcert import-shared FILE.pfx PW  certificate and key as Wine's
//                                           PFX import leaves them: in the
//                                           user's default container, which
//                                           every such import shares
//   zelotestcert addcert FILE.der           certificate only (no key)
//   zelotestcert addroot FILE.der user|machine   a trusted root in the
//                                           current user's or the local
//                                           machine's "Root" store
//   zelotestcert droproot FILE.der          takes that root out of both
//   zelotestcert clear                      removes every certificate of "MY"
//                                           and the key containers they name
//   zelotestcert dropkeys                   deletes the key containers of the
//                                           certificates in "MY", keeping them
//   zelotestcert count                      prints the number of certificates
//
// "import" never goes through the PFX import.  Wine's PFX import damages
// some keys (testing/keys/short-exponent2.pem is one: a CRT exponent a byte
// shorter than the primes): the private key it makes no longer belongs to
// the certificate although the public half still does, so every signature
// made with it fails to verify.  It also puts every key into one container
// named after the user, where a second import replaces the key the first
// certificate names.  The key is imported straight into a new container,
// and the certificate is added to "MY" only when the key's public half is
// the certificate's and a signature made with it verifies.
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

// The public half of a key as a public-key blob.
bool PublicBlob(HCRYPTKEY key, std::vector<BYTE>& blob)
{
    DWORD length = 0;
    if (!CryptExportKey(key, 0, PUBLICKEYBLOB, 0, nullptr, &length))
        return false;
    blob.resize(length);
    if (!CryptExportKey(key, 0, PUBLICKEYBLOB, 0, blob.data(), &length))
        return false;
    blob.resize(length);
    return true;
}

// True when the key's public half is the certificate's (the blob headers,
// which name the key's algorithm, are not compared).
bool KeyMatches(HCRYPTKEY key, const std::vector<BYTE>& certificateKey)
{
    std::vector<BYTE> blob;
    return PublicBlob(key, blob) && blob.size() == certificateKey.size() && blob.size() > sizeof(BLOBHEADER) &&
           memcmp(blob.data() + sizeof(BLOBHEADER), certificateKey.data() + sizeof(BLOBHEADER),
                  blob.size() - sizeof(BLOBHEADER)) == 0;
}

// True when a signature the container's key-exchange key makes verifies
// with the certificate's public key: the private half is the one that
// belongs to it, not only the public half.
bool SignsForCertificate(HCRYPTPROV provider, PCCERT_CONTEXT certificate)
{
    static const BYTE kProbe[] = "zelotest key probe";
    BYTE signature[2048];
    DWORD length = sizeof(signature);
    HCRYPTHASH hash = 0;
    bool ok = CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash) && CryptHashData(hash, kProbe, sizeof(kProbe), 0) &&
              CryptSignHashW(hash, AT_KEYEXCHANGE, nullptr, 0, signature, &length);
    if (hash)
        CryptDestroyHash(hash);
    if (!ok)
        return false;
    HCRYPTPROV verifier = 0;
    if (!CryptAcquireContextW(&verifier, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return false;
    HCRYPTKEY key = 0;
    hash = 0;
    ok = CryptImportPublicKeyInfo(verifier, X509_ASN_ENCODING, &certificate->pCertInfo->SubjectPublicKeyInfo, &key) &&
         CryptCreateHash(verifier, CALG_SHA1, 0, 0, &hash) && CryptHashData(hash, kProbe, sizeof(kProbe), 0) &&
         CryptVerifySignatureW(hash, signature, length, key, nullptr, 0);
    if (hash)
        CryptDestroyHash(hash);
    if (key)
        CryptDestroyKey(key);
    CryptReleaseContext(verifier, 0);
    return ok;
}

// A new container name, unique to this import.
std::u16string NewContainerName()
{
    GUID guid = {};
    CoCreateGuid(&guid);
    WCHAR name[64];
    wsprintfW(name, u"zelotest-%08lx-%04x-%04x-%02x%02x%02x%02x%02x%02x%02x%02x",
              static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
              guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return name;
}

bool AddToMy(PCCERT_CONTEXT certificate)
{
    HCERTSTORE my = OpenMyStore();
    if (!my) {
        Fail("opening MY");
        return false;
    }
    bool ok = CertAddCertificateContextToStore(my, certificate, CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE;
    if (!ok)
        Fail("CertAddCertificateContextToStore");
    CertControlStore(my, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    CertCloseStore(my, 0);
    return ok;
}

// The certificate (DER) and its private key (PRIVATEKEYBLOB): the key goes
// into a new container of the enhanced RSA/AES provider as a key-exchange
// key, the certificate into "MY" naming that container.  A key whose public
// half is not the certificate's, or whose signature does not verify with
// the certificate, is refused.
int ImportCertificateAndKey(const WCHAR* certificatePath, const WCHAR* keyPath)
{
    std::vector<BYTE> der, blob;
    if (!ReadWholeFile(certificatePath, der) || !ReadWholeFile(keyPath, blob)) {
        Fail("reading the certificate or the key");
        return 2;
    }
    PCCERT_CONTEXT certificate =
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (!certificate) {
        Fail("CertCreateCertificateContext");
        return 2;
    }
    std::vector<BYTE> certificateKey;
    if (blob.size() < sizeof(BLOBHEADER) || reinterpret_cast<BLOBHEADER*>(blob.data())->bType != PRIVATEKEYBLOB ||
        !CertificatePublicKey(certificate, certificateKey)) {
        Fail("reading the key blob");
        CertFreeCertificateContext(certificate);
        return 2;
    }
    reinterpret_cast<BLOBHEADER*>(blob.data())->aiKeyAlg = CALG_RSA_KEYX;

    std::u16string container = NewContainerName();
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, container.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_NEWKEYSET)) {
        Fail("CryptAcquireContext (new container)");
        CertFreeCertificateContext(certificate);
        return 3;
    }
    HCRYPTKEY key = 0;
    bool ok = CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, CRYPT_EXPORTABLE, &key);
    if (!ok)
        Fail("CryptImportKey");
    else if (!KeyMatches(key, certificateKey) || !SignsForCertificate(provider, certificate)) {
        fprintf(stderr, "zelotestcert: the key is not the certificate's key\n");
        ok = false;
    }
    if (key)
        CryptDestroyKey(key);
    CryptReleaseContext(provider, 0);

    if (ok) {
        CRYPT_KEY_PROV_INFO info = {};
        info.pwszContainerName = const_cast<WCHAR*>(container.c_str());
        info.pwszProvName = const_cast<WCHAR*>(MS_ENH_RSA_AES_PROV_W);
        info.dwProvType = PROV_RSA_AES;
        info.dwKeySpec = AT_KEYEXCHANGE;
        ok = CertSetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, 0, &info) != FALSE;
        if (!ok)
            Fail("CertSetCertificateContextProperty");
    }
    if (ok)
        ok = AddToMy(certificate);
    if (!ok) {
        HCRYPTPROV gone = 0;
        CryptAcquireContextW(&gone, container.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_DELETEKEYSET);
    }
    CertFreeCertificateContext(certificate);
    return ok ? 0 : 3;
}

// The certificates of a PFX file as Wine's import leaves them: their keys in
// the user's default container, which the import shares with every other
// one (the certificate records it as a key-exchange key).
int ImportShared(const WCHAR* path, const WCHAR* password)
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
    int added = 0;
    int rc = 0;
    PCCERT_CONTEXT certificate = nullptr;
    while ((certificate = CertEnumCertificatesInStore(imported, certificate)) != nullptr) {
        DWORD size = 0;
        if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
            continue;
        std::vector<BYTE> buffer(size);
        if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size)) {
            rc = 3;
            continue;
        }
        CRYPT_KEY_PROV_INFO info = *reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
        info.dwKeySpec = AT_KEYEXCHANGE;
        if (!CertSetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, 0, &info) ||
            !AddToMy(certificate)) {
            rc = 3;
            continue;
        }
        ++added;
    }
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

// Adds a root to the "Root" store of the user or the machine.
int AddRoot(const WCHAR* path, const WCHAR* where)
{
    std::vector<BYTE> bytes;
    if (!ReadWholeFile(path, bytes)) {
        Fail("reading the certificate");
        return 2;
    }
    DWORD location = lstrcmpW(where, u"machine") == 0 ? CERT_SYSTEM_STORE_LOCAL_MACHINE : CERT_SYSTEM_STORE_CURRENT_USER;
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, u"Root");
    if (!root)
        return 2;
    BOOL ok = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, bytes.data(), static_cast<DWORD>(bytes.size()),
                                               CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    if (!ok)
        Fail("CertAddEncodedCertificateToStore");
    CertCloseStore(root, 0);
    return ok ? 0 : 3;
}

// Takes a root out of both "Root" stores.  Wine keeps them as registry keys
// named by the certificate's SHA-1 hash; deleting through the system store
// reports success and leaves the key, so the keys go directly.
int DropRoot(const WCHAR* path)
{
    std::vector<BYTE> bytes;
    if (!ReadWholeFile(path, bytes)) {
        Fail("reading the certificate");
        return 2;
    }
    PCCERT_CONTEXT certificate =
        CertCreateCertificateContext(X509_ASN_ENCODING, bytes.data(), static_cast<DWORD>(bytes.size()));
    if (!certificate)
        return 2;
    BYTE hash[20];
    DWORD size = sizeof(hash);
    BOOL ok = CertGetCertificateContextProperty(certificate, CERT_HASH_PROP_ID, hash, &size);
    CertFreeCertificateContext(certificate);
    if (!ok)
        return 3;
    std::u16string key = u"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";
    for (BYTE b : hash) {
        const char16_t digits[] = u"0123456789ABCDEF";
        key.push_back(digits[b >> 4]);
        key.push_back(digits[b & 15]);
    }
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        LONG rc = RegDeleteKeyW(hive, key.c_str());
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
            return 3;
    }
    return 0;
}

// Deletes the key container the certificate names (every one in this
// private prefix is a test's).
void DeleteNamedContainer(PCCERT_CONTEXT certificate)
{
    DWORD size = 0;
    if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
        return;
    std::vector<BYTE> buffer(size);
    if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size))
        return;
    const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
    HCRYPTPROV gone = 0;
    if (info->pwszContainerName && *info->pwszContainerName)
        CryptAcquireContextW(&gone, info->pwszContainerName, info->pwszProvName, info->dwProvType,
                             (info->dwFlags & CRYPT_MACHINE_KEYSET) | CRYPT_DELETEKEYSET);
}

int DropKeys()
{
    HCERTSTORE my = OpenMyStore();
    if (!my)
        return 2;
    PCCERT_CONTEXT certificate = nullptr;
    while ((certificate = CertEnumCertificatesInStore(my, certificate)) != nullptr)
        DeleteNamedContainer(certificate);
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
        DeleteNamedContainer(certificate);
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
        return ImportCertificateAndKey(argv[2], argv[3]);
    if (argc >= 4 && lstrcmpW(argv[1], u"import-shared") == 0)
        return ImportShared(argv[2], argv[3]);
    if (argc >= 3 && lstrcmpW(argv[1], u"addcert") == 0)
        return AddCertificateOnly(argv[2]);
    if (argc >= 4 && lstrcmpW(argv[1], u"addroot") == 0)
        return AddRoot(argv[2], argv[3]);
    if (argc >= 3 && lstrcmpW(argv[1], u"droproot") == 0)
        return DropRoot(argv[2]);
    if (argc >= 2 && lstrcmpW(argv[1], u"clear") == 0)
        return ClearStore();
    if (argc >= 2 && lstrcmpW(argv[1], u"dropkeys") == 0)
        return DropKeys();
    if (argc >= 2 && lstrcmpW(argv[1], u"count") == 0)
        return CountStore();
    fprintf(stderr, "usage: zelotestcert import CERT.der KEY.blob | import-shared FILE.pfx PASSWORD | "
                    "addcert FILE.der | clear | dropkeys | count\n");
    return 1;
}
