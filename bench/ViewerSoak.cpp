// The viewer soak: documents of every kind opened, scrolled, zoomed,
// rotated, reloaded and closed, over and over, with the real engines and the
// real viewer and its drawing thread, in an in-place container under a real
// window.  It reports
//   - crashes: an unhandled exception on any thread, with the iteration and
//     the operation it happened in (Wine's debugger then adds a backtrace);
//   - hangs: a watchdog thread ends the run when an operation makes no
//     progress for --timeout seconds, and the viewer's drawing thread counts
//     as hung when the pages it was asked for are not drawn within that time;
//   - leaks: kernel handles, GDI and USER objects and memory (resident set
//     and private bytes), sampled at the start, after the warm-up and at the
//     end, as growth per 100 iterations after the warm-up.
// Reloading a document while its pages are being drawn is part of every
// iteration: the host loads the file again through IPersistFile right after
// a zoom or a scroll has handed new pages to the drawing thread.
//
//   viewer_soak [--iterations N] [--warmup N] [--timeout SECONDS] [--sample-every N]
//               [--reloads N] [--reload-when-drawn] [--max-handles N] [--max-gdi N] [--max-user N]
//               [--max-memory-kb N] [--inject crash|hang ITERATION] FILE...
//
// --inject checks the soak itself: a null read on a thread of its own, or an
// endless wait on the window thread, at the given iteration.
// Each iteration takes the next file in turn.  The last line is
// "RESULT: PASS" or "RESULT: FAIL (...)"; the exit code is 0 only for a pass.
#include <windows.h>
#include <ole2.h>
#include <psapi.h>
#include <winternl.h>

#include <dlfcn.h>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "docobject/OleDocumentObject.h"
#include "host/DemoSupport.h"
#include "platform/ModuleState.h"
#include "resources/viewer_ids.h"
#include "model/DocumentTypeTable.h"
#include "support/TestContainer.h"
#include "viewer/PageViewer.h"

// Not in Wine's headers.
extern "C" BOOL WINAPI GetProcessHandleCount(HANDLE process, DWORD* count);
#ifndef GR_GDIOBJECTS
#define GR_GDIOBJECTS 0
#define GR_USEROBJECTS 1
#endif

namespace {

struct MemoryCountersEx {
    DWORD cb;
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
    SIZE_T PrivateUsage;
};

double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// --- what the run has reached, read by the watchdog and the crash handler ---

struct Progress {
    std::atomic<int> iteration{-1};
    std::atomic<const char*> operation{"start-up"};
    std::atomic<const char*> document{""};
    std::atomic<double> since{0};
    std::atomic<bool> finished{false};
    std::atomic<int> reported{0}; // the first fatal report wins
    std::atomic<double> reportedAt{0};
};
Progress g_progress;
std::vector<std::string> g_documentNames;
char g_lastSample[256] = "none"; // the latest resource sample, as printed
double g_start = 0;
int g_timeoutSeconds = 60;

void Step(const char* operation)
{
    g_progress.operation = operation;
    g_progress.since = Now();
}

// Asks Wine's debugger for the stacks of this process's threads (it lists
// every process of the prefix; only this one's are printed).
void PrintAllStacks()
{
    printf("--- stacks (winedbg) ---\n");
    fflush(stdout);
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        printf("(no pipe for winedbg)\n");
        return;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    char command[] = "winedbg --command \"backtrace all\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    BOOL started = CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        printf("(winedbg did not start: error %lu)\n", static_cast<unsigned long>(GetLastError()));
        CloseHandle(readEnd);
        return;
    }
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, chunk, sizeof(chunk), &got, nullptr) && got > 0)
        text.append(chunk, got);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(readEnd);
    char mine[32];
    snprintf(mine, sizeof(mine), "in process %04lx ", static_cast<unsigned long>(GetCurrentProcessId()));
    bool show = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.rfind("Backtracing for thread", 0) == 0)
            show = line.find(mine) != std::string::npos;
        if (show)
            printf("%s\n", line.c_str());
        start = end + 1;
    }
    printf("--- end of stacks ---\n");
    fflush(stdout);
}

