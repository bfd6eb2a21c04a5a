// The document object with an engine that draws known patterns, activated
// in this process through the same OLE protocol: the engine's pop-ups in the
// merged menu, the pages on screen, the host's dispatch object reaching the
// engine, and the drawing thread ending with the view.
#include "support/ZeloTest.h"

#include "docobject/OleDocumentObject.h"
#include "host/PatternEngine.h"
#include "platform/ModuleState.h"
#include "model/DocumentTypeTable.h"
#include "support/ComPtr.h"
#include "support/TestContainer.h"
#include "viewer/PageViewer.h"

using zelotest::CaptureClient;
using zelotest::Pixels;
using zelotest::TestContainer;

namespace {

// Collects the frame's top-level menu texts in position order; a frame without a menu gives an
// empty list because the null check ends the loop at once, and each text is cut to 255 characters
// by the fixed buffer.
std::vector<std::u16string> MenuBar(HWND frame)
{
    std::vector<std::u16string> items;
    HMENU menu = GetMenu(frame);
    for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
        WCHAR text[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        items.push_back(text);
    }
    return items;
}

// An IDispatch with no members that a host can hand to the object as its container dispatch;
// Release never deletes, so the object can live on the stack, and `refs` lets a test check that
// every reference taken was given back.
class NamedDispatch : public IDispatch {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override
    {
        *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }
    // Starts at 1 for the stack owner, so a final value of 1 means each AddRef was matched by a
    // Release.
    ULONG refs = 1;
};

class InPlaceViewer : public ::testing::Test {
protected:
    // Runs once before the suite's tests.
    static void SetUpTestSuite()
    {
        // The object and its viewer take menus and strings from this program.
        ModuleProcessAttach(GetModuleHandleW(nullptr));
        FillDocumentTypeTable();
    }

    // A document object over a new pattern engine; `engine` stays valid
    // while the object lives.
    ComPtr<IUnknown> Document(int pages, int drawMillis, PatternEngine** engine, OleDocumentObject** raw = nullptr)
    {
        // The engine is created here and passed as a raw pointer to the object; the test never
        // deletes it.
        auto* pattern = new PatternEngine(pages, drawMillis);
        OleDocumentObject* object = nullptr;
        // No outer unknown, so the object is not aggregated; EXPECT rather than ASSERT because
        // this helper returns a value, and on failure `object` stays null and an empty pointer
        // comes back.
        EXPECT_EQ(OleDocumentObject::CreateWithEngine(nullptr, CLSID_ZeloPDFDoc, pattern, &object), S_OK);
        ComPtr<IUnknown> unknown;
        // The returned ComPtr holds the reference this QueryInterface adds.
        if (object)
            object->GetInnerUnknown()->QueryInterface(IID_IUnknown, unknown.Out());
        *engine = pattern;
        if (raw)
            *raw = object;
        return unknown;
    }

