// The viewer of one active document view.  It owns its windows, its drawing
// thread and its caches, and is the owner the engine reaches windows and the
// host through.
#pragma once

#include "model/EngineOwner.h"

class DocumentEngine;

class PageViewer : public EngineOwner {
public:
    PageViewer();
    virtual ~PageViewer();

    void AttachEngine(DocumentEngine* engine);
    void DetachEngine();
    DocumentEngine* GetEngine() const { return engine_; }

    HWND GetViewWindow() override;
    HWND GetPageWindow() override;
    HINSTANCE GetInstance() override;
    IDispatch* GetHostDispatch() override;
    IDispatch* GetCommandBars() override;
    void Refresh() override;

private:
    DocumentEngine* engine_ = nullptr;
};
