// The viewer of one active document view.  It owns its windows (the outer
// view window with the page window, the side pane with its tree, the
// splitter, the status bar and the toolbar strip), its drawing thread and its
// caches, and is the owner the engine reaches windows and the host through.
// Everything here runs on the host's user-interface thread except the
// drawing thread of DrawingThread.h.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <docobj.h>

#include <memory>
#include <string>

#include "model/EngineOwner.h"
#include "viewer/DrawingThread.h"
#include "viewer/PageBitmapCache.h"
#include "viewer/PageGeometry.h"
#include "viewer/PrintSetup.h"
#include "viewer/Toolbars.h"

class DocumentEngine;
class DocumentView;
class SealCapability;
class SealPresenter;
class SealRecord;

// DragSelection: the text layer's selection made by dragging over text, drawn
// and copied like search hits.
enum class MouseMode { None = 0, EngineTool = 1, TextSelection = 2, FindHit = 4, DragSelection = 8, Panning = 16 };
class TextLayer;

class PageViewer : public EngineOwner {
public:
    PageViewer();
    virtual ~PageViewer();
    PageViewer(const PageViewer&) = delete;
    PageViewer& operator=(const PageViewer&) = delete;

    // --- for the document view -------------------------------------------
    void AttachEngine(DocumentEngine* engine);
    // Stops the drawing thread (the only other user of the engine), unbinds
    // the engine and forgets it.
    void DetachEngine();
    DocumentEngine* GetEngine() const { return engine_; }
    void SetDocumentView(DocumentView* view) { owner_ = view; }
    DocumentView* GetDocumentView() const { return owner_; }
    // 1 success (also when the windows exist already), 0 failure.
    int CreateWindows(HINSTANCE module, HWND parent, const RECT* rect);
    void ShowWindows(BOOL show);
    void SetViewRect(const RECT* rect);
    HWND ViewWindow() const { return viewWindow_; }
    HWND PageWindow() const { return pageWindow_; }
    // Destroys every window and stops the drawing thread.
    void DestroyWindows();

    // --- commands (ViewerCommands.cpp) ------------------------------------
    HRESULT RunCommand(WORD id, bool fromUserInterface, DWORD option, WORD notifyCode, LPARAM lParam);
    // Flags for a standard OLE command: 1 supported, 2 enabled.
    DWORD QueryCommandStatus(DWORD oleCommand);
    HRESULT ExecCommand(DWORD oleCommand, DWORD option);
    HMENU GetViewerMenu();
    void UpdateCommandUI();
    void Relayout();
    void SetEngineToolMode(bool on);
    // The viewer command a standard OLE command maps to, and back; 0 for none.
    static WORD ViewerCommandForOle(DWORD oleCommand);
    static DWORD OleCommandForViewer(WORD viewerCommand);

    // --- geometry (PageViewerGeometry.cpp) ---------------------------------
    BOOL SetZoom(int zoom);
    void RecomputePageBox();
    // (PageViewerPrinting.cpp) Command 35006, with the print dialog when
    // `prompt`, and command 35008.
    HRESULT Print(bool prompt);
    HRESULT PageSetup();
    PrintSetup& GetPrintSetup() { return printSetup_; }
    void Layout();
    void UpdateScrollBars();
    void ScrollBy(int bar, int action, int count);
    void SetScrollPosition(int bar, int position, bool redraw);
    void UpdateStatusPages();
    void UpdateStatusZoom();
    // Writes part 2 (pages) or 3 (zoom) of the status bar.
    void SetStatusText(int part, const std::u16string& text);
    void UpdatePageButtons();
    PageHit WindowToPage(int x, int y) const;
    POINT PageToWindow(int page, POINT p) const;
    RECT PageRectToWindow(int page, const RECT& r) const;
    POINT PageToDocument(int page, POINT p) const;
    int PageWidth() const { return geometry_.PageWidth(); }
    int PageHeight() const { return geometry_.PageHeight(); }
    int ViewRotation() const { return geometry_.viewRotation; }
    const PageGeometry& Geometry() const { return geometry_; }
    int ScrollPosition(int bar) const;

    // --- rendering (PageViewerPaint.cpp) ----------------------------------
    void RebuildBackBuffer();
    void FreeBackBuffer();
    // Copies the back buffer's `area` (window pixels) onto a device context.
    void ComposeWithOverlay(HDC target, const RECT& area);
    void ClearPageCache() { cache_.Clear(); }
    const PageBitmapCache& Cache() const { return cache_; }
    const DrawingThread& Drawing() const { return drawing_; }

