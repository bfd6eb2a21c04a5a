#include "dialogs/LocalSealChooser.h"

#include "dialogs/SealPasswordPrompt.h"
#include "platform/FileDialogs.h"
#include "platform/Platform.h"
#include "resources/StringIds.h"
#include "resources/zelocmnres/CommonResourceIds.h"
#include "seals/SealPackage.h"

namespace {

constexpr int kMaxOpens = 3;

std::u16string OwnString(UINT id)
{
    WCHAR text[256] = {};
    HINSTANCE module = PlatformModule() ? PlatformModule() : GetModuleHandleW(nullptr);
    int n = LoadStringW(module, id, text, 256);
    return std::u16string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

} // namespace

int ChooseLocalSeal(HWND owner, char* password, int minimum, int maximum, LocalSealChoice& choice)
{
    PlatformString title = CommonString(CMNSTR_OPENSEAL_TITLE);
    int filterLength = 0;
    PlatformString filter = CommonFilterString(CMNSTR_OPENSEAL_FILTER, &filterLength);
    FileDialogRequest request;
    request.owner = owner;
    request.title = title.get();
    request.filter = filter.get();
    request.filterLength = filterLength;
    request.flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_EXPLORER;
    PlatformString path = OpenFileDialog(request);
    if (!path)
        return kSealPromptCancelled;
    choice.path = path.str();

    std::u16string caption = OwnString(IDS_SEAL_PASSWORD);
    for (int opens = 0; opens < kMaxOpens; ++opens) {
        if (AskSealPassword(owner, password, minimum, maximum, caption.c_str()) != kSealPromptOk)
            return kSealPromptCancelled;
        int result = OpenPackageFile(owner, choice.path.c_str(), password, PlatformCodePage(), choice.image,
                                     choice.info, kPackageShowMessages, nullptr);
        if (result == kPackageOpened)
            return 1;
        if (result != kPackageBadPassword)
            return kSealPromptCancelled;
    }
    return kSealPromptCancelled;
}
