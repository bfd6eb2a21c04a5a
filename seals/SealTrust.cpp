/*
 * Turns a SealTrust value into the text shown for it: an ASCII phrase for the command-line tool
 * and a line for the information balloon. Both switches send kSealTrustNotChecked, and any number
 * outside the enum, to their not-checked text. A new enum value therefore reads as not checked
 * until each switch gets a case for it.
 */
#include "seals/SealTrust.h"

#include "seals/SealRecord.h"

const char* SealTrustWord(int trust)
{
    switch (trust) {
    case kSealTrustTrusted:
        return "trusted";
    case kSealTrustUnsigned:
        return "unsigned: integrity only";
    case kSealTrustNoTrustedRoot:
        return "untrusted: the certificate does not chain to a trusted root";
    case kSealTrustBrokenChain:
        return "untrusted: the certificate chain does not verify";
    case kSealTrustTimeInvalid:
        return "untrusted: the certificate or an issuer is expired or not yet valid";
    case kSealTrustKeyUsage:
        return "untrusted: the certificate is not for digital signatures";
    case kSealTrustCheckFailed:
        return "untrusted: the certificate chain cannot be checked";
    default:
        return "not checked";
    }
}

std::u16string SealTrustInfoLine(const SealRecord& seal)
{
    // word starts as the not-checked text, which the default branch leaves in place.
    const char16_t* word = u"未检查";
    switch (seal.trust) {
    case kSealTrustTrusted:
        word = u"受信任";
        break;
    case kSealTrustUnsigned:
        word = u"无数字签名,仅能检查完整性";
        break;
    case kSealTrustNoTrustedRoot:
        word = u"不受信任(证书不能链接到受信任的根证书)";
        break;
    case kSealTrustBrokenChain:
        word = u"不受信任(证书链验证失败)";
        break;
    case kSealTrustTimeInvalid:
        word = u"不受信任(证书已过期或尚未生效)";
        break;
    case kSealTrustKeyUsage:
        word = u"不受信任(证书不能用于数字签名)";
        break;
    case kSealTrustCheckFailed:
        word = u"不受信任(无法检查证书链)";
        break;
    default:
        break;
    }
    // The label, the trust text and a trailing "\r\n" form one complete line, so the caller can
    // append it to the other information lines as it is.
    return std::u16string(u"证书信任：") + word + u"\r\n";
}
