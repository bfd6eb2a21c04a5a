#include "viewer/PageViewer.h"

#include "model/DocumentEngine.h"

PageViewer::PageViewer() = default;

PageViewer::~PageViewer()
{
    DetachEngine();
}

void PageViewer::AttachEngine(DocumentEngine* engine)
{
    DetachEngine();
    engine_ = engine;
    if (engine_)
        engine_->SetOwner(this);
}

void PageViewer::DetachEngine()
{
    if (engine_)
        engine_->ClearOwner();
    engine_ = nullptr;
}

HWND PageViewer::GetViewWindow() { return nullptr; }
HWND PageViewer::GetPageWindow() { return nullptr; }
HINSTANCE PageViewer::GetInstance() { return nullptr; }
IDispatch* PageViewer::GetHostDispatch() { return nullptr; }
IDispatch* PageViewer::GetCommandBars() { return nullptr; }
void PageViewer::Refresh() {}
