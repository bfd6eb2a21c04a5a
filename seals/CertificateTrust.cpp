#include "seals/CertificateTrust.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <map>
#include <mutex>

#include "seals/SealTrust.h"

namespace {

constexpr ULONGLONG kAnswerLifetimeMs = 30000;
constexpr size_t kMaxAnswers = 64;

struct KeptAnswer {
    int trust;
    ULONGLONG at;
};

std::mutex rootsLock;
std::vector<CertificateBytes> additionalRoots;           // guarded by rootsLock
std::map<std::vector<uint8_t>, KeptAnswer> keptAnswers; // guarded by rootsLock

// The key of an answer: the certificates, each preceded by its length.
std::vector<uint8_t> AnswerKey(const CertificateBytes& signer, const std::vector<CertificateBytes>& others)
{
    std::vector<uint8_t> key;
    auto add = [&key](const CertificateBytes& der) {
        uint32_t n = static_cast<uint32_t>(der.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            key.push_back(static_cast<uint8_t>(n >> shift));
        key.insert(key.end(), der.begin(), der.end());
    };
    add(signer);
    for (const CertificateBytes& der : others)
        add(der);
    return key;
}

std::vector<CertificateBytes> AdditionalRoots()
{
    std::lock_guard<std::mutex> hold(rootsLock);
    return additionalRoots;
}

class Store {
public:
    explicit Store(HCERTSTORE store) : store_(store) {}
    ~Store()
    {
        if (store_)
            CertCloseStore(store_, 0);
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    HCERTSTORE get() const { return store_; }

private:
    HCERTSTORE store_;
};

HCERTSTORE NewMemoryStore()
{
    return CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
}

bool AddEncoded(HCERTSTORE store, const CertificateBytes& der)
{
    return !der.empty() && der.size() < 0x10000000u &&
           CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                            CERT_STORE_ADD_USE_EXISTING, nullptr);
}

// The roots this check trusts: the user's and the machine's "Root" stores
// (whichever opens) and the process's additional roots.  Null when not even
// a collection can be made.
HCERTSTORE OpenTrustedRoots()
{
    HCERTSTORE roots = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    if (!roots)
        return nullptr;
    const DWORD locations[2] = {CERT_SYSTEM_STORE_CURRENT_USER, CERT_SYSTEM_STORE_LOCAL_MACHINE};
    for (DWORD location : locations) {
        HCERTSTORE system = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                          location | CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG, u"Root");
        if (system) {
            CertAddStoreToCollection(roots, system, 0, 0);
            CertCloseStore(system, 0);
        }
    }
    std::vector<CertificateBytes> extra = AdditionalRoots();
    if (!extra.empty()) {
        HCERTSTORE memory = NewMemoryStore();
        if (memory) {
            for (const CertificateBytes& der : extra)
                AddEncoded(memory, der);
            CertAddStoreToCollection(roots, memory, 0, 0);
            CertCloseStore(memory, 0);
        }
    }
    return roots;
}

// The signer's key usage allows signing documents, or the certificate
// states no key usage at all (any use, RFC 5280).
bool KeyUsageAllowsSigning(PCCERT_CONTEXT certificate)
{
    BYTE usage[2] = {};
    if (!CertGetIntendedKeyUsage(X509_ASN_ENCODING, certificate->pCertInfo, usage, sizeof(usage)))
        return GetLastError() == 0 || !CertFindExtension(szOID_KEY_USAGE, certificate->pCertInfo->cExtension,
                                                         certificate->pCertInfo->rgExtension);
    return (usage[0] & (CERT_DIGITAL_SIGNATURE_KEY_USAGE | CERT_NON_REPUDIATION_KEY_USAGE)) != 0;
}

// What a chain's error bits mean for a seal.  Wine's base policy check
// passes a chain that stops short of any root (a partial chain), so the
// bits are read here, every one of them counted except the obsolete
// "validity periods not nested".  A chain that reaches no trusted root says
// all there is to say (Wine adds "not valid for usage" to a self-signed
// certificate that may not sign certificates, and finds no issuer for one
// issued in a trusted root's name by another key).
int TrustFromChainErrors(DWORD errors)
{
    errors &= ~static_cast<DWORD>(CERT_TRUST_IS_NOT_TIME_NESTED);
    if (errors == 0)
        return kSealTrustTrusted;
    if (errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN))
        return kSealTrustNoTrustedRoot;
    if (errors & ~static_cast<DWORD>(CERT_TRUST_IS_NOT_TIME_VALID))
        return kSealTrustBrokenChain;
    return kSealTrustTimeInvalid;
}

} // namespace

namespace {

int BuildAndCheckChain(const CertificateBytes& signer, const std::vector<CertificateBytes>& others);

} // namespace

