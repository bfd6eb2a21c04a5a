// A PDF document object shown in place while its host loads another stream
// into it or starts a new document (IPersistStreamInit), with the viewer's
// drawing thread held inside a page of the current file: the call waits for
// that page, and the page never reaches the screen afterwards.
#include "support/ZeloTest.h"

#include <functional>

#include "docobject/OleDocumentObject.h"
#include "engines/pdf/PdfEngine.h"
#include "platform/ModuleState.h"
#include "platform/Platform.h"
#include "resources/viewer_ids.h"
#include "model/DocumentTypeTable.h"
#include "support/ComPtr.h"
#include "support/TestContainer.h"
#include "tests/engines/pdf/PdfRenderHold.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "viewer/PageViewer.h"

using zelotest::CaptureClient;
using zelotest::Pixels;
using zelotest::TestContainer;

namespace {

// Builds a PDF whose pages are each filled with one colour: `colour` is the three RGB operands of
// the PDF `rg` operator, and `re f` fills a 612 by 792 rectangle, the whole page; a failed build
// is reported along with the builder's error text.
std::vector<unsigned char> FilledPages(int count, const char* colour)
{
    pdftest::DocSpec spec;
    for (int i = 0; i < count; ++i) {
        pdftest::PageSpec page;
        page.content = std::string(colour) + " rg 0 0 612 792 re f\n";
        spec.pages.push_back(page);
    }
    pdftest::PdfBuilder builder;
    std::vector<unsigned char> bytes = builder.Build(spec);
    EXPECT_FALSE(bytes.empty()) << builder.Error();
    return bytes;
}

ComPtr<IStream> StreamOf(const std::vector<unsigned char>& bytes)
{
    ComPtr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, stream.Addr());
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

// Reads each pixel as 0x00RRGGBB and counts strongly red ones: red above 200 with green and blue
// below 60, so 0x00FF0000 counts and white 0x00FFFFFF does not.
int Reds(const Pixels& p)
{
    int n = 0;
    for (DWORD c : p.data)
        n += ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) < 60 && (c & 0xFF) < 60 ? 1 : 0;
    return n;
}

// The same test as Reds with the red and green channels swapped.
int Greens(const Pixels& p)
{
    int n = 0;
    for (DWORD c : p.data)
        n += ((c >> 8) & 0xFF) > 200 && ((c >> 16) & 0xFF) < 60 && (c & 0xFF) < 60 ? 1 : 0;
    return n;
}

// An empty request list never counts as done, so this returns false after about five seconds when
// there is nothing to draw.
bool WaitRendered(PageViewer* viewer)
{
    for (int i = 0; i < 1000; ++i) {
        TestContainer::Pump(0);
        std::vector<DrawRequest> requests = viewer->Drawing().Requests();
        bool done = !requests.empty();
        for (const DrawRequest& r : requests)
            done = done && r.needsRender == 0;
        if (done)
            return true;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return false;
}

class ReloadWhileDrawing : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ModuleProcessAttach(GetModuleHandleW(nullptr));
        FillDocumentTypeTable();
    }
};

TEST_F(ReloadWhileDrawing, LoadAndInitNewWaitForThePageInProgress)
{
    const std::vector<unsigned char> red = FilledPages(2, "1 0 0");
    const std::vector<unsigned char> green = FilledPages(2, "0 1 0");
    struct Case {
        const char* what;
        std::function<HRESULT(IPersistStreamInit*)> call;
        bool greenAfter;
    };
    // Load swaps in the green document; InitNew leaves no pages, so no green is expected after it.
    const Case cases[] = {
        {"IPersistStreamInit::Load", [&](IPersistStreamInit* p) { return p->Load(StreamOf(green).Get()); }, true},
        {"IPersistStreamInit::InitNew", [](IPersistStreamInit* p) { return p->InitNew(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OleDocumentObject* object = nullptr;
        ASSERT_EQ(OleDocumentObject::CreateWithEngine(nullptr, CLSID_ZeloPDFDoc, new PdfEngine(), &object), S_OK);
        ComPtr<IUnknown> document;
        object->GetInnerUnknown()->QueryInterface(IID_IUnknown, document.Out());
        ComPtr<IPersistStreamInit> persist;
        ASSERT_EQ(document->QueryInterface(IID_IPersistStreamInit, persist.Out()), S_OK);
        // The red document is loaded before hosting, so the first screen must show it.
        ASSERT_EQ(persist->Load(StreamOf(red).Get()), S_OK);

        TestContainer container;
        ASSERT_EQ(container.Host(document.Get()), S_OK);
        PageViewer* viewer = object->GetViewer();
        ASSERT_NE(viewer, nullptr);
        ASSERT_TRUE(WaitRendered(viewer));
        ASSERT_GT(Reds(CaptureClient(container.PageWindow())), 1000);

        pdftest::RenderHold hold(1000);
        hold.Arm();
        // Zooming in starts a new drawing pass, which the armed hold stops inside a page.
        viewer->RunCommand(ID_VIEW_ZOOMIN, false, 0, 0, 0);
        ASSERT_TRUE(hold.WaitInside());
        // The reload runs while the drawing thread is still held in a page of the red document.
        HRESULT hr = c.call(persist.Get());
        // Records that the call has come back, so the hold can tell whether that happened before
        // it let the page go.
        hold.ChangeReturned();
        EXPECT_EQ(hr, S_OK);
        EXPECT_FALSE(hold.ChangeReturnedWhileHeld()) << "the call returned while a page was being drawn";

        // The host asks for a new layout after the call; then only the new
        // document shows.
        viewer->Relayout();
        // The results are not checked: after InitNew there may be nothing to draw, and an empty
        // request list never counts as done.
        WaitRendered(viewer);
        TestContainer::Pump(100);
        WaitRendered(viewer);
        Pixels shown = CaptureClient(container.PageWindow());
        // No red pixel may remain, whether from the held page or from any later draw of the old
        // document.
        EXPECT_EQ(Reds(shown), 0) << "a page of the replaced document is shown";
        if (c.greenAfter) {
            EXPECT_GT(Greens(shown), 1000);
        }
        EXPECT_EQ(container.Close(), S_OK);
    }
}

} // namespace