// A crash or a hang ends the run here: its line, every thread's stack and a
// summary of its own (the normal one is never reached).  The first report
// wins; the process ends with `exitCode`.
void ReportFatal(const char* kind, const char* detail, UINT exitCode)
{
    if (g_progress.reported.exchange(1) != 0)
        return;
    g_progress.reportedAt = Now();
    printf("\n%s: iteration %d, document %s, operation \"%s\": %s\n", kind, g_progress.iteration.load(),
           g_progress.document.load(), g_progress.operation.load(), detail);
    fflush(stdout);
    PrintAllStacks();
    printf("SOAK SUMMARY\n  wall time    %.1f s\n  %-12s 1\n  last sample  %s\nRESULT: FAIL (%s at iteration %d, %s)\n",
           Now() - g_start, kind, g_lastSample, kind, g_progress.iteration.load(), g_progress.operation.load());
    fflush(stdout);
    TerminateProcess(GetCurrentProcess(), exitCode);
}

// On the crashing thread.  The process ends here rather than in Wine's
// debugger, whose crash dialog would wait for a click that never comes.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info)
{
    // Wine's debugger cannot walk into our ELF code: name the function the
    // fault is in (its library, symbol and offset, for addr2line) here.
    void* address = info->ExceptionRecord->ExceptionAddress;
    char where[400] = "";
    Dl_info symbol = {};
    if (dladdr(address, &symbol) && symbol.dli_fname) {
        char* name = symbol.dli_sname ? abi::__cxa_demangle(symbol.dli_sname, nullptr, nullptr, nullptr) : nullptr;
        snprintf(where, sizeof(where), " in %s: %s+0x%lx (0x%lx in the library, for addr2line)", symbol.dli_fname,
                 name ? name : symbol.dli_sname ? symbol.dli_sname : "?",
                 static_cast<unsigned long>(static_cast<char*>(address) -
                                            static_cast<char*>(symbol.dli_saddr ? symbol.dli_saddr : symbol.dli_fbase)),
                 static_cast<unsigned long>(static_cast<char*>(address) - static_cast<char*>(symbol.dli_fbase)));
        free(name);
    }
    char detail[600];
    snprintf(detail, sizeof(detail), "exception %08lx at %p%s on thread %04lx",
             static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode), address, where,
             static_cast<unsigned long>(GetCurrentThreadId()));
    ReportFatal("CRASH", detail, 4);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Ends the run when an operation has made no progress for the time limit
// (also when a crash report itself gets stuck).
DWORD WINAPI Watchdog(void*)
{
    for (;;) {
        Sleep(250);
        if (g_progress.finished)
            return 0;
        // A report in progress gets two minutes for the debugger's stacks.
        if (g_progress.reported) {
            if (Now() - g_progress.reportedAt > 120)
                TerminateProcess(GetCurrentProcess(), 4);
            continue;
        }
        double stuck = Now() - g_progress.since;
        if (stuck < g_timeoutSeconds)
            continue;
        char detail[120];
        snprintf(detail, sizeof(detail), "no progress for %.0f s", stuck);
        ReportFatal("HANG", detail, 3);
        return 0;
    }
}

// --- resource counts ---------------------------------------------------------
// Wine 8 implements neither GetProcessHandleCount nor GetGuiResources (both
// report 0); the counts then come from the system handle list, Wine's GDI
// handle table (GetObjectType takes a bare index there) and the process's
// windows and menus.

struct SystemHandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
};

long CountKernelHandles()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0)
        return static_cast<long>(count);
    static std::vector<BYTE> buffer(1 << 20);
    ULONG length = 0;
    NTSTATUS status;
    while ((status = NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(16), buffer.data(),
                                              static_cast<ULONG>(buffer.size()), &length)) ==
           static_cast<NTSTATUS>(0xC0000004L))
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return -1;
    ULONG entries = *reinterpret_cast<ULONG*>(buffer.data());
    const auto* entry = reinterpret_cast<const SystemHandleEntry*>(buffer.data() + sizeof(ULONG_PTR));
    long mine = 0;
    for (ULONG i = 0; i < entries; ++i)
        if (entry[i].ownerPid == GetCurrentProcessId())
            ++mine;
    return mine;
}

