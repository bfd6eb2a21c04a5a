// A document engine that draws known patterns instead of a file's pages:
// every page is filled with a colour of its own and carries a black marker
// in the corner that is its top-left corner after rotation, plus its page
// number.  The demo shows it when asked, the tests compare the viewer's
// pixels with it and the benchmark gives it a fixed cost per page.
// DrawPage is safe to call from the drawing thread while the window thread
// uses the engine.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "model/ByteStream.h"
#include "model/DocumentEngine.h"

class PatternEngine : public DocumentEngine {
public:
    explicit PatternEngine(int pages = 5, int drawMillis = 0)
        : pages_(pages), drawMillis_(drawMillis), drawGate_(CreateEventW(nullptr, TRUE, TRUE, nullptr))
    {
    }
    ~PatternEngine() override
    {
        if (menu_)
            DestroyMenu(menu_);
        if (drawGate_)
            CloseHandle(drawGate_);
    }
    PatternEngine(const PatternEngine&) = delete;
    PatternEngine& operator=(const PatternEngine&) = delete;

    // --- configuration (set before the engine is shown) ---
    void SetPages(int pages) { pages_ = pages; }
    void SetDrawMillis(int millis) { drawMillis_ = millis; }
    void SetPageRotation(int degrees) { pageRotation_ = degrees; }
    void SetCanSeal(bool can) { seals_.canSeal = can; }
    void SetSealPlacement(bool active) { seals_.placement = active; }
    void SetLoaded(bool loaded) { loaded_ = loaded; }
    // While draws are held, DrawPage finishes a page only once they are
    // released (or after 10 seconds): what the viewer shows before any page
    // arrives stays on screen as long as a test needs to look at it.
    void HoldDraws() { ResetEvent(drawGate_); }
    void ReleaseDraws() { SetEvent(drawGate_); }

    // --- observations ---
    int Draws() const { return draws_; }
    int DrawsOf(int page) const { return page >= 0 && page < kTracked ? pageDraws_[page].load() : 0; }
    int InsideDrawPage() const { return inside_; }
    int MostConcurrentDraws() const { return mostConcurrent_; }
    DWORD LastDrawThread() const { return lastDrawThread_; }
    const std::vector<int>& Commands() const { return commands_; }
    int Resets() const { return resets_; }

    // The colour that fills page `page`.
    static COLORREF PageColour(int page)
    {
        static const COLORREF colours[] = {RGB(230, 60, 60),  RGB(60, 170, 70),  RGB(60, 90, 220),
                                           RGB(230, 190, 40), RGB(170, 60, 200), RGB(40, 190, 200),
                                           RGB(240, 130, 40)};
        return colours[page % 7];
    }
    static constexpr COLORREF kMarker = RGB(0, 0, 0);

    void ResetDocument() override
    {
        pages_ = 0;
        loaded_ = false;
        ++resets_;
        DiscardPageListOutline();
    }
    int GetPageCount() override { return loaded_ ? pages_.load() : 0; }
    OutlineItem* GetOutline() override { return PageListOutline(2); }
    HRESULT SaveToStream(ByteStream* stream, const WCHAR*) override
    {
        if (!stream)
            return E_INVALIDARG;
        std::string text = "PATTERN " + std::to_string(pages_.load()) + "\n";
        return stream->Write(text.data(), 1, static_cast<int>(text.size())) == static_cast<int>(text.size())
                   ? S_OK
                   : E_FAIL;
    }
    HRESULT LoadFromStream(ByteStream* stream, const WCHAR*) override
    {
        if (!stream)
            return E_INVALIDARG;
        std::vector<unsigned char> bytes;
        if (!ReadRemainingBytes(stream, bytes))
            return E_FAIL;
        DiscardPageListOutline();
        loaded_ = true;
        return S_OK;
    }
    BOOL IsVectorPage(int) override { return TRUE; }
    int GetPageWidth(int page) override { return page >= 0 && page < pages_ ? 612 : 0; }
    int GetPageHeight(int page) override { return page >= 0 && page < pages_ ? 792 : 0; }
    int GetPageDpi(int) override { return 72; }

