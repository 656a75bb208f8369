#include "velourui/VelourCefView.h"

#include "PageUI.h"

#include "plat/gdi.h"
#include "plat/ipc.h"
#include "plat/messages.h"
#include "plat/user.h"
#include "velourui/AutoRun.h"
#include "velourui/CopyDataPacket.h"
#include "velourui/MapFileManager.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourMsgMap.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/XMLNode.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace UI {

std::set<CVelourCefView*> CVelourCefView::s_setWebView;
CVelourExtensionMsgMap CVelourCefView::extensionMessageMap;

namespace {

void Register() { CVelourFactory::GetInstance()->Register("CVelourCefView", &CVelourCefView::Create); }
const CAutoRun s_register(&Register);

using Clock = std::chrono::steady_clock;

// How often a host that ended is started again before the views give up,
// and how long a host must have served for its end to count as a new
// mishap rather than one more of a run.
constexpr int kMaxRestarts = 3;
constexpr auto kHealthyRun = std::chrono::seconds(60);
// How often a running host is looked after.
constexpr UINT kWatchMs = 250;
// How long a started host may run without reporting (in the start timer's
// 100 ms ticks) before the views give up on it: a slow machine's cold start
// stays well within it.
constexpr int kReportTicks = 600;

// Where the views stand with their host. Only SetPhase changes it, and it
// starts or stops the one timer that belongs to the phase.
enum class HostPhase {
    None,      // no host wanted yet, or the views went with it
    Deferred,  // a start waits for the program's first paint
    Starting,  // started, its report awaited (the retry timer)
    Running,   // reported: the views' browsers live there (the watch timer)
    Failed,    // could not start, or ended too often: the views say why
};

// Process-wide state of the host connection. The host's command window
// itself has one owner, CVelourUIHelper's browser host window.
struct HostState {
    HostPhase phase = HostPhase::None;
    UINT_PTR timer = 0;         // the phase's timer, 0 when none runs
    pid_t pid = -1;             // the host process this process started last
    std::vector<pid_t> leaving; // earlier hosts not collected yet
    UINT_PTR leavingTimer = 0;  // collects them while there are any, whatever the phase
    int restarts = 0;           // hosts started again in a row
    int silentTicks = 0;        // start timer ticks without the host's report
    Clock::time_point reportedAt;
    std::wstring failure;       // why the views cannot show their pages
};
HostState& Host() {
    static HostState* s = new HostState;
    return *s;
}

HWND HostWindow() { return CVelourUIHelper::GetBrowserHostWindow(); }

void RetryTimerProc(HWND, UINT, UINT_PTR, DWORD);
void WatchTimerProc(HWND, UINT, UINT_PTR, DWORD);

// The phases' timers are the window thread's own, under ids the system
// chooses: the library's other timers on the main window take their ids
// from a running count, which would come to any fixed id of ours and take
// its place.
void SetPhase(HostPhase phase) {
    HostState& h = Host();
    if (h.timer != 0) ::KillTimer(HWND(), h.timer);
    h.timer = 0;
    h.phase = phase;
    if (phase == HostPhase::Starting) h.timer = ::SetTimer(HWND(), 0, 100, &RetryTimerProc);
    if (phase == HostPhase::Running) h.timer = ::SetTimer(HWND(), 0, kWatchMs, &WatchTimerProc);
}

// Whether the child ended, collected so that no zombie is left; status is
// its wait status, or -1 when something else collected it.
bool Collect(pid_t pid, int& status) {
    status = -1;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    status = -1;
    // Collected elsewhere already: gone once no such process is left.
    return r < 0 && errno == ECHILD && kill(pid, 0) != 0 && errno == ESRCH;
}

void CollectLeaving() {
    HostState& h = Host();
    int status = 0;
    h.leaving.erase(std::remove_if(h.leaving.begin(), h.leaving.end(), [&](pid_t pid) { return Collect(pid, status); }),
                    h.leaving.end());
    if (h.leaving.empty() && h.leavingTimer != 0) {
        ::KillTimer(HWND(), h.leavingTimer);
        h.leavingTimer = 0;
    }
}

void LeavingTimerProc(HWND, UINT, UINT_PTR, DWORD) { CollectLeaving(); }

// A host the views no longer wait for (they went, or gave up on it) is
// collected when it ends, in whatever phase the views are by then: no
// zombie stays for as long as the program runs.
void Leave(pid_t pid) {
    HostState& h = Host();
    h.leaving.push_back(pid);
    if (h.leavingTimer == 0) h.leavingTimer = ::SetTimer(HWND(), 0, kWatchMs, &LeavingTimerProc);
}

// Whether the last host started has ended; its window went with it.
bool HostEnded(int& status) {
    HostState& h = Host();
    CollectLeaving();
    if (h.pid <= 0 || !Collect(h.pid, status)) return false;
    h.pid = -1;
    if (plat::ipc::IsForeignHandle(HostWindow())) CVelourUIHelper::SetBrowserHostWindow(HWND());
    return true;
}

// Whether the known host can take commands, told without asking it: a host
// that stopped or hangs must not stop this thread. Its window is believed
// for as long as the process that announced it runs.
void OnHostEnded(int status);
bool HostAlive() {
    int status = 0;
    if (HostEnded(status)) OnHostEnded(status);
    const HWND host = HostWindow();
    return host && (plat::ipc::IsForeignHandle(host) || ::IsWindow(host));
}

// Commands are handed over without waiting for the host: the window thread
// never waits on another process. They reach the host in order.
void Send(CVelourCefView* view, uint32_t code, const std::function<void(CCopyDataPacketOut&)>& fields = nullptr) {
    const HWND host = HostWindow();
    if (!host) return;
    CCopyDataPacketOut packet;
    packet.WriteInt(view->GetBrowserId());
    if (fields) fields(packet);
    PostCopyDataPacket(host, code, packet);
}

std::wstring Wide(const std::string& text) { return CStringHelper::UTF8ToUnicode(text); }

// A private folder of this user for the browser's profile and cache: never
// a predictable name in a shared folder. Empty, with why, when it cannot be
// had.
std::string DataFolder(std::wstring* why = nullptr) {
    std::string base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
        base = cache;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        base = std::string(home) + "/.cache";
    if (base.empty()) {
        if (why != nullptr) *why = VelourUI::GetString(L"IDS_WEBVIEW_HOST_NO_FOLDER") + L" $HOME";
        return {};
    }
    std::string module = CStringHelper::UnicodeToUTF8(VelourUI::GetModuleName());
    if (module.empty() || module.find('/') != std::string::npos || module == "." || module == "..") module = "VelourUI";
    std::string path;
    auto refuse = [&](int error) {
        if (why != nullptr)
            *why = VelourUI::GetString(L"IDS_WEBVIEW_HOST_NO_FOLDER") + L" " + Wide(path) + L" (" +
                   Wide(std::strerror(error)) + L")";
        return std::string();
    };
    for (const std::string& part : {base, base + "/" + module, base + "/" + module + "/browser"}) {
        path = part;
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return refuse(errno);
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return refuse(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return refuse(EPERM);
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return refuse(errno);
    return path;
}

// The host program: "cef/<name>" beside the program, as configured; on this
// system the name may come without the ".exe" of its default. Empty, with
// why, when none can be run.
std::string HostProgram(std::wstring& why) {
    const std::string dir = CStringHelper::UnicodeToUTF8(VelourUI::GetCurModulePath());
    std::string name = CStringHelper::UnicodeToUTF8(VelourUI::GetCefExternal());
    std::vector<std::string> names = {name};
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) names.push_back(name.substr(0, name.size() - 4));
    std::string present;  // a file of that name that cannot be run
    for (const std::string& n : names) {
        if (n.empty() || n.find('/') != std::string::npos) continue;
        for (const std::string& candidate : {dir + "cef/" + n, dir + n}) {
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
            struct stat st {};
            if (present.empty() && stat(candidate.c_str(), &st) == 0) present = candidate;
        }
    }
    if (!present.empty())
        why = VelourUI::GetString(L"IDS_WEBVIEW_HOST_NOT_EXECUTABLE") + L" " + Wide(present);
    else
        why = VelourUI::GetString(L"IDS_WEBVIEW_HOST_MISSING") + L" " + Wide(dir + "cef/" + name);
    return {};
}

// Why a host ended, from its wait status.
std::wstring EndText(int status) {
    if (status >= 0 && WIFEXITED(status))
        return VelourUI::GetString(L"IDS_WEBVIEW_HOST_EXITED") + L" " + std::to_wstring(WEXITSTATUS(status));
    if (status >= 0 && WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = sigdescr_np(signal);
        return VelourUI::GetString(L"IDS_WEBVIEW_HOST_SIGNALED") + L" " + std::to_wstring(signal) +
               (name != nullptr ? L" (" + Wide(name) + L")" : std::wstring());
    }
    return VelourUI::GetString(L"IDS_WEBVIEW_HOST_ENDED");
}

// What a host that could not start its browser left in its data folder.
std::wstring TakeFailureFile() {
    const std::string folder = DataFolder();
    if (folder.empty()) return {};
    const std::string path = folder + "/host-failure.txt";
    std::ifstream file(path);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ::unlink(path.c_str());
    return Wide(text);
}

// Every view shows why its page cannot be shown (or, with an empty text,
// that it loads).
void Tell(const std::wstring& failure) {
    HostState& h = Host();
    h.failure = failure;
    if (!failure.empty())
        std::fprintf(stderr, "velour: the web views cannot show pages: %s\n", CStringHelper::UnicodeToUTF8(failure).c_str());
    const std::set<CVelourCefView*> views = CVelourCefView::s_setWebView;
    for (CVelourCefView* view : views)
        if (CVelourCefView::s_setWebView.count(view) != 0) view->RedrawView(TRUE);
}

void Fail(const std::wstring& why) {
    SetPhase(HostPhase::Failed);
    Tell(why);
}

// Starts one host; the retry timer creates every live view's browser once
// it reports.
void SpawnBrowserHost() {
    HostState& h = Host();
    // Every view may have gone meanwhile: a host without browsers would
    // wait for one for good.
    if (CVelourCefView::s_setWebView.empty()) {
        SetPhase(HostPhase::None);
        return;
    }
    std::wstring why;
    const std::string program = HostProgram(why);
    if (program.empty()) return Fail(why);
    const std::string data = DataFolder(&why);
    if (data.empty()) return Fail(why);
    const HWND main = VelourUI::GetMainHWND();
    std::string argument = std::to_string(static_cast<int64_t>(main.id)) + ";" + data;
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), argument.data(), nullptr};
    // The host's own texts (the developer tools' title) in this program's
    // language.
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "VELOUR_UI_LANGUAGE=", 19) != 0 && std::strncmp(*e, "VELOUR_PROGRAM_NAME=", 20) != 0)
            env.push_back(*e);
    // The host's windows (the developer tools) carry this program's name and
    // class, so a task bar groups them with its windows.
    std::string programName;
    {
        char path[4096];
        const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
        if (length > 0) {
            path[length] = 0;
            const char* slash = std::strrchr(path, '/');
            programName = "VELOUR_PROGRAM_NAME=" + std::string(slash ? slash + 1 : path);
            env.push_back(programName.data());
        }
    }
    std::wstring language;
    std::string setting;
    if (VelourUI::GetAppConfig(L"StringLanguage", language) && !language.empty()) {
        setting = "VELOUR_UI_LANGUAGE=" + CStringHelper::UnicodeToUTF8(language);
        env.push_back(setting.data());
    }
    env.push_back(nullptr);
    ::unlink((data + "/host-failure.txt").c_str());
    if (h.pid > 0) Leave(h.pid);
    h.pid = -1;
    pid_t pid = -1;
    // The host starts with no signal blocked or ignored, whatever the thread
    // that starts it holds back (a program reading its end signals blocks
    // them): the parent-death signal and the grace alarm must reach it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int error = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), env.data());
    posix_spawnattr_destroy(&attr);
    if (error != 0)
        return Fail(VelourUI::GetString(L"IDS_WEBVIEW_HOST_NOT_STARTED") + L" " + Wide(program) + L" (" +
                    Wide(std::strerror(error)) + L")");
    h.pid = pid;
    h.silentTicks = 0;
    SetPhase(HostPhase::Starting);
}