long CountGdiObjects()
{
    DWORD count = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (count > 0)
        return static_cast<long>(count);
    long live = 0;
    for (UINT_PTR index = 1; index < 0x10000; ++index)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)))
            ++live;
    return live;
}

BOOL CALLBACK CountChildWindow(HWND, LPARAM counter)
{
    ++*reinterpret_cast<long*>(counter);
    return TRUE;
}

BOOL CALLBACK CountTopWindow(HWND window, LPARAM counter)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != GetCurrentProcessId())
        return TRUE;
    ++*reinterpret_cast<long*>(counter);
    EnumChildWindows(window, CountChildWindow, counter); // children at every level
    return TRUE;
}

long CountUserObjects()
{
    DWORD count = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    if (count > 0)
        return static_cast<long>(count);
    long objects = 0;
    EnumWindows(CountTopWindow, reinterpret_cast<LPARAM>(&objects));
    for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); w;
         w = FindWindowExW(HWND_MESSAGE, w, nullptr, nullptr))
        CountTopWindow(w, reinterpret_cast<LPARAM>(&objects));
    for (UINT_PTR index = 0x20; index < 0x10000; index += 2)
        if (IsMenu(reinterpret_cast<HMENU>(index)))
            ++objects;
    return objects;
}

long ProcStatusKb(const char* field)
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    size_t n = strlen(field);
    while (fgets(line, sizeof(line), f))
        if (!strncmp(line, field, n) && line[n] == ':') {
            value = atol(line + n + 1);
            break;
        }
    fclose(f);
    return value;
}

struct Sample {
    int iteration = 0;
    double time = 0;
    long handles = 0;
    long gdi = 0;
    long user = 0;
    long rssKb = 0;
    long privateKb = 0; // private bytes, or the data segment where Wine reports none
};

Sample TakeSample(int iteration)
{
    Sample s;
    s.iteration = iteration;
    s.time = Now() - g_start;
    s.handles = CountKernelHandles();
    s.gdi = CountGdiObjects();
    s.user = CountUserObjects();
    s.rssKb = ProcStatusKb("VmRSS");
    MemoryCountersEx counters = {};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof(counters)) &&
        counters.PrivateUsage > 0)
        s.privateKb = static_cast<long>(counters.PrivateUsage / 1024);
    else
        s.privateKb = ProcStatusKb("VmData");
    return s;
}

void PrintSample(const char* label, const Sample& s)
{
    snprintf(g_lastSample, sizeof(g_lastSample),
             "iteration %5d  %7.1f s  handles %5ld  GDI %5ld  USER %4ld  RSS %7ld kB  private %7ld kB", s.iteration,
             s.time, s.handles, s.gdi, s.user, s.rssKb, s.privateKb);
    printf("%-14s %s\n", label, g_lastSample);
    fflush(stdout);
}

// --- driving the viewer ----------------------------------------------------------

struct Options {
    int iterations = 1000;
    int warmup = 50;
    int sampleEvery = 100;
    int reloads = 3;
    bool reloadWhileDrawing = true; // false: reload once the pages are drawn
    int injectIteration = -1;       // checks the soak's own reports: a fault put in on purpose
    std::string inject;             // "crash" (on a thread of its own) or "hang" (the window thread)
    double maxHandles = 5;  // growth per 100 iterations after the warm-up
    double maxGdi = 5;
    double maxUser = 5;
    double maxMemoryKb = 2048;
    std::vector<std::string> files;
};

struct Counters {
    int failures = 0;        // an operation that returned an error
    int stalls = 0;          // the drawing thread did not serve a paint in time
    long pagesRendered = 0;  // by all drawing threads
    int reloads = 0;
    int reloadsWhileDrawing = 0; // reloads issued while pages were still being drawn
};