    // Page colour over the whole box, the black marker on the quarter of the
    // box at the page's rotated top-left corner, the page number in white.
    void DrawPage(HDC dc, BOOL printing, int width, int height, int page, const RECT*, COLORREF,
                  const RECT*, int rotation) override
    {
        int now = ++inside_;
        int most = mostConcurrent_;
        while (now > most && !mostConcurrent_.compare_exchange_weak(most, now)) {
        }
        lastDrawThread_ = GetCurrentThreadId();
        if (page >= 0 && page < pages_) {
            ++draws_;
            if (page < kTracked)
                ++pageDraws_[page];
            (void)printing;
            RECT box = {0, 0, width, height};
            HBRUSH fill = CreateSolidBrush(PageColour(page));
            FillRect(dc, &box, fill);
            DeleteObject(fill);
            RECT marker = MarkerRect(width, height, rotation + pageRotation_);
            HBRUSH black = CreateSolidBrush(kMarker);
            FillRect(dc, &marker, black);
            DeleteObject(black);
            std::u16string number = std::u16string(u"Page ") + static_cast<char16_t>(u'1' + page % 9);
            int oldMode = SetBkMode(dc, TRANSPARENT);
            COLORREF oldColour = SetTextColor(dc, RGB(255, 255, 255));
            RECT middle = {0, height / 3, width, 2 * height / 3};
            DrawTextW(dc, number.c_str(), -1, &middle, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            SetTextColor(dc, oldColour);
            SetBkMode(dc, oldMode);
            if (drawMillis_ > 0)
                Spin(drawMillis_);
            WaitForSingleObject(drawGate_, 10000);
        }
        --inside_;
    }

    // The marker's rectangle in a width x height box for a total rotation.
    static RECT MarkerRect(int width, int height, int rotation)
    {
        int r = ((rotation % 360) + 360) % 360;
        int w = width / 4;
        int h = height / 4;
        switch (r) {
        case 90:
            return RECT{width - w, 0, width, h};
        case 180:
            return RECT{width - w, height - h, width, height};
        case 270:
            return RECT{0, height - h, w, height};
        default:
            return RECT{0, 0, w, h};
        }
    }

    HMENU GetMenu() override
    {
        if (!menu_) {
            menu_ = CreateMenu();
            HMENU edit = CreatePopupMenu();
            AppendMenuW(edit, MF_STRING, 36000, u"合并多个文档");
            AppendMenuW(edit, MF_STRING, 36001, u"导出为TIF传真格式文件");
            AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), u"编辑(&E)");
            HMENU tools = CreatePopupMenu();
            AppendMenuW(tools, MF_STRING, 36010, u"屏幕区域图像快照");
            AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(tools), u"工具(&T)");
            HMENU seals = CreatePopupMenu();
            AppendMenuW(seals, MF_STRING, 36014, u"本地盖章");
            AppendMenuW(seals, MF_STRING, 36015, u"EKEY盖章");
            AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(seals), u"签章(&S)");
        }
        return menu_;
    }
    void IsMyType(ILockBytes*, VARIANT_BOOL* result) override
    {
        if (result)
            *result = VARIANT_FALSE;
    }
    void OnCommand(int command, int, void*) override { commands_.push_back(command); }
    HRESULT ShowProperties() override
    {
        commands_.push_back(35009);
        return S_OK;
    }
    BSTR GetApplicationName() override { return SysAllocString(u"ZeloPatternApp"); }
    int GetCreatorCode() override { return MakeCreatorCode('Z', 'P', 'A', 'T'); }
    int GetDocumentKind() override { return kDocumentKindPdf; }
    int GetPageRotation(int) override { return pageRotation_; }
    BOOL IsLoaded() override { return loaded_ ? TRUE : FALSE; }
    SealCapability* Seals() override { return &seals_; }

    // A fixed cost that keeps the thread busy, as rendering would.
    static void Spin(int millis)
    {
        LARGE_INTEGER frequency;
        LARGE_INTEGER start;
        LARGE_INTEGER now;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        do {
            QueryPerformanceCounter(&now);
        } while ((now.QuadPart - start.QuadPart) * 1000 < millis * frequency.QuadPart);
    }

private:
    // Seal states as configured, for the viewer's commands: the pattern
    // keeps no seals and places none.
    struct PatternSeals : SealCapability {
        bool canSeal = false;
        bool placement = false;
        BOOL CanSeal() override { return canSeal ? TRUE : FALSE; }
        const WCHAR* GetSealRefusalText() override { return nullptr; }
        BOOL CanSealFromEkey() override { return canSeal ? TRUE : FALSE; }
        BOOL BeginEkeySeal(const WCHAR*, int, const WCHAR*, int, BOOL, BOOL, BOOL, int, const WCHAR*) override
        {
            return FALSE;
        }
        BOOL BeginLocalSeal(const WCHAR*, const WCHAR*, BOOL, const WCHAR*, BOOL, BOOL, BOOL, int,
                            const WCHAR*) override
        {
            return FALSE;
        }
        BOOL BeginBlankSeal() override { return FALSE; }
        BOOL IsSealPlacementActive() override { return placement ? TRUE : FALSE; }
        BOOL IsPendingSealPlaced() override { return FALSE; }
        BOOL PlacePendingSealAt(int, int) override { return FALSE; }
        BOOL SetPendingSealPosition(int, int, int) override { return FALSE; }
        void DrawSealPreview(HDC, int, int) override {}
        int ApplyPendingSeal() override { return 0; }
        void CancelPendingSeal() override {}
        SealListNode* GetSealList() override { return nullptr; }
        SealRecord* HitTestSeal(int, int, int, int, int, int) override { return nullptr; }
        int RunSealAction(SealAction, SealRecord*) override { return kSealActionUnsupported; }
        BOOL BeginPrint() override { return TRUE; }
        BOOL EndPrint() override { return TRUE; }
    };

    static constexpr int kTracked = 1024;
    std::atomic<int> pages_;
    int drawMillis_;
    int pageRotation_ = 0;
    PatternSeals seals_;
    bool loaded_ = true;
    HMENU menu_ = nullptr;
    std::atomic<int> draws_{0};
    std::atomic<int> pageDraws_[kTracked] = {};
    std::atomic<int> inside_{0};
    std::atomic<int> mostConcurrent_{0};
    std::atomic<DWORD> lastDrawThread_{0};
    std::vector<int> commands_;
    int resets_ = 0;
    HANDLE drawGate_;
};