// The host ended: the views say why, and a new host loads their pages
// again, unless hosts keep ending or the host could not start its browser.
void OnHostEnded(int status) {
    HostState& h = Host();
    if (h.phase != HostPhase::Starting && h.phase != HostPhase::Running) return;
    const bool served = h.phase == HostPhase::Running && Clock::now() - h.reportedAt >= kHealthyRun;
    if (CVelourCefView::s_setWebView.empty() || !VelourUI::GetMainHWND()) {
        // Nobody waits for a page, or no window can take a host's report.
        SetPhase(HostPhase::None);
        return;
    }
    const std::set<CVelourCefView*> views = CVelourCefView::s_setWebView;
    for (CVelourCefView* view : views)
        if (CVelourCefView::s_setWebView.count(view) != 0) view->OnHostEnded();
    if (std::wstring why = TakeFailureFile(); !why.empty()) return Fail(why);
    if (served) h.restarts = 0;
    if (h.restarts >= kMaxRestarts) return Fail(EndText(status));
    ++h.restarts;
    Tell(EndText(status));
    SpawnBrowserHost();
}

void RetryTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    HostState& h = Host();
    if (h.phase != HostPhase::Starting) return;
    // An end before the report is taken on there.
    if (!HostAlive()) {
        if (h.phase != HostPhase::Starting || ++h.silentTicks < kReportTicks) return;
        // Runs, but never reports: ended, and the views say so instead of
        // loading for good.
        if (h.pid > 0) {
            ::kill(h.pid, SIGKILL);
            Leave(h.pid);
            h.pid = -1;
        }
        Fail(VelourUI::GetString(L"IDS_WEBVIEW_HOST_SILENT") + L" " + std::to_wstring(kReportTicks / 10) + L" s");
        return;
    }
    h.reportedAt = Clock::now();
    SetPhase(HostPhase::Running);
    if (!h.failure.empty()) Tell(std::wstring());
    // Views may go away while a create waits for the host: take a copy.
    const std::set<CVelourCefView*> views = CVelourCefView::s_setWebView;
    for (CVelourCefView* view : views)
        if (CVelourCefView::s_setWebView.count(view) != 0) SendCreateBrowser(view);
}

void WatchTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    if (Host().phase != HostPhase::Running) return;
    int status = 0;
    if (HostEnded(status)) OnHostEnded(status);
}

// The last view went: its host ends by itself, and the next view starts
// afresh.
void ForgetHost() {
    HostState& h = Host();
    CVelourUIHelper::SetBrowserHostWindow(HWND());
    if (h.pid > 0) Leave(h.pid);
    h.pid = -1;
    h.restarts = 0;
    h.failure.clear();
    SetPhase(HostPhase::None);
}

// A view wants a host and none is known. The host and its engine start once
// the program's first window is on screen: a page takes longer to come than
// that paint anyway, and they would slow it. A view that comes after the
// views gave up tries again.
void LaunchBrowserHost() {
    HostState& h = Host();
    if (h.phase == HostPhase::Deferred || h.phase == HostPhase::Starting) return;
    if (h.phase == HostPhase::Failed) h.restarts = 0;
    SetPhase(HostPhase::Deferred);
    plat::RunAfterFirstPaint([] {
        if (Host().phase == HostPhase::Deferred) SpawnBrowserHost();
    });
}

}  // namespace

void SendCreateBrowser(CVelourCefView* view) {
    if (HostAlive()) {
        CVelourDialog* owner = view->GetOwner();
        const HWND ownerWnd = owner != nullptr ? owner->GetHWND() : HWND();
        Send(view, CEFCMD_CREATE, [&](CCopyDataPacketOut& p) {
            p.WriteInt(static_cast<int32_t>(ownerWnd.id));
            p.WriteString(VelourUI::RectToString(view->GetRect()));
            p.WriteString(view->m_strUrl);
        });
        return;
    }
    CVelourUIHelper::SetBrowserHostWindow(HWND());
    LaunchBrowserHost();
}