    // --- state read by tests and the document view --------------------------
    bool IsPaneShown() const { return paneShown_; }
    WORD PaneContent() const { return paneContent_; }
    bool IsToolbarShown() const { return toolbarShown_; }
    bool IsStatusShown() const { return statusShown_; }
    MouseMode GetMouseMode() const { return mouseMode_; }
    int PaneWidth() const { return paneWidth_; }
    HWND PaneWindow() const { return paneWindow_; }
    HWND TreeWindow() const { return treeWindow_; }
    HWND SplitterWindow() const { return splitterWindow_; }
    HWND StatusWindow() const { return statusWindow_; }
    HWND RebarWindow() const { return rebarWindow_; }
    ToolbarStrip* Toolbars() const { return toolbars_.get(); }
    COLORREF BackgroundColour() const { return background_; }
    COLORREF PaperColour() const { return paper_; }

    // --- EngineOwner --------------------------------------------------------
    HWND GetViewWindow() override { return viewWindow_; }
    HWND GetPageWindow() override { return pageWindow_; }
    HINSTANCE GetInstance() override { return module_; }
    IDispatch* GetHostDispatch() override;
    IDispatch* GetCommandBars() override;
    void Refresh() override { Relayout(); }
    // (PageViewerSeals.cpp) Display units are the viewer's page twips.
    bool GetPageGeometry(int* width, int* height, int* rotation) override;
    void ShowFindHit(int page, const RECT& firstRect) override;
    void SetSealPlacementMode(bool on) override;
    bool PageAtClientPoint(int x, int y, int* page) override;
    bool ClientToPagePoint(int page, int x, int y, POINT* pagePoint) override;
    void InvalidatePage(int page) override;
    void RefreshSealPane() override;

    // --- seals (PageViewerSeals.cpp) ----------------------------------------
    // The seal menu and balloon of the attached engine; null without one.
    SealPresenter* Seals();
    // The stored seal under a point of the page window, or null.
    SealRecord* SealAtClientPoint(int x, int y);

    // --- text selection, copy and highlights (TextSelection.cpp) -------------
    // The right-click text menu at a screen point.
    void ShowTextMenu(POINT screen);
    // Runs an item of the text menu (select all, copy); false for others.
    bool RunTextMenuCommand(WORD id);
    // The text of the selection or of the search hits; false when there is none.
    bool SelectedText(std::u16string& text);
    // Search hits or the selection over `clip` of a composed picture.
    void DrawHighlights(HDC dc, const RECT& clip);
    // Puts text on the clipboard as Unicode with Windows line ends.
    bool CopyTextToClipboard(const std::u16string& text);

private:
    // Window procedures (PageViewer.cpp).
    static LRESULT CALLBACK ViewWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK PageWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK PaneWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK SplitterWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    bool RegisterClasses(HINSTANCE module);
    bool OnViewMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
    bool OnPageMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
    bool OnPaneMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
    bool OnSplitterMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
    void OnCommandMessage(WPARAM wParam, LPARAM lParam);
    void ComputeRects();
    void Reposition(bool full);
    // The side pane's tree (SidePane.cpp); the pane refills it on the
    // message below, posted when a click finds its item out of date.
    static constexpr UINT kRefillPaneMessage = WM_USER + 0x201;
    void FillPane();
    void NavigateToItem();
    void StartDrawingThread();
    void StopDrawingThread();

    // Geometry helpers (PageViewerGeometry.cpp).
    void InitGeometry(HWND pageWindow);
    void OnPageSize(WPARAM wParam, LPARAM lParam);
    void OnKeyDown(WPARAM key);
    void OnMouseWheel(WPARAM wParam);
    void OnLeftButtonDown(int x, int y);
    void OnLeftButtonUp();
    void OnMouseMove(WPARAM keys, int x, int y);
    void OnRightButtonDown(int x, int y);
    // The attached engine's seals, or null (no engine, or a format without
    // seals).
    SealCapability* EngineSeals() const;

    // Text helpers (TextSelection.cpp).
    TextLayer* Text() const;
    bool BeginTextDrag(int x, int y);
    bool ContinueTextDrag(WPARAM keys, int x, int y);
    bool EndTextDrag();
    void ShowOverlayNow();
    void ResetTextSelection();
    void DestroyTextMenu();

    // Seal helpers (PageViewerSeals.cpp).
    void OnSealToolMove(int x, int y);
    void OnSealHover(int x, int y);
    bool OnSealRightClick(int x, int y);
    // The layer the placement preview is drawn into, the size of the page
    // window and black (no change) where nothing is drawn; composed over
    // the page picture with exclusive-or, so repaints never break it.
    bool PreparePreviewLayer();
    void ClearPreviewLayer();
    void FreePreviewLayer();
    bool ApplyFit(WORD mode);
    bool IsBusy();
    SIZE ClientSize() const;
    void GoToPreviousPage();
    void GoToNextPage();

