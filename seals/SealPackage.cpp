/*
 * Platform layer for seal packages. It supplies code-page conversion and upper-casing through the
 * system text functions as a PackageTextRules bundle, and passes that bundle to the portable
 * ReadPackage, CheckKeyInformation and ReadSealDirectory. OpenPackageFile reads a whole file,
 * opens it through OpenPackage, maps the result to a message number with PackageMessageNumber, and
 * shows that message in a target window or a message box. A code page of 0, or one the system does
 * not know, falls back to the system ANSI code page.
 */
#include "seals/SealPackage.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/Platform.h"
#include "platform/TextWrappers.h"

namespace {

// The first call measures and the second converts; the length must fit the API's int count.
bool SystemToUtf16(const char* text, size_t length, uint32_t codePage, std::u16string& out)
{
    out.clear();
    if (length == 0)
        return true;
    if (length > 0x7FFFFFFF)
        return false;
    int n = MultiByteToWideChar(codePage, 0, text, static_cast<int>(length), nullptr, 0);
    if (n <= 0)
        return false;
    out.resize(static_cast<size_t>(n));
    return MultiByteToWideChar(codePage, 0, text, static_cast<int>(length), out.data(), n) == n;
}

bool SystemFromUtf16(const char16_t* text, size_t length, uint32_t codePage, std::string& out)
{
    out.clear();
    if (length == 0)
        return true;
    if (length > 0x3FFFFFFF)
        return false;
    int n = WideCharToMultiByte(codePage, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return false;
    out.resize(static_cast<size_t>(n));
    if (WideCharToMultiByte(codePage, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr) != n)
        return false;
    // A character the code page has no form for comes out as its default
    // character: refuse the text rather than store something else.
    std::u16string back;
    return SystemToUtf16(out.data(), out.size(), codePage, back) && back == std::u16string(text, length);
}

void SystemUpperAnsi(std::string& text)
{
    // Upper-cases in place by the system's ANSI rules; a size that does not fit a DWORD is left
    // unchanged.
    if (!text.empty() && text.size() <= 0xFFFFFFFFu)
        CharUpperBuffA(text.data(), static_cast<DWORD>(text.size()));
}

// The conversion and upper-case functions handed to the portable package readers, so those readers
// run with the platform's text rules.
const PackageTextRules kSystemRules = {SystemToUtf16, SystemFromUtf16, SystemUpperAnsi};

// Reads a whole file: 0, 1 (cannot open or read) or 3 (no memory).
int ReadWholeFile(const WCHAR* path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (!path || !*path)
        return kPackageDamaged;
    // FILE_SHARE_WRITE lets the file open while another program holds it open for writing.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return kPackageDamaged;
    int result = kPackageOpened;
    LARGE_INTEGER size = {};
    // Sizes above half the address space are refused as damaged before anything is allocated.
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 ||
        static_cast<unsigned long long>(size.QuadPart) > static_cast<unsigned long long>(SIZE_MAX / 2)) {
        result = kPackageDamaged;
    } else {
        try {
            bytes.resize(static_cast<size_t>(size.QuadPart));
        } catch (const std::bad_alloc&) {
            // Out of memory is reported as kPackageNoImage, which OpenPackageFile maps to the
            // no-memory message.
            result = kPackageNoImage;
        }
        size_t done = 0;
        while (result == kPackageOpened && done < bytes.size()) {
            // ReadFile takes a DWORD count, so the file is read in pieces of at most 1 GiB; a
            // zero-byte read before the end marks it damaged and stops the loop.
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
            DWORD got = 0;
            if (!ReadFile(file, bytes.data() + done, chunk, &got, nullptr) || got == 0)
                result = kPackageDamaged; // a short read
            done += got;
        }
    }
    CloseHandle(file);
    // On any failure the buffer is emptied, so no partial file is handed back.
    if (result != kPackageOpened)
        bytes.clear();
    return result;
}

void ShowPackageMessage(HWND owner, UINT number, HWND target)
{
    PlatformString text = CommonString(number);
    // With a live target window, the message becomes that window's text instead of a message box.
    if (target && IsWindow(target)) {
        SetWindowTextW(target, text.get());
        return;
    }
    PlatformString caption = CommonString(kPackageMsgCaption);
    PlatformMessageBox(owner, text.get(), caption.get(), MB_OK | MB_ICONINFORMATION);
}

} // namespace