CVelourCefView::CVelourCefView(CVelourView* parent) : CVelourView(parent) {
    // A number of its own, never reused, stands for the view across processes.
    static uint32_t s_next = static_cast<uint32_t>(getpid() & 0xffff) << 12;
    do {
        m_nBrowserId = static_cast<int32_t>(++s_next & 0x7fffffff);
    } while (m_nBrowserId == 0 || FromBrowserId(m_nBrowserId) != nullptr);
    s_setWebView.insert(this);
    if (CVelourDialog* owner = GetOwner()) ::CreateCaret(owner->GetHWND(), HBITMAP(), 1, 20);
}

CVelourCefView::~CVelourCefView() {
    // The page goes with the view: its box and list need no answer.
    page_ui::CloseDialog(m_hPageDialog);
    page_ui::CloseSelect(m_hSelectPopup);
    page_ui::CloseDatePicker(m_hDatePicker);
    page_ui::CancelColorPicker(m_nColorRequest);
    ReleaseBrowerCache();
    CMapFileManager::GetInstance()->ForgetBuffer(m_nBrowserId);
    s_setWebView.erase(this);
    Send(this, CEFCMD_CLOSE);
    // The host ends after its last browser; the next view starts a new one.
    if (s_setWebView.empty()) ForgetHost();
}

CVelourView* CVelourCefView::Create(CVelourView* parent) { return new CVelourCefView(parent); }

std::wstring CVelourCefView::GetClassNameW() const { return L"CVelourCefView"; }

void CVelourCefView::InitAttribute(const CXMLNode& node) {
    CVelourView::InitAttribute(node);
    std::wstring value;
    if (node.GetAttribute(L"URL", value)) m_strUrl = VelourUI::GetString(value);
    if (node.GetAttribute(L"CheckCaretPos", value)) m_bCheckCaretPos = CStringHelper::StringToBool(value);
    if (node.GetAttribute(L"AlphaBlend", value)) m_bAlphaBlend = CStringHelper::StringToBool(value);
    SendCreateBrowser(this);
}

int32_t CVelourCefView::GetBrowserId() const { return m_nBrowserId; }

CVelourCefView* CVelourCefView::FromBrowserId(int32_t id) {
    if (id == 0) return nullptr;
    for (CVelourCefView* view : s_setWebView)
        if (view->m_nBrowserId == id) return view;
    return nullptr;
}

bool CVelourCefView::IsLaunchedHost(pid_t pid) { return pid > 0 && pid == Host().pid; }

void CVelourCefView::SetBrowserHostWindow(HWND hwnd) { CVelourUIHelper::SetBrowserHostWindow(hwnd); }

CVelourExtensionMsgMap* CVelourCefView::GetExtensionMessageMap() { return &extensionMessageMap; }

void CVelourCefView::LoadURL(const std::wstring& url) {
    m_strUrl = url;
    Send(this, CEFCMD_LOAD_URL, [&](CCopyDataPacketOut& p) { p.WriteString(url); });
    // Frames of the page before may still be on their way: the host sends
    // none after the address until the new page starts loading.
    m_bAwaitLoadStart = TRUE;
    ReleaseBrowerCache();
    RedrawView(TRUE);
}

void CVelourCefView::RunJavaScript(const std::wstring& code) {
    Send(this, CEFCMD_RUN_JAVASCRIPT, [&](CCopyDataPacketOut& p) { p.WriteString(code); });
}

void CVelourCefView::GoBack() { Send(this, CEFCMD_GO_BACK); }
void CVelourCefView::GoForward() { Send(this, CEFCMD_GO_FORWARD); }
// What the host last reported: asking it would wait on another process.
BOOL CVelourCefView::CanGoBack() { return m_bCanGoBack; }
BOOL CVelourCefView::CanGoForward() { return m_bCanGoForward; }
BOOL CVelourCefView::IsLoading() { return m_bLoading; }