    // Pumps until the viewer's latest paint is all on screen.
    static bool WaitRendered(PageViewer* viewer)
    {
        // At most 1000 rounds, each waiting up to 5 ms for input, so about five seconds plus
        // pumping time before giving up.
        for (int i = 0; i < 1000; ++i) {
            TestContainer::Pump(0);
            std::vector<DrawRequest> requests = viewer->Drawing().Requests();
            // An empty request list counts as not done, so a viewer that has not laid out its
            // pages keeps the loop going.
            bool done = !requests.empty();
            for (const DrawRequest& r : requests)
                done = done && r.needsRender == 0;
            if (done)
                return true;
            // With no handles this only waits for new input or for 5 ms to pass, whichever comes
            // first.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
        return false;
    }
};

TEST_F(InPlaceViewer, MergedMenuCarriesTheEnginesPopupsAcrossActivations)
{
    PatternEngine* engine = nullptr;
    ComPtr<IUnknown> document = Document(3, 0, &engine);
    const std::vector<std::u16string> merged = {u"文件(&F)", u"视图(&V)", u"编辑(&E)", u"工具(&T)", u"签章(&S)"};
    // Each round hosts the same document in a new container, so the second round fails if the
    // first deactivation did not hand the engine's pop-ups back unchanged.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TestContainer container;
        ASSERT_EQ(container.Host(document.Get()), S_OK);
        EXPECT_EQ(MenuBar(container.Frame()), merged);
        // Position 2 of the merged bar is the pop-up taken from the engine.
        HMENU edit = GetSubMenu(GetMenu(container.Frame()), 2);
        EXPECT_EQ(GetMenuItemCount(edit), 2) << "the engine's pop-up, intact";
        // An engine command chosen in the merged menu reaches the engine.
        SendMessageW(GetParent(container.PageWindow()), WM_COMMAND, MAKEWPARAM(36001, 0), 0);
        EXPECT_EQ(engine->Commands().back(), 36001);
        EXPECT_EQ(container.Close(), S_OK);
        // After Close the frame is back to the host's single pop-up.
        EXPECT_EQ(MenuBar(container.Frame()), (std::vector<std::u16string>{u"文件(&F)"}));
        // The engine's own menu must still exist with all three items, not be destroyed along with
        // the merged bar.
        HMENU own = engine->GetMenu();
        ASSERT_TRUE(IsMenu(own));
        EXPECT_EQ(GetMenuItemCount(own), 3);
        EXPECT_TRUE(IsMenu(GetSubMenu(own, 0))) << "the viewer gave the engine's pop-ups back";
    }
}

TEST_F(InPlaceViewer, PagesOnScreenAfterActivationEqualTheEnginesDrawing)
{
    TestContainer container;
    PatternEngine* engine = nullptr;
    OleDocumentObject* object = nullptr;
    ComPtr<IUnknown> document = Document(4, 0, &engine, &object);
    ASSERT_EQ(container.Host(document.Get()), S_OK);
    PageViewer* viewer = object->GetViewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(WaitRendered(viewer));
    Pixels screen = CaptureClient(container.PageWindow());
    int compared = 0;
    int different = 0;
    // Each draw request is drawn again directly by the engine at the request's page size, on
    // white, with a clip that covers the whole page.
    for (const DrawRequest& r : viewer->Drawing().Requests()) {
        RECT clip = {0, 0, r.width, r.height};
        Pixels own = zelotest::RenderInto(r.width, r.height, RGB(255, 255, 255), [&](HDC dc) {
            engine->DrawPage(dc, FALSE, r.width, r.height, r.pageIndex, nullptr, RGB(255, 255, 255), &clip,
                             r.rotation);
        });
        // A screen pixel maps into the engine's bitmap shifted by the request's source offset:
        // with destination.left 10 and sourceX 0, screen x 10 is compared with bitmap x 0.
        for (int y = r.destination.top; y < r.destination.bottom; ++y)
            for (int x = r.destination.left; x < r.destination.right; ++x) {
                ++compared;
                different += screen.At(x, y) != own.At(x - r.destination.left + r.sourceX,
                                                       y - r.destination.top + r.sourceY);
            }
    }
    // Requiring more than 100000 compared pixels keeps an empty or tiny layout from passing with
    // zero differences.
    EXPECT_GT(compared, 100000);
    EXPECT_EQ(different, 0);
    EXPECT_EQ(container.Close(), S_OK);
}

TEST_F(InPlaceViewer, TheHostsDispatchReachesTheEngineWhileShown)
{
    NamedDispatch dispatch;
    TestContainer::Options options;
    options.containerDispatch = &dispatch;
    TestContainer container(options);
    PatternEngine* engine = nullptr;
    ComPtr<IUnknown> document = Document(2, 0, &engine);
    // Before hosting, the engine has no host dispatch to give out.
    EXPECT_EQ(engine->GetHostDispatch(), nullptr);
    ASSERT_EQ(container.Host(document.Get()), S_OK);
    // The getter hands out a reference that the caller releases, which is why the test releases
    // it.
    IDispatch* host = engine->GetHostDispatch();
    EXPECT_EQ(host, &dispatch);
    if (host)
        host->Release();
    EXPECT_TRUE(engine->CanCopy()) << "a host without IsNoCopy allows copying";
    EXPECT_EQ(container.Close(), S_OK);
    // Once the view is closed the engine reports no host dispatch.
    EXPECT_EQ(engine->GetHostDispatch(), nullptr) << "no viewer, no owner";
    document.Reset();
    // Releasing the document must leave only the stack owner's reference.
    EXPECT_EQ(dispatch.refs, 1u) << "every reference given back";
}

TEST_F(InPlaceViewer, DeactivationEndsTheDrawingThread)
{
    // The container outlives the document even when an assertion ends the
    // test early: the object calls its sites until it is released.
    TestContainer container;
    PatternEngine* engine = nullptr;
    // Each page draw takes 300 ms, so the drawing thread is still inside a page when Close is
    // called.
    ComPtr<IUnknown> document = Document(5, 300, &engine);
    ASSERT_EQ(container.Host(document.Get()), S_OK);
    // The drawing thread may start late on a loaded machine.
    for (int i = 0; i < 2000 && engine->InsideDrawPage() == 0; ++i)
        Sleep(5);
    // Exactly one page draw is under way before the close.
    ASSERT_EQ(engine->InsideDrawPage(), 1);
    HWND page = container.PageWindow();
    EXPECT_EQ(container.Close(), S_OK);
    // Close returns only once the page draw in progress has ended.
    EXPECT_EQ(engine->InsideDrawPage(), 0);
    EXPECT_FALSE(IsWindow(page));
    int draws = engine->Draws();
    // Pumping for 100 ms more must not start any new draw.
    TestContainer::Pump(100);
    EXPECT_EQ(engine->Draws(), draws);
}

TEST_F(InPlaceViewer, ReleasedWhileActiveLeavesTheHostAsItWas)
{
    TestContainer container;
    PatternEngine* engine = nullptr;
    ComPtr<IUnknown> document = Document(3, 50, &engine);
    ASSERT_EQ(container.Host(document.Get()), S_OK);
    HWND page = container.PageWindow();
    ASSERT_TRUE(IsWindow(page));
    // The host lets go of everything without closing.
    container.LetGo();
    document.Reset();
    // Clearing the active object is the last step a host takes; by then the page window must
    // already be gone.
    container.SetActiveObject(nullptr, nullptr);
    EXPECT_FALSE(IsWindow(page));
    // The frame shows the host's own menu again.
    EXPECT_EQ(GetMenu(container.Frame()), container.HostMenu());
    EXPECT_EQ(container.calls.back(), "OnInPlaceDeactivate");
    // A count of 1 means only the container's own reference is left.
    EXPECT_EQ(container.References(), 1u) << "the object released the host's sites";
}

} // namespace
