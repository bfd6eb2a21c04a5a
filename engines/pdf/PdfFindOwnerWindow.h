// A hidden window that owns the find dialog while the engine is shown in no
// viewer: the common find dialog needs an owner window, and its
// "commdlg_FindReplace" notifications reach the engine through it.
#pragma once

#include <windows.h>

class TextCapability;

class PdfFindOwnerWindow {
public:
    explicit PdfFindOwnerWindow(TextCapability* engine) : engine_(engine) {}
    ~PdfFindOwnerWindow();

    // The window, created on first use; null when it cannot be created.
    HWND Get();

private:
    PdfFindOwnerWindow(const PdfFindOwnerWindow&) = delete;
    PdfFindOwnerWindow& operator=(const PdfFindOwnerWindow&) = delete;

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    TextCapability* engine_;
    HWND window_ = nullptr;
    WNDPROC baseProc_ = nullptr;
};

// The registered message of the common find dialog.
UINT FindReplaceMessage();