void CVelourCefView::SetNavigationState(BOOL canGoBack, BOOL canGoForward, BOOL loading) {
    m_bCanGoBack = canGoBack ? TRUE : FALSE;
    m_bCanGoForward = canGoForward ? TRUE : FALSE;
    m_bLoading = loading ? TRUE : FALSE;
}
void CVelourCefView::Reload() { Send(this, CEFCMD_RELOAD); }
void CVelourCefView::ReloadIgnoreCache() { Send(this, CEFCMD_RELOAD_IGNORE_CACHE); }

void CVelourCefView::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    if (rect.IsRectEmpty()) return;
    Send(this, CEFCMD_SET_RECT, [&](CCopyDataPacketOut& p) { p.WriteString(VelourUI::RectToString(rect)); });
}

void CVelourCefView::HandleVisibleStateChange() {
    CVelourView::HandleVisibleStateChange();
    const bool visible = IsVisible() != FALSE;
    Send(this, CEFCMD_VISIBLE, [&](CCopyDataPacketOut& p) { p.WriteBool(visible); });
}

void CVelourCefView::HandleSetCursor(const CPoint& point, BOOL& handled) {
    (void)point;
    if (!m_hCursor) return;
    ::SetCursor(m_hCursor);
    handled = TRUE;
}

void CVelourCefView::HandleSetFocus() {
    CVelourView::HandleSetFocus();
    Send(this, CEFCMD_FOCUS, [](CCopyDataPacketOut& p) { p.WriteBool(true); });
}

void CVelourCefView::HandleKillFocus() {
    CVelourView::HandleKillFocus();
    Send(this, CEFCMD_FOCUS, [](CCopyDataPacketOut& p) { p.WriteBool(false); });
}

void CVelourCefView::SendFocus(BOOL focused) {
    Send(this, CEFCMD_FOCUS, [&](CCopyDataPacketOut& p) { p.WriteBool(focused != FALSE); });
}

void CVelourCefView::SendCaptureLost() { Send(this, CEFCMD_CAPTURE_LOST); }

void CVelourCefView::SendKeyEvent(int32_t modifiers, WPARAM keyCode, LPARAM nativeCode, int32_t type, BOOL systemKey) {
    // While the page's select list or calendar shows, the keys are theirs,
    // and so is the rest of a key that closed it (its character and its
    // release).
    if (GetSelectPopup() || GetDatePicker()) {
        if (type == 0) {
            m_nListKey = static_cast<UINT>(keyCode);
            if (GetSelectPopup())
                page_ui::SelectKeyDown(m_hSelectPopup, m_nListKey);
            else
                page_ui::DatePickerKeyDown(m_hDatePicker, m_nListKey);
        }
        return;
    }
    if (m_nListKey != 0 && type != 0) {
        if (type == 2 && static_cast<UINT>(keyCode) == m_nListKey) m_nListKey = 0;
        return;
    }
    m_nListKey = 0;
    Send(this, CEFCMD_KEY_EVENT, [&](CCopyDataPacketOut& p) {
        p.WriteInt(modifiers);
        p.WriteInt(static_cast<int32_t>(keyCode));
        p.WriteInt(static_cast<int32_t>(nativeCode));
        p.WriteInt(type);
        p.WriteBool(systemKey != FALSE);
    });
}

void CVelourCefView::SendMouseMove(const CPoint& point, int32_t modifiers, BOOL leave) {
    Send(this, CEFCMD_MOUSE_MOVE, [&](CCopyDataPacketOut& p) {
        p.WriteString(VelourUI::PointToString(point));
        p.WriteInt(modifiers);
        p.WriteBool(leave != FALSE);
    });
}

void CVelourCefView::SendMouseClick(const CPoint& point, int32_t modifiers, int32_t button, BOOL up) {
    Send(this, CEFCMD_MOUSE_CLICK, [&](CCopyDataPacketOut& p) {
        p.WriteString(VelourUI::PointToString(point));
        p.WriteInt(modifiers);
        p.WriteInt(button);
        p.WriteBool(up != FALSE);
    });
}

void CVelourCefView::SendMouseWheel(const CPoint& point, int32_t modifiers, int32_t deltaX, int32_t deltaY) {
    Send(this, CEFCMD_MOUSE_WHEEL, [&](CCopyDataPacketOut& p) {
        p.WriteString(VelourUI::PointToString(point));
        p.WriteInt(modifiers);
        p.WriteInt(deltaX);
        p.WriteInt(deltaY);
    });
}

HWND CVelourCefView::GetPageDialog() const { return m_hPageDialog && ::IsWindow(m_hPageDialog) ? m_hPageDialog : HWND(); }
HWND CVelourCefView::GetSelectPopup() const {
    return m_hSelectPopup && ::IsWindow(m_hSelectPopup) ? m_hSelectPopup : HWND();
}
HWND CVelourCefView::GetDatePicker() const {
    return m_hDatePicker && ::IsWindow(m_hDatePicker) ? m_hDatePicker : HWND();
}