    // Paint helpers (PageViewerPaint.cpp).
    void OnPaint();
    void OnPageRendered(DrawRequest* record);
    std::vector<DrawRequest> BuildRequests(const RECT& client, int pageCount);
    std::vector<DrawRequest> BuildRequests(const RECT& client, int pageCount, int hp, int vp);
    // Hands the drawing thread the pages visible at scroll positions hp and
    // vp before the window shows them (a scroll asks for its pages before
    // its scroll bar and window repaint).
    void PublishPagesAt(int hp, int vp);
    // True when the cache holds the request's page at its size and turn;
    // the cached bitmap (any size) and its size come back in any case.
    bool CachedExactly(const DrawRequest& r, HBITMAP* bitmap, SIZE* size) const;
    // needsRender = 0 for the requests the cache serves as they are.
    void MarkCachedRequests(std::vector<DrawRequest>& requests) const;
    void DrawBackBuffer(std::vector<DrawRequest>& requests, const RECT& client);
    void DrainRenderedMessages();
    // Empties the page cache when the engine's document changed since the
    // cached pages were drawn.
    void SyncCacheWithDocument();

    // Command helpers (ViewerCommands.cpp).
    HRESULT RunViewerCommand(WORD id, DWORD option);
    HRESULT SaveDocument();
    HRESULT CloseDocument();
    void TogglePane(WORD content);
    void Snapshot();
    void DestroyViewerMenu();
    void NotifyHostOfChange(HWND target);
    IOleCommandTarget* HostCommandTarget() const;

    // Toolbar strip (PageViewerToolbars.cpp).
    bool CreateToolbarStrip(HINSTANCE module);
    void UpdateToolbarStates(bool usable);

    // links
    DocumentEngine* engine_ = nullptr;
    DocumentView* owner_ = nullptr;
    HINSTANCE module_ = nullptr;
    HWND parentWindow_ = nullptr;
    bool countsWindowSet_ = false;
    // windows
    HWND viewWindow_ = nullptr;
    HWND pageWindow_ = nullptr;
    HWND paneWindow_ = nullptr;
    HWND treeWindow_ = nullptr;
    HWND splitterWindow_ = nullptr;
    HWND statusWindow_ = nullptr;
    HWND rebarWindow_ = nullptr;
    std::shared_ptr<ToolbarStrip> toolbars_; // shared with the command-bar objects
    IDispatch* commandBars_ = nullptr;       // the command-bar collection, referenced
    HMENU menu_ = nullptr;
    int borrowedPopups_ = 0; // the engine's pop-ups at the end of menu_
    // layout
    int paneWidth_ = 150;
    int splitterWidth_ = 3;
    int statusHeight_ = 20;
    int rebarHeight_ = 32;
    RECT pageRect_ = {};
    RECT paneRect_ = {};
    RECT splitterRect_ = {};
    RECT statusRect_ = {};
    RECT rebarRect_ = {};
    bool paneShown_ = false;
    WORD paneContent_ = 0;
    bool statusShown_ = true;
    bool toolbarShown_ = true;
    // colours
    COLORREF background_ = RGB(184, 212, 246);
    COLORREF paper_ = RGB(255, 255, 255);
    // geometry
    PageGeometry geometry_;
    PrintSetup printSetup_;
    int layoutDepth_ = 0;
    bool layoutAgain_ = false;
    // interaction
    MouseMode mouseMode_ = MouseMode::None;
    int panDirections_ = 0;
    POINT panPoint_ = {};
    UINT findMessage_ = 0;
    int selectionStartPage_ = -1;
    int selectionEndPage_ = -1;
    POINT selectionStart_ = {};
    POINT selectionEnd_ = {};
    bool textDragging_ = false;
    HMENU textMenu_ = nullptr;
    // rendering
    HDC backDC_ = nullptr;
    HBITMAP backBitmap_ = nullptr;
    HGDIOBJ backOldBitmap_ = nullptr;
    SIZE backSize_ = {};
    HDC composeDC_ = nullptr; // back buffer plus highlights, same size
    HBITMAP composeBitmap_ = nullptr;
    HGDIOBJ composeOldBitmap_ = nullptr;
    HFONT placeholderFont_ = nullptr;
    int placeholderFontHeight_ = 0;
    DrawingThread drawing_;
    PageBitmapCache cache_;
    unsigned long cacheVersion_ = 0; // the engine gate's version the cached pages show
    std::u16string placeholderText_;
    // The texts last written into status parts 2 and 3, and the bar they
    // went to.
    struct StatusPart {
        HWND window = nullptr;
        std::u16string text;
    };
    StatusPart statusParts_[2];
    // seals
    std::unique_ptr<SealPresenter> sealPresenter_;
    HDC previewDC_ = nullptr;
    HBITMAP previewBitmap_ = nullptr;
    HGDIOBJ previewOldBitmap_ = nullptr;
    SIZE previewSize_ = {};
};
