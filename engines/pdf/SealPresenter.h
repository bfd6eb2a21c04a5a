// The PDF engine's seal presenter: the seal context menu (menu 123), the
// seal information balloon, and the seal commands (prepare a local or EKEY
// seal, verify, declassify, delete) with their password prompts and
// messages.  Messages go to the engine's owner window, or to no window when
// the engine has none.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

class PdfEngine;
class SealRecord;
class TrackingTooltip;

class SealPresenter {
public:
    explicit SealPresenter(PdfEngine* engine);
    virtual ~SealPresenter();
    SealPresenter(const SealPresenter&) = delete;
    SealPresenter& operator=(const SealPresenter&) = delete;

    // --- the operations, in slot order -------------------------------------
    // `point` is packed as in a mouse message (client coordinates of the
    // page window).
    virtual int ShowContextMenu(LPARAM point, SealRecord* seal);
    virtual int Reserved();
    // Shows the balloon for the seal, or hides it when `seal` is null.
    virtual int ShowSealInfo(LPARAM point, SealRecord* seal);
    virtual int OnCommand(int command, SealRecord* seal);

    // The context menu's popup with the item states for `seal` (owned by the
    // presenter).
    HMENU PrepareContextMenu(const SealRecord* seal);
    // The balloon's text for a seal.
    std::u16string InfoText(const SealRecord& seal);
    bool InfoShown() const;

    // The three seal commands; 1 when the operation succeeded.
    int Verify(SealRecord* seal);
    int Declassify(SealRecord* seal);
    int Delete(SealRecord* seal);

private:
    HWND OwnerWindow();
    HINSTANCE Module();
    std::u16string String(UINT id);
    void Message(UINT id, UINT icon);

    PdfEngine* engine_;
    HMENU menu_ = nullptr;
    std::unique_ptr<TrackingTooltip> tooltip_;
    int shownKey_ = 0;
};

// The label of a seal source (0-6) and of a print mode (0-2) in the balloon.
std::u16string SealSourceLabel(HINSTANCE module, int source);
std::u16string SealPrintModeLabel(HINSTANCE module, int printMode);