// The answers find the view by its id: it may be gone when the user answers.
BOOL CVelourCefView::ShowPageDialog(int32_t serial, int32_t type, const std::wstring& origin,
                                    const std::wstring& message, const std::wstring& defaultText) {
    if (serial == 0 || type < 0 || type > 3) return FALSE;
    CVelourDialog* owner = GetOwner();
    if (owner == nullptr || !owner->GetHWND()) return FALSE;
    // One box at a time: an older one is over.
    page_ui::CloseDialog(m_hPageDialog);
    m_hPageDialog = HWND();
    m_nDialogSerial = serial;
    const int32_t id = m_nBrowserId;
    const HWND box = page_ui::ShowDialog(
        owner->GetHWND(), static_cast<page_ui::DialogKind>(type), origin, message, defaultText,
        [id, serial](bool accept, const std::wstring& text) {
            CVelourCefView* view = FromBrowserId(id);
            if (view == nullptr || view->m_nDialogSerial != serial) return;
            view->m_nDialogSerial = 0;
            view->m_hPageDialog = HWND();
            Send(view, CEFCMD_DIALOG_ANSWER, [&](CCopyDataPacketOut& p) {
                p.WriteInt(serial);
                p.WriteBool(accept);
                p.WriteString(text);
            });
        });
    if (!box) {
        m_nDialogSerial = 0;
        return FALSE;
    }
    m_hPageDialog = box;
    return TRUE;
}

BOOL CVelourCefView::ShowSelectPopup(int32_t serial, const CRect& rect, const std::vector<page_ui::SelectRow>& rows) {
    if (serial == 0) return FALSE;
    CVelourDialog* owner = GetOwner();
    if (owner == nullptr || !owner->GetHWND()) return FALSE;
    page_ui::CloseSelect(m_hSelectPopup);
    m_hSelectPopup = HWND();
    const CRect view = GetRect();
    CRect screen(rect.left + view.left, rect.top + view.top, rect.right + view.left, rect.bottom + view.top);
    owner->ClientToScreen(screen);
    m_nSelectSerial = serial;
    const int32_t id = m_nBrowserId;
    const HWND list = page_ui::ShowSelect(owner->GetHWND(), screen, rows, [id, serial](int32_t index) {
        CVelourCefView* view = FromBrowserId(id);
        if (view == nullptr || view->m_nSelectSerial != serial) return;
        view->m_nSelectSerial = 0;
        view->m_hSelectPopup = HWND();
        Send(view, CEFCMD_SELECT_PICK, [&](CCopyDataPacketOut& p) {
            p.WriteInt(serial);
            p.WriteInt(index);
        });
    });
    if (!list) {
        m_nSelectSerial = 0;
        return FALSE;
    }
    m_hSelectPopup = list;
    return TRUE;
}

BOOL CVelourCefView::ShowInputPicker(int32_t serial, int32_t kind, const CRect& rect, const std::wstring& value,
                                     const std::wstring& min, const std::wstring& max) {
    if (serial == 0 || (kind != 0 && kind != 1)) return FALSE;
    CVelourDialog* owner = GetOwner();
    if (owner == nullptr || !owner->GetHWND()) return FALSE;
    // One picker at a time: an older one is over.
    page_ui::CloseDatePicker(m_hDatePicker);
    m_hDatePicker = HWND();
    page_ui::CancelColorPicker(m_nColorRequest);
    m_nColorRequest = 0;
    m_nPickerSerial = serial;
    const int32_t id = m_nBrowserId;
    auto done = [id, serial](bool picked, const std::wstring& text) {
        CVelourCefView* view = FromBrowserId(id);
        if (view == nullptr || view->m_nPickerSerial != serial) return;
        view->m_nPickerSerial = 0;
        view->m_hDatePicker = HWND();
        view->m_nColorRequest = 0;
        Send(view, CEFCMD_INPUT_PICK, [&](CCopyDataPacketOut& p) {
            p.WriteInt(serial);
            p.WriteBool(picked);
            p.WriteString(text);
        });
    };
    const CRect view = GetRect();
    CRect screen(rect.left + view.left, rect.top + view.top, rect.right + view.left, rect.bottom + view.top);
    owner->ClientToScreen(screen);
    if (kind == 1) {
        m_nColorRequest = page_ui::ShowColorPicker(owner->GetHWND(), screen, value, done);
        if (m_nColorRequest == 0) m_nPickerSerial = 0;
        return m_nColorRequest != 0 ? TRUE : FALSE;
    }
    const HWND popup = page_ui::ShowDatePicker(owner->GetHWND(), screen, value, min, max, done);
    if (!popup) {
        m_nPickerSerial = 0;
        return FALSE;
    }
    m_hDatePicker = popup;
    return TRUE;
}

void CVelourCefView::ClosePagePopup(int32_t serial) {
    if (serial == 0) return;
    if (serial == m_nDialogSerial) {
        m_nDialogSerial = 0;
        const HWND box = m_hPageDialog;
        m_hPageDialog = HWND();
        page_ui::CloseDialog(box);
    }
    if (serial == m_nSelectSerial) {
        m_nSelectSerial = 0;
        const HWND list = m_hSelectPopup;
        m_hSelectPopup = HWND();
        page_ui::CloseSelect(list);
    }
    if (serial == m_nPickerSerial) {
        m_nPickerSerial = 0;
        const HWND popup = m_hDatePicker;
        m_hDatePicker = HWND();
        page_ui::CloseDatePicker(popup);
        page_ui::CancelColorPicker(m_nColorRequest);
        m_nColorRequest = 0;
    }
}

