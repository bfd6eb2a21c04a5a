// The seal user interface of the viewer: the context menu of a stored seal
// (menu 123: verify, declassify, delete), the information balloon shown
// while the pointer rests on a seal, and the seal commands with their
// password prompts and messages.  It asks the engine for the seals and has
// it run the operations (SealCapability::RunSealAction); prompts and
// messages are owned by the engine's owner window, or by no window.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

class DocumentEngine;
class SealCapability;
enum class SealAction;
struct SealListNode;
class SealRecord;
class TrackingTooltip;

class SealPresenter {
public:
    explicit SealPresenter(DocumentEngine* engine);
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
    // The seal menu's commands (36017 verify, 36018 declassify, 36019
    // delete); every other command is ignored.  Always 1.
    virtual int OnCommand(int command, SealRecord* seal);

    // The context menu's popup with the item states for `seal` (owned by the
    // presenter).
    HMENU PrepareContextMenu(const SealRecord* seal);
    // The balloon's text for a seal: the one place it is built.
    std::u16string InfoText(const SealRecord& seal);
    bool InfoShown() const;
    // The balloon's window once it was shown, else null.
    HWND InfoWindow() const;

    // The three seal commands; 1 when the operation succeeded.
    int Verify(SealRecord* seal);
    int Declassify(SealRecord* seal);
    int Delete(SealRecord* seal);

private:
    HWND OwnerWindow();
    HWND PageWindow();
    HINSTANCE Module();
    std::u16string String(UINT id);
    // Asks for the seal's password and runs a delete or declassify until it
    // is not refused for the password, at most four tries; -1 when the user
    // cancelled.
    int RunWithPassword(SealAction action, SealRecord* seal);
    // The engine's seal list, or null.
    SealListNode* SealList();
    // RunSealAction of the engine's seals; kSealActionUnsupported without.
    int Run(SealAction action, SealRecord* seal);

    DocumentEngine* engine_;
    SealCapability* seals_; // the engine's, or null for a format without seals
    HMENU menu_ = nullptr;
    std::unique_ptr<TrackingTooltip> tooltip_;
    int shownKey_ = 0;
};

// The label of a seal source (0-6) and of a print mode (0-2) in the balloon.
std::u16string SealSourceLabel(HINSTANCE module, int source);
std::u16string SealPrintModeLabel(HINSTANCE module, int printMode);
