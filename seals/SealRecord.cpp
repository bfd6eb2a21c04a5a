/*
 * Implements SealRecord's reset and secret handling and the text forms in which seal fields are
 * stored. The two fixed-size secret buffers are wiped through a volatile pointer on destruction,
 * on Clear and before every copy, so an old password or PIN never survives behind a shorter new
 * one. The converters map unknown input to a fallback: a null word for sources with none,
 * kSealSourceUnclear for an unrecognised word, and kSealPrintNone for an unrecognised print mode
 * or text. CurrentSealTime and IsSealTimeText produce and check the same 19-character UTC shape.
 */
#include "seals/SealRecord.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Wipes memory in a way the compiler keeps.
void Wipe(char* p, size_t n)
{
    // Stores go through a volatile pointer, so each one counts as observable and is not dropped as
    // a dead store before the memory is released.
    volatile char* v = p;
    while (n--)
        *v++ = 0;
}

void CopySecret(char (&target)[SealRecord::kSecretSize], const char* text)
{
    Wipe(target, sizeof(target));
    if (!text)
        return;
    // At most kSecretSize - 1 (32) bytes are copied, and the wipe above leaves the terminator and
    // the tail zero. A 40-character text keeps its first 32, and a null text leaves an empty
    // secret.
    size_t n = strnlen(text, SealRecord::kSecretSize - 1);
    memcpy(target, text, n);
}

} // namespace

SealRecord::~SealRecord()
{
    Wipe(password, sizeof(password));
    Wipe(ekeyPin, sizeof(ekeyPin));
}

void SealRecord::Clear()
{
    source = kSealSourceUnclear;
    ekeyKind = 0;
    // reset() makes each text absent rather than empty, which keeps the never-given state distinct
    // from an empty value.
    for (SealText* text : {&owner, &signer, &sealName, &sealSerial, &ekeyAuthorizedUser, &ekeySerial, &ekeyHolder,
                           &signTime, &certificateIssuer, &certificateSubject})
        text->reset();
    useCertificate = 0;
    checkDocChange = 1;
    printMode = kSealPrintAsIs;
    image.Clear();
    page = -1;
    left = top = right = bottom = 0;
    Wipe(password, sizeof(password));
    // The PIN is not left empty: it gets the default through the same wipe-and-copy as SetEkeyPin.
    CopySecret(ekeyPin, kDefaultEkeyPin);
    orderIndex = 0;
    signatureObjectNumber = 0;
    signatureObjectOffset = 0;
    signatureObjectLength = 0;
    declassified = 0;
    verified = 0;
    trust = 0;
    armed = 0;
    changedAfterSealing = 0;
    changeReason.clear();
    declassifiedIntact = 0;
}

void SealRecord::SetPassword(const char* text)
{
    CopySecret(password, text);
}

void SealRecord::SetEkeyPin(const char* text)
{
    CopySecret(ekeyPin, text);
}

const char16_t* SealSourceWord(int source)
{
    switch (source) {
    case kSealSourceLocalFile:
        return u"FILE";
    case kSealSourceEkey:
        return u"EKEY";
    case kSealSourceUrl:
        return u"URL";
    default:
        return nullptr;
    }
}

int SealSourceFromWord(const std::u16string& word)
{
    if (word == u"EKEY")
        return kSealSourceEkey;
    if (word == u"FILE")
        return kSealSourceLocalFile;
    if (word == u"URL")
        return kSealSourceUrl;
    return kSealSourceUnclear;
}

const char16_t* SealPrintModeText(int printMode)
{
    switch (printMode) {
    case kSealPrintAsIs:
        return u"原样打印";
    case kSealPrintGray:
        return u"灰色打印";
    default:
        // Any number other than the two known modes, including out-of-range values, gives the
        // no-print text. SealPrintModeFromText maps that text, and any unknown text, back to
        // kSealPrintNone.
        return u"不许打印";
    }
}

int SealPrintModeFromText(const std::u16string& text)
{
    if (text == u"原样打印")
        return kSealPrintAsIs;
    if (text == u"灰色打印")
        return kSealPrintGray;
    return kSealPrintNone;
}

std::u16string CurrentSealTime()
{
    time_t now = time(nullptr);
    struct tm parts;
    // gmtime_r fills UTC fields in which tm_year counts from 1900 and tm_mon from 0, hence the
    // +1900 and +1 below. For example, tm_mon 0 prints as month 01.
    gmtime_r(&now, &parts);
    char text[64];
    snprintf(text, sizeof(text), "%4d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
             parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    std::u16string out;
    // The formatted text holds only ASCII digits, '-', ' ' and ':', so widening each char
    // unchanged gives the same text in UTF-16.
    for (const char* p = text; *p; ++p)
        out.push_back(static_cast<char16_t>(*p));
    return out;
}

bool IsSealTimeText(const std::u16string& text)
{
    // Each 'd' accepts any ASCII digit and every other position must match exactly, so only the
    // shape is checked. A month of 13 still passes.
    static const char kShape[] = "dddd-dd-dd dd:dd:dd";
    if (text.size() != sizeof(kShape) - 1)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (kShape[i] == 'd') {
            if (text[i] < u'0' || text[i] > u'9')
                return false;
        } else if (text[i] != static_cast<char16_t>(kShape[i])) {
            return false;
        }
    }
    return true;
}