void CVelourCefView::SetBrowerCursor(HCURSOR cursor) {
    m_hCursor = cursor;
    ::SetCursor(cursor);
}

void CVelourCefView::ReleaseBrowerCache() {
    if (m_hCacheDC) ::DeleteDC(m_hCacheDC);
    if (m_hCacheBitmap) ::DeleteObject(m_hCacheBitmap);
    m_hCacheDC = HDC();
    m_hCacheBitmap = HBITMAP();
    m_pCacheBits = nullptr;
    m_nCacheWidth = 0;
    m_nCacheHeight = 0;
}

// The frame's rectangle r drawn at the view's place, clipped to the view so
// that a frame larger than the view (while it shrinks) never paints over
// its neighbours.
void CVelourCefView::Blit(HDC hdc, const CRect& from, const CRect& viewRect, BOOL blend) {
    CRect to(from.left + viewRect.left, from.top + viewRect.top, from.right + viewRect.left,
             from.bottom + viewRect.top);
    const CRect clipped(std::max(to.left, viewRect.left), std::max(to.top, viewRect.top),
                        std::min(to.right, viewRect.right), std::min(to.bottom, viewRect.bottom));
    if (clipped.IsRectEmpty()) return;
    const int32_t sx = from.left + (clipped.left - to.left);
    const int32_t sy = from.top + (clipped.top - to.top);
    if (blend) {
        VelourUI::FillRect(hdc, clipped, L"ID_COLOR_WHITE", 0, 15);
        BLENDFUNCTION bf;
        bf.BlendOp = AC_SRC_OVER;
        bf.SourceConstantAlpha = 255;
        bf.AlphaFormat = AC_SRC_ALPHA;
        ::AlphaBlend(hdc, clipped.left, clipped.top, clipped.Width(), clipped.Height(), m_hCacheDC, sx, sy,
                     clipped.Width(), clipped.Height(), bf);
    } else {
        ::BitBlt(hdc, clipped.left, clipped.top, clipped.Width(), clipped.Height(), m_hCacheDC, sx, sy, SRCCOPY);
    }
}

void CVelourCefView::UpdateBrowerCache(const std::list<CRect>& rects, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || width > CMapFileManager::kMaxFrameSide || height > CMapFileManager::kMaxFrameSide)
        return;
    BOOL copy = TRUE;
    if (width != m_nCacheWidth || height != m_nCacheHeight) {
        ReleaseBrowerCache();
        m_nCacheWidth = width;
        m_nCacheHeight = height;
        HDC windowDC = GetParent() != nullptr ? GetParent()->GetMemDC() : HDC();
        m_hCacheDC = ::CreateCompatibleDC(windowDC);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        m_hCacheBitmap = ::CreateDIBSection(windowDC, &info, DIB_RGB_COLORS, &bits);
        m_pCacheBits = static_cast<uint8_t*>(bits);
        if (m_hCacheDC && m_hCacheBitmap) ::SelectObject(m_hCacheDC, m_hCacheBitmap);
    } else if (m_bCheckCaretPos && rects.size() == 1) {
        if (rects.front() != m_rcLastSingle) {
            m_rcLastSingle = rects.front();
            m_bCaretPlaced = FALSE;
        } else if (!m_bCaretPlaced && m_pCacheBits != nullptr) {
            copy = FALSE;
            CPoint point;
            if (GetImeInfo(rects, width, height, point)) {
                if (CVelourDialog* owner = GetOwner()) {
                    LOGFONTW font{};
                    ::GetObjectW(VelourUI::GetFont(L"ID_FONT_NORMAL"), sizeof font, &font);
                    owner->SetImeInfo(point, font);
                    ::SetCaretPos(point.x, point.y);
                    const HWND hwnd = owner->GetHWND();
                    if (HIMC imc = ::ImmGetContext(hwnd)) {
                        COMPOSITIONFORM form;
                        form.dwStyle = CFS_POINT;
                        form.ptCurrentPos = point;
                        ::ImmSetCompositionWindow(imc, &form);
                        ::ImmReleaseContext(hwnd, imc);
                    }
                }
                m_bCaretPlaced = TRUE;
            }
        }
    }
    if (copy && m_pCacheBits != nullptr)
        CMapFileManager::GetInstance()->GetBuffer(m_nBrowserId, m_pCacheBits, rects, width, height);
    if (m_pCacheBits == nullptr) return;
    // The pixels were written behind the drawing code's back.
    plat::MarkDirty(m_hCacheDC);
    if (!IsVisible()) return;
    CVelourView* parent = GetParent();
    HDC hdc = parent != nullptr ? parent->GetMemDC() : HDC();
    if (!hdc) return;
    const CRect viewRect = GetRect();
    for (const CRect& r : rects) Blit(hdc, r, viewRect, m_bAlphaBlend);
    CVelourDialog* owner = GetOwner();
    if (owner == nullptr) return;
    // Only what changed is repainted; a layered window is always shown whole.
    const HWND hwnd = owner->GetHWND();
    if (static_cast<DWORD>(::GetWindowLong(hwnd, GWL_EXSTYLE)) & WS_EX_LAYERED) {
        owner->UpdateWindow();
        return;
    }
    for (const CRect& r : rects) {
        const CRect to(std::max(r.left + viewRect.left, viewRect.left), std::max(r.top + viewRect.top, viewRect.top),
                       std::min(r.right + viewRect.left, viewRect.right),
                       std::min(r.bottom + viewRect.top, viewRect.bottom));
        if (!to.IsRectEmpty()) ::InvalidateRect(hwnd, &to, FALSE);
    }
    ::UpdateWindow(hwnd);
}