const PackageTextRules& SystemPackageTextRules() { return kSystemRules; }

UINT PackageCodePage(UINT requested)
{
    return requested && IsValidCodePage(requested) ? requested : GetACP();
}

int OpenPackage(const void* data, size_t length, const char* password, UINT codePage, std::vector<uint8_t>& image,
                SealPackageHeader& info)
{
    // Outputs are cleared; non-null data of at least kPackageHeaderV1 bytes gets
    // kPackageBadPassword, and null or shorter data gets kPackageTooShort.
    if (!password) {
        // No password is an unusable password, once the size has been looked at.
        image.clear();
        info = SealPackageHeader{};
        return data && length >= kPackageHeaderV1 ? kPackageBadPassword : kPackageTooShort;
    }
    return ReadPackage(data, length, password, PackageCodePage(codePage), kSystemRules, image, info);
}

int OpenPackageWithoutPassword(const void* data, size_t length, std::vector<uint8_t>& image, UINT codePage,
                               SealPackageHeader& info)
{
    return ReadPackage(data, length, nullptr, PackageCodePage(codePage), kSystemRules, image, info);
}

UINT PackageMessageNumber(int result, bool passwordMessages)
{
    // 0 means no message: success, unknown results, and a bad password when the caller did not ask
    // for password messages.
    switch (result) {
    case kPackageDamaged:
    case kPackageTooShort: // not a package either
        return kPackageMsgDamaged;
    case kPackageBadPassword:
        return passwordMessages ? kPackageMsgBadPassword : 0;
    case kPackageNoImage:
        return kPackageMsgNoMemory;
    case kPackageBadVersion:
        return kPackageMsgBadVersion;
    default:
        return 0;
    }
}

int OpenPackageFile(HWND owner, const WCHAR* path, const char* password, UINT codePage, std::vector<uint8_t>& image,
                    SealPackageHeader& info, UINT messageFlags, HWND messageTarget, UINT* messageNumber)
{
    image.clear();
    info = SealPackageHeader{};
    std::vector<uint8_t> bytes;
    int result = ReadWholeFile(path, bytes);
    UINT message = 0;
    // File errors get their own messages; only bytes that were actually read reach OpenPackage.
    if (result == kPackageDamaged) {
        message = kPackageMsgCannotRead;
    } else if (result == kPackageNoImage) {
        message = kPackageMsgNoMemory;
    } else {
        result = OpenPackage(bytes.data(), bytes.size(), password, codePage, image, info);
        message = PackageMessageNumber(result, (messageFlags & kPackagePasswordMessages) != 0);
    }
    // The number is reported even when the flags do not ask for the message to be shown.
    if (messageNumber)
        *messageNumber = message;
    if (message && (messageFlags & kPackageShowMessages))
        ShowPackageMessage(owner, message, messageTarget);
    return result;
}

bool CheckKeyInformation(const void* record, size_t size, const WCHAR* tokenSerial)
{
    // A null serial passes a null string pointer on to the portable check.
    if (!tokenSerial)
        return CheckKeyInformation(record, size, static_cast<const std::string*>(nullptr), kSystemRules);
    std::u16string serial(tokenSerial);
    std::string ansi;
    // The serial is converted to ANSI in the system code page; if conversion yields nothing, an
    // empty string is checked.
    int n = WideCharToMultiByte(CP_ACP, 0, serial.data(), static_cast<int>(serial.size()), nullptr, 0, nullptr,
                                nullptr);
    if (n > 0) {
        ansi.resize(static_cast<size_t>(n));
        WideCharToMultiByte(CP_ACP, 0, serial.data(), static_cast<int>(serial.size()), ansi.data(), n, nullptr,
                            nullptr);
    }
    return CheckKeyInformation(record, size, &ansi, kSystemRules);
}

bool ReadSealDirectory(const std::vector<uint8_t>* raw, SealDirectory& directory)
{
    // Uses the platform's current code page, through the same fallback as the package readers.
    return ReadSealDirectory(raw, PackageCodePage(PlatformCodePage()), kSystemRules, directory);
}