int CheckCertificateTrust(const CertificateBytes& signer, const std::vector<CertificateBytes>& others)
{
    if (signer.empty() || signer.size() >= 0x10000000u)
        return kSealTrustCheckFailed;
    std::vector<uint8_t> key = AnswerKey(signer, others);
    const ULONGLONG now = GetTickCount64();
    {
        std::lock_guard<std::mutex> hold(rootsLock);
        auto kept = keptAnswers.find(key);
        if (kept != keptAnswers.end() && now - kept->second.at < kAnswerLifetimeMs)
            return kept->second.trust;
    }
    int trust = BuildAndCheckChain(signer, others);
    std::lock_guard<std::mutex> hold(rootsLock);
    if (keptAnswers.size() >= kMaxAnswers)
        keptAnswers.clear();
    keptAnswers[key] = {trust, now};
    return trust;
}

void ForgetCertificateTrust()
{
    std::lock_guard<std::mutex> hold(rootsLock);
    keptAnswers.clear();
}

namespace {

int BuildAndCheckChain(const CertificateBytes& signer, const std::vector<CertificateBytes>& others)
{
    PCCERT_CONTEXT certificate =
        CertCreateCertificateContext(X509_ASN_ENCODING, signer.data(), static_cast<DWORD>(signer.size()));
    if (!certificate)
        return kSealTrustCheckFailed;

    int trust = kSealTrustCheckFailed;
    Store roots(OpenTrustedRoots());
    Store intermediates(NewMemoryStore());
    if (roots.get() && intermediates.get()) {
        for (const CertificateBytes& der : others)
            AddEncoded(intermediates.get(), der);
        // An engine whose roots are exactly ours; it also reads the user's
        // stores afresh, so a root installed since the last check counts.
        CERT_CHAIN_ENGINE_CONFIG config = {};
        config.cbSize = sizeof(config);
        config.hExclusiveRoot = roots.get();
        HCERTCHAINENGINE engine = nullptr;
        if (CertCreateCertificateChainEngine(&config, &engine)) {
            CERT_CHAIN_PARA para = {};
            para.cbSize = sizeof(para);
            PCCERT_CHAIN_CONTEXT chain = nullptr;
            // Now, offline: no fetching of issuers or revocation lists.
            if (CertGetCertificateChain(engine, certificate, nullptr, intermediates.get(), &para,
                                        CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &chain) &&
                chain) {
                trust = chain->cChain == 0 ? kSealTrustBrokenChain
                                           : TrustFromChainErrors(chain->TrustStatus.dwErrorStatus);
                CertFreeCertificateChain(chain);
            }
            CertFreeCertificateChainEngine(engine);
        }
    }
    if (trust == kSealTrustTrusted && !KeyUsageAllowsSigning(certificate))
        trust = kSealTrustKeyUsage;
    CertFreeCertificateContext(certificate);
    return trust;
}

} // namespace

bool ReadCertificates(const std::vector<uint8_t>& bytes, std::vector<CertificateBytes>& certificates,
                      std::string& error)
{
    certificates.clear();
    const std::string text(bytes.begin(), bytes.end());
    const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    size_t at = text.find(begin);
    if (at == std::string::npos) {
        // One DER certificate.
        PCCERT_CONTEXT certificate =
            bytes.empty() || bytes.size() >= 0x10000000u
                ? nullptr
                : CertCreateCertificateContext(X509_ASN_ENCODING, bytes.data(), static_cast<DWORD>(bytes.size()));
        if (!certificate) {
            error = "no certificate (neither PEM nor DER)";
            return false;
        }
        CertFreeCertificateContext(certificate);
        certificates.push_back(bytes);
        return true;
    }
    while (at != std::string::npos) {
        size_t stop = text.find(end, at);
        if (stop == std::string::npos) {
            error = "a PEM certificate has no end line";
            return false;
        }
        std::string block = text.substr(at, stop + end.size() - at);
        DWORD size = 0;
        CertificateBytes der;
        if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                 &size, nullptr, nullptr) &&
            size > 0) {
            der.resize(size);
            if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                      der.data(), &size, nullptr, nullptr))
                der.clear();
            der.resize(size);
        }
        PCCERT_CONTEXT certificate =
            der.empty() ? nullptr
                        : CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
        if (!certificate) {
            error = "certificate " + std::to_string(certificates.size() + 1) + " does not decode";
            certificates.clear();
            return false;
        }
        CertFreeCertificateContext(certificate);
        certificates.push_back(std::move(der));
        at = text.find(begin, stop);
    }
    return true;
}

void SetAdditionalTrustRoots(const std::vector<CertificateBytes>& roots)
{
    std::lock_guard<std::mutex> hold(rootsLock);
    additionalRoots = roots;
    keptAnswers.clear();
}