// A text caret shows as a thin vertical stripe that changes while the rest
// stays: the new frame is compared with the cached one, and a change no
// wider than four columns is taken as the caret, placed one pixel left of
// the stripe at its lowest row. The cache holds the new frame afterwards.
// Only the painted rectangle can differ, so only it is kept and compared.
BOOL CVelourCefView::GetImeInfo(const std::list<CRect>& rects, int32_t width, int32_t height, CPoint& point) {
    const CRect& r = rects.front();
    const int32_t left0 = std::max<int32_t>(r.left, 0), top0 = std::max<int32_t>(r.top, 0);
    const int32_t right0 = std::min<int32_t>(r.right, width), bottom0 = std::min<int32_t>(r.bottom, height);
    const int32_t w = right0 - left0, h = bottom0 - top0;
    if (w <= 0 || h <= 0) {
        CMapFileManager::GetInstance()->GetBuffer(m_nBrowserId, m_pCacheBits, rects, width, height);
        return FALSE;
    }
    const auto* now = reinterpret_cast<const uint32_t*>(m_pCacheBits);
    m_vecPrevious.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(&m_vecPrevious[static_cast<size_t>(y) * w], now + static_cast<size_t>(top0 + y) * width + left0,
                    static_cast<size_t>(w) * 4);
    CMapFileManager::GetInstance()->GetBuffer(m_nBrowserId, m_pCacheBits, rects, width, height);
    int32_t left = -1, right = -1, bottom = -1;
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* row = now + static_cast<size_t>(top0 + y) * width + left0;
        const uint32_t* before = &m_vecPrevious[static_cast<size_t>(y) * w];
        for (int32_t x = 0; x < w; ++x) {
            if (row[x] == before[x]) continue;
            left = left < 0 ? x : std::min(left, x);
            right = std::max(right, x);
            bottom = y;
            if (right - left > 3) return FALSE;
        }
    }
    // Nothing changed: no caret to be seen in this frame.
    if (left < 0) return FALSE;
    const CRect viewRect = GetRect();
    point = CPoint(left0 + left + viewRect.left - 1, top0 + bottom + viewRect.top);
    return TRUE;
}

void CVelourCefView::DrawForeground(HDC hdc) {
    const CRect rect = GetRect();
    if (m_hCacheDC && m_pCacheBits != nullptr) {
        VelourUI::FillRect(hdc, rect, L"ID_COLOR_WHITE", 0, 15);
        BLENDFUNCTION bf;
        bf.BlendOp = AC_SRC_OVER;
        bf.SourceConstantAlpha = 255;
        bf.AlphaFormat = AC_SRC_ALPHA;
        const int32_t w = std::min(m_nCacheWidth, rect.Width());
        const int32_t h = std::min(m_nCacheHeight, rect.Height());
        if (w > 0 && h > 0) ::AlphaBlend(hdc, rect.left, rect.top, w, h, m_hCacheDC, 0, 0, w, h, bf);
        return;
    }
    const std::wstring failure = Host().failure;
    VelourUI::DrawTextW(hdc, rect, GetStatusText(), L"ID_FONT_NORMAL", L"ID_COLOR_TEXT_LIGHT",
                        DT_CENTER | DT_VCENTER | (failure.empty() ? DT_SINGLELINE : DT_WORDBREAK));
}

std::wstring CVelourCefView::GetStatusText() const {
    if (m_hCacheDC && m_pCacheBits != nullptr) return {};
    if (!Host().failure.empty()) return VelourUI::GetString(L"IDS_WEBVIEW_FAILED") + L" " + Host().failure;
    return VelourUI::GetString(L"IDS_WEBVIEW_LOADING");
}

void CVelourCefView::OnHostEnded() {
    // The page, its boxes and its history went with the browser.
    page_ui::CloseDialog(m_hPageDialog);
    page_ui::CloseSelect(m_hSelectPopup);
    page_ui::CloseDatePicker(m_hDatePicker);
    page_ui::CancelColorPicker(m_nColorRequest);
    m_hPageDialog = m_hSelectPopup = m_hDatePicker = HWND();
    m_nColorRequest = 0;
    m_nDialogSerial = m_nSelectSerial = m_nPickerSerial = 0;
    m_nListKey = 0;
    SetNavigationState(FALSE, FALSE, FALSE);
    m_bAwaitLoadStart = FALSE;
    ReleaseBrowerCache();
}

}  // namespace UI