void Fail(Counters* c, int iteration, const char* what, HRESULT hr)
{
    ++c->failures;
    if (c->failures <= 20)
        printf("FAILURE: iteration %d, document %s, %s: %s\n", iteration, g_progress.document.load(), what,
               HresultText(hr).c_str());
}

bool PendingDraws(PageViewer* viewer)
{
    for (const DrawRequest& r : viewer->Drawing().Requests())
        if (r.needsRender)
            return true;
    return false;
}

// Pumps messages until every visible page is drawn (true), or the time is
// up (false).
bool PumpUntilDrawn(PageViewer* viewer, double seconds)
{
    double start = Now();
    for (;;) {
        zelotest::TestContainer::Pump(0);
        HWND page = viewer->PageWindow();
        if (page)
            UpdateWindow(page);
        if (!PendingDraws(viewer) && !viewer->Drawing().Requests().empty())
            return true;
        if (Now() - start > seconds)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

void Command(PageViewer* viewer, WORD id)
{
    SendMessageW(viewer->ViewWindow(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

// Hands the drawing thread new pages (the paint runs now), then lets it work
// for a moment before the caller pulls the document away.
bool StartDrawing(PageViewer* viewer, DWORD workMs)
{
    HWND page = viewer->PageWindow();
    if (page) {
        InvalidateRect(page, nullptr, FALSE);
        UpdateWindow(page);
    }
    bool pending = PendingDraws(viewer);
    if (workMs)
        Sleep(workMs);
    return pending;
}

bool WaitDrawn(PageViewer* viewer, Counters* c, int iteration, const char* after)
{
    Step(after);
    if (PumpUntilDrawn(viewer, g_timeoutSeconds / 2.0))
        return true;
    ++c->stalls;
    if (c->stalls <= 20)
        printf("STALL: iteration %d, document %s: pages not drawn %d s after \"%s\"\n", iteration,
               g_progress.document.load(), g_timeoutSeconds / 2, after);
    return false;
}

DWORD WINAPI ReadNull(void* address)
{
    return *static_cast<volatile DWORD*>(address);
}

void RunIteration(zelotest::TestContainer& container, const Options& o, int iteration, Counters* c)
{
    const std::string& file = o.files[static_cast<size_t>(iteration) % o.files.size()];
    g_progress.document = g_documentNames[static_cast<size_t>(iteration) % o.files.size()].c_str();
    std::u16string path = WindowsPathOf(file.c_str());
    const DocumentTypeEntry* type = TypeForFile(path);

    Step("create");
    OleDocumentObject* object = nullptr;
    HRESULT hr = OleDocumentObject::Create(nullptr, type->clsid, &object);
    if (FAILED(hr)) {
        Fail(c, iteration, "create", hr);
        return;
    }
    // As the class factory hands it out: the module stays locked while the
    // object lives, and the first reference is the caller's.
    LockModule();
    Com<IUnknown> unknown;
    object->GetInnerUnknown()->QueryInterface(IID_IUnknown, unknown.Out());
    Com<IPersistFile> persist;
    unknown->QueryInterface(IID_IPersistFile, persist.Out());

    Step("open: IPersistFile::Load");
    hr = persist->Load(path.c_str(), STGM_READ);
    if (FAILED(hr)) {
        Fail(c, iteration, "load", hr);
        return;
    }
    Step("open: DoVerb");
    hr = container.Host(unknown.p);
    PageViewer* viewer = object->GetViewer();
    if (FAILED(hr) || !viewer || !viewer->PageWindow()) {
        Fail(c, iteration, "activate", FAILED(hr) ? hr : E_FAIL);
        container.Close(OLECLOSE_NOSAVE);
        return;
    }
    WaitDrawn(viewer, c, iteration, "open: first pages");
    HWND page = viewer->PageWindow();

    // Scrolling: keys, the wheel and the scroll bar.
    Step("scroll");
    for (int i = 0; i < 3; ++i)
        SendMessageW(page, WM_KEYDOWN, VK_NEXT, 0);
    for (int i = 0; i < 4; ++i)
        SendMessageW(page, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    SendMessageW(page, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    WaitDrawn(viewer, c, iteration, "scroll: pages down");
    SendMessageW(page, WM_KEYDOWN, VK_END, 0);
    zelotest::TestContainer::Pump(0);
    SendMessageW(page, WM_KEYDOWN, VK_HOME, 0);
    WaitDrawn(viewer, c, iteration, "scroll: end and home");

    // Zooming: in, out, the fits, two pages across and back.
    Step("zoom");
    static const WORD kZooms[] = {ID_VIEW_ZOOMIN, ID_VIEW_ZOOMIN,  ID_VIEW_ZOOMOUT,    ID_VIEW_FITWIDTH,
                                  ID_VIEW_FITPAGE, ID_VIEW_DOUBLEPAGE, ID_VIEW_SINGLEPAGE, ID_VIEW_ACTUALSIZE};
    for (WORD id : kZooms) {
        Command(viewer, id);
        zelotest::TestContainer::Pump(0);
    }
    WaitDrawn(viewer, c, iteration, "zoom: settle");

    if (iteration == o.injectIteration) {
        Step(o.inject == "crash" ? "injected crash" : "injected hang");
        if (o.inject == "crash")
            CreateThread(nullptr, 0, ReadNull, nullptr, 0, nullptr);
        for (;;)
            Sleep(1000);
    }

    // Rotating: right twice, left twice (back where it started).
    Step("rotate");
    static const WORD kRotations[] = {ID_VIEW_ROTATERIGHT, ID_VIEW_ROTATERIGHT, ID_VIEW_ROTATELEFT,
                                      ID_VIEW_ROTATELEFT};
    for (WORD id : kRotations) {
        Command(viewer, id);
        zelotest::TestContainer::Pump(0);
    }
    WaitDrawn(viewer, c, iteration, "rotate: settle");

    // Reloading while the drawing thread works: a zoom or a scroll hands it
    // new pages, and the host loads the file again a moment later (0 to a
    // few milliseconds, varied so the reload lands at different points of
    // a page's drawing).
    for (int r = 0; r < o.reloads; ++r) {
        Step("reload: zoom to hand out pages");
        Command(viewer, r % 2 ? ID_VIEW_ZOOMOUT : ID_VIEW_ZOOMIN);
        if (r == 2)
            SendMessageW(page, WM_KEYDOWN, VK_NEXT, 0);
        DWORD delay = static_cast<DWORD>((iteration * 7 + r * 3) % 12);
        bool drawing = StartDrawing(viewer, delay);
        if (!o.reloadWhileDrawing)
            drawing = !WaitDrawn(viewer, c, iteration, "reload: pages drawn before the reload");
        Step(o.reloadWhileDrawing ? "reload: IPersistFile::Load while drawing" : "reload: IPersistFile::Load");
        hr = persist->Load(path.c_str(), STGM_READ);
        ++c->reloads;
        if (drawing)
            ++c->reloadsWhileDrawing;
        if (FAILED(hr))
            Fail(c, iteration, "reload", hr);
        Command(viewer, ID_VIEW_FITPAGE);
        WaitDrawn(viewer, c, iteration, "reload: pages drawn again");
    }

    // One more reload with a paint still pending, then close at once: the
    // close must stop the drawing thread whatever it is doing.
    Step("close while drawing");
    Command(viewer, ID_VIEW_ZOOMIN);
    StartDrawing(viewer, static_cast<DWORD>(iteration % 5));
    c->pagesRendered += viewer->Drawing().PagesRendered();
    hr = container.Close(OLECLOSE_NOSAVE);
    if (FAILED(hr))
        Fail(c, iteration, "close", hr);
    persist.Reset();
    Step("close: release");
    unknown.Reset();
    zelotest::TestContainer::Pump(0);
    container.calls.clear();
    container.frameCommands.clear();
}

double PerHundred(long from, long to, int iterations)
{
    return iterations > 0 ? (to - from) * 100.0 / iterations : 0;
}

bool ParseOptions(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&](double* value) {
            if (i + 1 >= argc)
                return false;
            *value = atof(argv[++i]);
            return true;
        };
        double v = 0;
        if (a == "--iterations" && next(&v))
            o->iterations = static_cast<int>(v);
        else if (a == "--warmup" && next(&v))
            o->warmup = static_cast<int>(v);
        else if (a == "--timeout" && next(&v))
            g_timeoutSeconds = std::max(2, static_cast<int>(v));
        else if (a == "--sample-every" && next(&v))
            o->sampleEvery = std::max(1, static_cast<int>(v));
        else if (a == "--reloads" && next(&v))
            o->reloads = std::max(0, static_cast<int>(v));
        else if (a == "--reload-when-drawn") {
            o->reloadWhileDrawing = false;
        } else if (a == "--inject" && i + 2 < argc) {
            o->inject = argv[++i];
            o->injectIteration = atoi(argv[++i]);
            if (o->inject != "crash" && o->inject != "hang")
                return false;
        } else if (a == "--max-handles" && next(&v))
            o->maxHandles = v;
        else if (a == "--max-gdi" && next(&v))
            o->maxGdi = v;
        else if (a == "--max-user" && next(&v))
            o->maxUser = v;
        else if (a == "--max-memory-kb" && next(&v))
            o->maxMemoryKb = v;
        else if (a.size() > 2 && a[0] == '-' && a[1] == '-')
            return false;
        else
            o->files.push_back(a);
    }
    return !o->files.empty() && o->iterations > 0 && o->warmup >= 0 && o->warmup < o->iterations;
}

int Usage()
{
    fprintf(stderr,
            "usage: viewer_soak [--iterations N] [--warmup N] [--timeout SECONDS] [--sample-every N]\n"
            "                   [--reloads N] [--reload-when-drawn] [--max-handles N] [--max-gdi N]\n"
            "                   [--max-user N] [--max-memory-kb N] [--inject crash|hang ITERATION]\n"
            "                   FILE...   (.tif .zelf .pdf; warm-up < iterations)\n");
    printf("RESULT: FAIL (usage)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    g_start = Now();
    Options o;
    if (!ParseOptions(argc, argv, &o))
        return Usage();
    FillDocumentTypeTable();
    ModuleProcessAttach(GetModuleHandleW(nullptr));
    for (const std::string& file : o.files) {
        if (!TypeForFile(WindowsPathOf(file.c_str()))) {
            fprintf(stderr, "viewer_soak: %s is not a TIF, ZELF or PDF file name\n", file.c_str());
            return Usage();
        }
        if (GetFileAttributesW(WindowsPathOf(file.c_str()).c_str()) == INVALID_FILE_ATTRIBUTES) {
            fprintf(stderr, "viewer_soak: %s does not exist\n", file.c_str());
            return Usage();
        }
        size_t slash = file.find_last_of('/');
        g_documentNames.push_back(slash == std::string::npos ? file : file.substr(slash + 1));
    }
    SetUnhandledExceptionFilter(OnUnhandledException);
    OleInitialize(nullptr);
    Step("start-up");
    HANDLE watchdog = CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);

    printf("viewer soak: %d iterations (warm-up %d), %zu documents, %d reloads %s per iteration, timeout %d s\n",
           o.iterations, o.warmup, o.files.size(), o.reloads,
           o.reloadWhileDrawing ? "while drawing" : "once the pages are drawn", g_timeoutSeconds);
    for (const std::string& name : g_documentNames)
        printf("  document %s\n", name.c_str());
    if (FILE* load = fopen("/proc/loadavg", "r")) {
        char text[64] = {};
        if (fgets(text, sizeof(text), load))
            printf("machine load average (1, 5, 15 min): %.*s\n", 14, text);
        fclose(load);
    }

    zelotest::TestContainer::Options containerOptions;
    containerOptions.width = 800;
    containerOptions.height = 600;
    Counters counters;
    Sample start, warm, end;
    std::vector<Sample> samples;
    {
        zelotest::TestContainer container(containerOptions);
        start = TakeSample(0);
        PrintSample("start", start);
        warm = start;
        for (int i = 0; i < o.iterations; ++i) {
            g_progress.iteration = i;
            RunIteration(container, o, i, &counters);
            int done = i + 1;
            if (done == o.warmup) {
                warm = TakeSample(done);
                PrintSample("after warm-up", warm);
            } else if (done % o.sampleEvery == 0 || done == o.iterations) {
                Sample s = TakeSample(done);
                samples.push_back(s);
                PrintSample("sample", s);
            }
        }
        Step("end");
        end = TakeSample(o.iterations);
    }
    g_progress.finished = true;
    WaitForSingleObject(watchdog, 2000);
    CloseHandle(watchdog);
    double wall = Now() - g_start;

    int measured = o.iterations - warm.iteration;
    double handles = PerHundred(warm.handles, end.handles, measured);
    double gdi = PerHundred(warm.gdi, end.gdi, measured);
    double user = PerHundred(warm.user, end.user, measured);
    double rss = PerHundred(warm.rssKb, end.rssKb, measured);
    double priv = PerHundred(warm.privateKb, end.privateKb, measured);
    std::vector<std::string> faults;
    if (counters.failures)
        faults.push_back(std::to_string(counters.failures) + " failed operations");
    if (counters.stalls)
        faults.push_back(std::to_string(counters.stalls) + " drawing stalls");
    if (counters.pagesRendered == 0)
        faults.push_back("no page was drawn");
    if (handles > o.maxHandles)
        faults.push_back("handle leak");
    if (gdi > o.maxGdi)
        faults.push_back("GDI object leak");
    if (user > o.maxUser)
        faults.push_back("USER object leak");
    if (priv > o.maxMemoryKb || rss > o.maxMemoryKb)
        faults.push_back("memory growth");

    printf("SOAK SUMMARY\n");
    printf("  iterations   %d of %d, %zu documents, warm-up %d\n", o.iterations, o.iterations, o.files.size(),
           o.warmup);
    printf("  wall time    %.1f s (%.1f ms per iteration)\n", wall, wall * 1000 / o.iterations);
    printf("  crashes      0\n  hangs        0\n");
    printf("  stalls       %d (drawing thread late by more than %d s)\n", counters.stalls, g_timeoutSeconds / 2);
    printf("  failures     %d (operations that returned an error)\n", counters.failures);
    printf("  pages drawn  %ld; reloads %d, %d of them with pages still to draw\n", counters.pagesRendered,
           counters.reloads, counters.reloadsWhileDrawing);
    printf("  %-12s %8s %8s %8s   %s\n", "", "start", "warm-up", "end", "growth per 100 iterations after warm-up");
    printf("  %-12s %8ld %8ld %8ld   %+8.1f (limit %.0f)\n", "handles", start.handles, warm.handles, end.handles,
           handles, o.maxHandles);
    printf("  %-12s %8ld %8ld %8ld   %+8.1f (limit %.0f)\n", "GDI objects", start.gdi, warm.gdi, end.gdi, gdi,
           o.maxGdi);
    printf("  %-12s %8ld %8ld %8ld   %+8.1f (limit %.0f)\n", "USER objects", start.user, warm.user, end.user, user,
           o.maxUser);
    printf("  %-12s %8ld %8ld %8ld   %+8.1f kB (limit %.0f kB)\n", "RSS kB", start.rssKb, warm.rssKb, end.rssKb,
           rss, o.maxMemoryKb);
    printf("  %-12s %8ld %8ld %8ld   %+8.1f kB (limit %.0f kB)\n", "private kB", start.privateKb, warm.privateKb,
           end.privateKb, priv, o.maxMemoryKb);
    if (faults.empty()) {
        printf("RESULT: PASS\n");
    } else {
        std::string all;
        for (const std::string& f : faults)
            all += (all.empty() ? "" : ", ") + f;
        printf("RESULT: FAIL (%s)\n", all.c_str());
    }
    fflush(stdout);
    OleUninitialize();
    return faults.empty() ? 0 : 1;
}
