/*
 * Implements the main window's panels and the texts and repairs behind its prompts. The prompt bar
 * CMainPromptPanel keeps a mirror of itself in the node layout, filled and sized alongside it. The
 * bar grows upward to fit its message and scrolls whatever still does not fit, and its buttons
 * carry the prompt's code in a Code attribute that OnPromptAction switches on. PromptDetail,
 * PromptCommand and the repair functions turn a code into full sentences, and where a package
 * repair applies they run it on a worker while this thread keeps handling window messages. The
 * mode chooser and the progress panel likewise update mirror views in the node layout found
 * through NodeChild, and the drawing views at the end animate progress, turning step marks and a
 * score ring on timers.
 */
#include "app/window/ClientPanels.h"

#include "app/account/AccountDialogs.h"
#include "app/account/LoginDialog.h"
#include "app/browser/BrowserViews.h"
#include "app/dialogs/RouteReset.h"
#include "app/dialogs/SmallDialogs.h"
#include "app/flow/ClientCore.h"
#include "app/flow/LoginRecord.h"
#include "app/flow/MainWindow.h"
#include "app/nodes/NodeListView.h"
#include "services/api/ProfileRequests.h"
#include "services/discovery/ServerDiscovery.h"
#include "services/system/ChildProcess.h"
#include "services/engine/ConnectReasonText.h"
#include "services/engine/EngineCodes.h"
#include "services/engine/PacServer.h"
#include "services/engine/ProxyEngine.h"
#include "services/engine/UpstreamChain.h"
#include "services/settings/Globals.h"
#include "services/system/NetSettings.h"
#include "services/engine/PackageRepair.h"
#include "services/system/PackageService.h"
#include "services/system/UpgradePackage.h"
#include "services/system/TunNetwork.h"
#include "services/system/Utility.h"

#include "plat/image.h"
#include "plat/shell.h"
#include "plat/text.h"
#include "velourui/AutoRun.h"
#include "velourui/ImageManager.h"
#include "velourui/PaintHelper.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourListView.h"
#include "velourui/VelourRadioButton.h"
#include "velourui/VelourTextView.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cwchar>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace {

std::wstring Text(const wchar_t* id) { return UI::VelourUI::GetString(id); }

// A view of the window the panel is in.
UI::CVelourView* OwnerView(UI::CVelourView* self, int32_t id) {
    // Returns null when self is null, when it is not yet inside a dialog, or when that dialog has
    // no such child.
    UI::CVelourDialog* owner = self ? self->GetOwner() : nullptr;
    return owner ? owner->GetChildById(id) : nullptr;
}

// The window the panel is in (none before it is built into one).
HWND OwnerWindow(UI::CVelourView* self) {
    UI::CVelourDialog* owner = self ? self->GetOwner() : nullptr;
    return owner ? owner->GetHWND() : HWND();
}

// Finds a child of the node layout, where the mirrors of the prompt, the progress and the mode
// radios live. Returns null while that layout is not built.
UI::CVelourView* NodeChild(UI::CVelourView* self, int32_t id) {
    UI::CVelourView* layout = OwnerView(self, IDV_NODE_LAYOUT);
    return layout ? layout->GetChildById(id) : nullptr;
}

void Show(UI::CVelourView* view, bool shown) {
    if (view) view->SetVisible(shown ? TRUE : FALSE);
}

// Returns 0 without showing anything when there is no main window.
int Box(const std::wstring& text, const std::wstring& caption, UINT type) {
    MainWindow* main = GetMainWindow();
    return main ? main->MainMessageBox(text, caption, type) : 0;
}

// A notice that may end in a command to run: the command apart, selectable.
void CommandBox(const std::wstring& text, const std::wstring& command) {
    if (MainWindow* main = GetMainWindow()) main->MainCommandBox(text, Text(L"IDS_WARM_PROMPT"), command);
}

void Register() {
    auto* factory = UI::CVelourFactory::GetInstance();
    factory->Register("CMainPromptPanel", &CMainPromptPanel::Create);
    factory->Register("CNodePromptPanel", &CNodePromptPanel::Create);
    factory->Register("CAssistantPanel", &CAssistantPanel::Create);
    factory->Register("CStatusBarPanel", &CStatusBarPanel::Create);
    factory->Register("CUserInfoPanel", &CUserInfoPanel::Create);
    factory->Register("CSupportPanel", &CSupportPanel::Create);
    factory->Register("CChooseMode", &CChooseMode::Create);
    factory->Register("COnekeyConnect", &COnekeyConnect::Create);
    factory->Register("CMainProgress", &CMainProgress::Create);
    factory->Register("CNodeProgress", &CNodeProgress::Create);
    factory->Register("CVelourProgressEx", &CVelourProgressEx::Create);
    factory->Register("CProgRotateView", &CProgRotateView::Create);
    factory->Register("CScoreView", &CScoreView::Create);
}
const UI::CAutoRun s_register(&Register);

}  // namespace

// ---------------------------------------------------------------------------
// Prompt bar

VELOUR_BEGIN_MESSAGE_MAP(CMainPromptPanel, UI::CVelourRelativeLayout)
    messageMap.AddCommandHandle(100002, &CMainPromptPanel::OnPromptClose);
    messageMap.AddCommandHandle(100003, &CMainPromptPanel::OnPromptAction);
VELOUR_END_MESSAGE_MAP()

CMainPromptPanel::CMainPromptPanel(UI::CVelourView* parent) : UI::CVelourRelativeLayout(parent) {}
UI::CVelourView* CMainPromptPanel::Create(UI::CVelourView* parent) { return new CMainPromptPanel(parent); }
std::wstring CMainPromptPanel::GetClassNameW() const { return L"CMainPromptPanel"; }

void CMainPromptPanel::DrawForeground(HDC hdc) {
    // The window lays every background before any view's drawing, so a page
    // drawn beneath would otherwise show through the bar.
    DrawBackground(hdc);
    UI::CVelourRelativeLayout::DrawForeground(hdc);
}

// words_ is set only when the message's parent is a list view. In that case the message scrolls
// inside the list; otherwise it simply wraps.
void CMainPromptPanel::HandleBuildFinish() {
    image_ = GetChildById(100001);
    action_ = GetChildById(100003);
    second_ = GetChildById(100002);
    message_ = GetChildById(100004);
    words_ = message_ ? dynamic_cast<UI::CVelourListView*>(message_->GetParent()) : nullptr;
    command_ = GetChildById(100005);
    UI::CVelourRelativeLayout::HandleBuildFinish();
}

// Looked up again at each prompt rather than cached at build time. A different mirror drops the
// saved base height, so FitMirror reads the new mirror's height.
void CMainPromptPanel::AttachMirror() {
    nodeLayout_ = OwnerView(this, IDV_NODE_LAYOUT);
    UI::CVelourView* mirror = nodeLayout_ ? nodeLayout_->GetChildById(IDV_NODE_PROMPT) : nullptr;
    if (mirror != mirror_) mirrorBaseHeight_ = 0;
    mirror_ = mirror;
    mirrorCommand_ = mirror ? mirror->GetChildById(100005) : nullptr;
    mirrorImage_ = mirror ? mirror->GetChildById(100001) : nullptr;
    mirrorAction_ = mirror ? mirror->GetChildById(100003) : nullptr;
    mirrorSecond_ = mirror ? mirror->GetChildById(100002) : nullptr;
    mirrorMessage_ = mirror ? mirror->GetChildById(100004) : nullptr;
    mirrorWords_ = mirrorMessage_ ? dynamic_cast<UI::CVelourListView*>(mirrorMessage_->GetParent()) : nullptr;
}

// shown_ records that a prompt is up; FollowPage then decides whether the bar itself shows or only
// its mirror. Hiding drops the bar back to its base height.
void CMainPromptPanel::SetVisible(BOOL visible) {
    shown_ = visible != FALSE;
    UI::CVelourRelativeLayout::SetVisible(visible);
    Show(NodeChild(this, IDV_NODE_PROMPT), shown_);
    if (!visible) FitMessage(false);
    FollowPage();
}

// Fits the mirror first, then shows the bar itself only when a prompt is up and the nodes page is
// hidden.
void CMainPromptPanel::FollowPage() {
    UI::CVelourView* parent = GetParent();
    if (!parent) return;
    FitMirror(shown_);
    // The nodes page has the bar's mirror above its own bottom row, which
    // the bar would lie over.
    UI::CVelourView* nodes = OwnerView(this, IDV_NODE_LAYOUT);
    const bool onNodes = nodes && nodes->IsVisible();
    const bool bar = shown_ && !onNodes;
    // The layout changes only when the bar's real visibility must change; setting the parent's
    // rect to itself lays its children out again.
    if ((IsVisible() != FALSE) != bar) {
        UI::CVelourRelativeLayout::SetVisible(bar ? TRUE : FALSE);
        parent->SetRect(parent->GetRect());
        // Sized for its lines where it is laid out again.
        if (bar) FitMessage(true);
    }
    // A service page lies in a window of its own over the main window: it
    // would hide the bar's upper lines, so it ends above them.
    for (int32_t id : {4001, 5001, 6001}) {
        UI::CVelourView* page = OwnerView(this, id);
        if (!page) continue;
        // pageHeight_ is read once, from the first of these pages found, and is restored whenever
        // the bar does not reach into a page. Example: bar top 500, page top 100, saved height
        // 450; since 500 < 550, the page is cut to 500 - 4 - 100 = 396.
        if (pageHeight_ == 0) pageHeight_ = page->GetLayoutHeight();
        int32_t height = pageHeight_;
        const UI::CRect pageRect = page->GetRect();
        if (bar && pageRect.Height() > 0 && GetRect().top < pageRect.top + pageHeight_)
            height = std::max(0, GetRect().top - 4 - pageRect.top);
        if (height != page->GetLayoutHeight()) {
            page->SetLayoutHeight(height);
            parent->SetRect(parent->GetRect());
        }
    }
}

namespace {

// The height a prompt panel needs for the whole of its message, which wraps
// in its own width: the panel grows upward by what the lines below the
// first need, and is never lower than laid out.
int32_t FittedHeight(UI::CVelourView* panel, UI::CVelourView* message, int32_t base) {
    auto* text = dynamic_cast<UI::CVelourTextView*>(message);
    if (!text) return base;
    const UI::CRect r = text->GetRect();
    // Returns base when the message is not a text view, has no width yet, or is as tall as the
    // panel. Example: panel 60, message row 20, text measuring 50 in that width gives 60 - 20 + 50
    // = 90.
    if (r.Width() <= 0 || panel->GetRect().Height() <= r.Height()) return base;
    const RECT box{0, 0, r.Width(), 0};
    const UI::CSize size = UI::VelourUI::MesureSize(box, text->GetText(), text->GetFontStyle(), TRUE);
    return std::max(base, panel->GetRect().Height() - r.Height() + size.cy);
}

// The same for a panel whose message is the one row of a scrolled list of
// its own: the panel grows no higher than `most`, and words beyond what it
// then holds scroll a line at a time, whole lines shown.
int32_t FittedScrolledHeight(UI::CVelourView* panel, UI::CVelourView* list, UI::CVelourView* message, int32_t base,
                             int32_t most) {
    auto* text = dynamic_cast<UI::CVelourTextView*>(message);
    // Words that cannot scroll are shown whole.
    if (!list || !text) return FittedHeight(panel, message, base);
    const UI::CRect box = list->GetRect();
    // What of the panel is not its words: the margin above them, the
    // command's line and the buttons below.
    const int32_t frame = panel->GetRect().Height() - box.Height();
    if (box.Width() <= 0 || frame < 0) return base;
    const RECT width{0, 0, box.Width(), 0};
    const int32_t whole = UI::VelourUI::MesureSize(width, text->GetText(), text->GetFontStyle(), TRUE).cy;
    // The message row takes the full height of its words, so the list can scroll over all of them.
    text->SetLayoutHeight(std::max(whole, 1));
    // When everything fits under most, the panel grows to the frame plus the words.
    if (frame + whole <= most) return std::max(base, frame + whole);
    const int32_t line = std::max(1, UI::VelourUI::MesureSize(width, L"X", text->GetFontStyle(), TRUE).cy);
    if (auto* words = dynamic_cast<UI::CVelourScrollView*>(list)) words->SetScrollStep(line);
    // Otherwise the panel holds whole lines up to most. Frame 40, words 100, most 110 and a line
    // of 16 give (110 - 40) / 16 = 4 lines, so the height is 40 + 64 = 104. At least one line
    // shows even when most leaves less.
    return std::max(base, frame + std::max(line, (most - frame) / line * line));
}

// Once the panel is laid out at its height: a scroll bar that shows narrows
// the words' row, which then takes more lines.
void FitScrolledWords(UI::CVelourView* list, UI::CVelourView* message) {
    auto* words = dynamic_cast<UI::CVelourListView*>(list);
    auto* text = dynamic_cast<UI::CVelourTextView*>(message);
    if (!words || !text) return;
    words->ResetScrollInfo();
    const int32_t width = words->GetClientRect().Width();
    // A client area narrower than the list means a scroll bar took width. The words are measured
    // again at that width, and the scroll range is reset for the taller row.
    if (width > 0 && width < words->GetRect().Width()) {
        const RECT box{0, 0, width, 0};
        text->SetLayoutHeight(UI::VelourUI::MesureSize(box, text->GetText(), text->GetFontStyle(), TRUE).cy);
        words->ResetScrollInfo();
    }
}

}  // namespace

void CMainPromptPanel::FitMirror(bool shown) {
    UI::CVelourView* area = mirror_ ? mirror_->GetParent() : nullptr;
    if (!area) return;
    // The mirror's layout height is read the first time and kept as its base; hiding restores it.
    if (mirrorBaseHeight_ == 0) mirrorBaseHeight_ = mirror_->GetLayoutHeight();
    // The lists end where the mirror stands, above it while it shows: a row
    // drawn there, scrolled or pointed at, would cover its words.
    constexpr int32_t kGap = 4;
    // The node list keeps its first rows above the mirror; words beyond
    // what the rest holds scroll in their own list.
    int32_t most = INT32_MAX;
    // most stays unbounded until the area has a height. Otherwise the mirror is capped so that
    // kKeptNodeRows rows of kNodeRowHeight stay between the node list's top and the mirror, less
    // the gap.
    UI::CVelourView* nodes = area->GetChildById(200002);
    if (nodes && area->GetRect().Height() > 0)
        most = area->GetRect().Height() - nodes->GetLayoutAlignParentTop() - kKeptNodeRows * kNodeRowHeight -
               mirror_->GetLayoutAlignParentBottom() - kGap;
    const int32_t height = shown ? FittedScrolledHeight(mirror_, mirrorWords_, mirrorMessage_, mirrorBaseHeight_, most)
                                 : mirrorBaseHeight_;
    // The lists' bottom offset is the mirror's own bottom plus its height and the gap while it
    // shows, and the mirror's bottom alone when it is hidden.
    const int32_t bottom = mirror_->GetLayoutAlignParentBottom() + (shown ? height + kGap : 0);
    bool changed = height != mirror_->GetLayoutHeight();
    mirror_->SetLayoutHeight(height);
    // The group list and the node list.
    for (int32_t id : {200001, 200002}) {
        UI::CVelourView* list = area->GetChildById(id);
        if (!list || list->GetLayoutAlignParentBottom() == bottom) continue;
        list->SetLayoutAlignParentBottom(bottom);
        changed = true;
    }
    // The layout runs before FitScrolledWords because that function reads the laid-out rects.
    if (changed) area->SetRect(area->GetRect());
    if (shown && mirrorWords_) {
        FitScrolledWords(mirrorWords_, mirrorMessage_);
        changed = true;
    }
    if (changed) area->RedrawView(FALSE);
}

void CMainPromptPanel::FitMessage(bool shown) {
    // baseHeight_ is the layout height the first time this runs; hiding always returns the bar to
    // it.
    if (baseHeight_ == 0) baseHeight_ = GetLayoutHeight();
    UI::CVelourView* parent = GetParent();
    if (!message_ || !parent || baseHeight_ <= 0) return;
    // The bar grows no higher than the round connect button leaves it: the
    // button stays whole and takes its clicks; longer words scroll.
    UI::CVelourView* onekey = OwnerView(this, 2008);
    UI::CVelourView* round = onekey ? onekey->GetChildById(100004) : nullptr;
    constexpr int32_t kGap = 4;
    int32_t most = INT32_MAX;
    // most spans from the bar's bottom up to 4 pixels below the round button. It stays unbounded
    // while either view has no height yet.
    if (round && round->GetRect().Height() > 0 && GetRect().Height() > 0)
        most = GetRect().bottom - round->GetRect().bottom - kGap;
    const int32_t height = shown ? FittedScrolledHeight(this, words_, message_, baseHeight_, most) : baseHeight_;
    if (height != GetLayoutHeight()) {
        SetLayoutHeight(height);
        parent->SetRect(parent->GetRect());
    }
    if (shown && words_) {
        FitScrolledWords(words_, message_);
        RedrawView(FALSE);
    }
    // The connect button's one-line state would lie under a taller bar; the
    // bar's own first line says as much.
    UI::CVelourView* state = onekey ? onekey->GetChildById(100003) : nullptr;
    if (state) Show(state, !shown || GetRect().top >= state->GetRect().bottom);
}

// The order matters: the mirror is found, the other views of this area are hidden, the bar is
// shown and the texts set, both copies are laid out, and only then FitMessage and FollowPage
// measure, because they read the laid-out widths.
void CMainPromptPanel::ShowPrompt(const std::wstring& message, const std::wstring& action, const std::wstring& second,
                                  int32_t code, const std::wstring& image) {
    AttachMirror();
    promptCode_ = code;
    Show(OwnerView(this, 2009), false);
    Show(OwnerView(this, 2010), false);
    Show(OwnerView(this, 2011), false);
    Show(NodeChild(this, IDV_NODE_PROGRESS), false);
    SetVisible(TRUE);
    // A button with empty text hides. A button with text carries code in its Code attribute, which
    // OnPromptAction and OnPromptClose read back from the click's source.
    for (UI::CVelourView* button : {action_, mirrorAction_, second_, mirrorSecond_}) {
        if (!button) continue;
        const bool isAction = button == action_ || button == mirrorAction_;
        const std::wstring& text = isAction ? action : second;
        if (text.empty()) {
            button->SetVisible(FALSE);
        } else {
            if (UI::CVelourView* label = button->GetChildById(100001)) label->SetText(text);
            button->SetLongAttribute(L"Code", code);
            button->SetVisible(TRUE);
        }
        button->RedrawView(FALSE);
    }
    for (UI::CVelourView* view : {image_, mirrorImage_})
        if (view) view->SetImage(image);
    const std::wstring line = PromptDetail(code, message);
    // A command to run stands whole on a line of its own, in a field the
    // user can select it from; the mirror shows the same.
    std::wstring words = line;
    const std::wstring command = PromptCommand(code);
    // The command field shows only when the bar has one and WordsBeforeCommand returns true,
    // having set words for the message.
    const bool commandShown = command_ && WordsBeforeCommand(line, command, words);
    for (UI::CVelourView* view : {command_, mirrorCommand_}) {
        if (!view) continue;
        view->SetText(commandShown ? command : std::wstring());
        view->SetVisible(commandShown ? TRUE : FALSE);
        // Read from its start; a longer one scrolls sideways, never wraps.
        if (auto* field = dynamic_cast<UI::CVelourEditView*>(view)) field->SetCaretPos(0);
    }
    for (auto [view, list] : {std::pair{message_, words_}, std::pair{mirrorMessage_, mirrorWords_}}) {
        if (!view) continue;
        // The message, or its list when it has one, sits at kCommandBottom when a command line
        // shows below it, and at kMessageBottom otherwise. A scrolled list goes back to its top.
        view->SetText(words);
        // Words in a list of their own: the list is placed, and a new
        // prompt is read from its start.
        (list ? list : view)->SetLayoutAlignParentBottom(commandShown ? kCommandBottom : kMessageBottom);
        if (auto* scrolled = dynamic_cast<UI::CVelourListView*>(list)) scrolled->SetScrollPos(0, TRUE);
    }
    // Both copies are laid out before FitMessage measures them.
    if (UI::CVelourView* parent = GetParent()) parent->SetRect(parent->GetRect());
    if (mirror_) mirror_->SetRect(mirror_->GetRect());
    FitMessage(true);
    FollowPage();
    if (UI::CVelourDialog* owner = GetOwner()) owner->RedrawView(TRUE);
}

// Returns 0 when the bar has no action button.
int32_t CMainPromptPanel::ShownCode() const { return action_ ? action_->GetLongAttribute(L"Code") : 0; }

// Also called with a source of 0 from OnPromptAction's closing step, which skips the proxy help.
// promptCode_ is read before any modal box runs its own message loop.
void CMainPromptPanel::OnPromptClose(UINT, WPARAM, LPARAM source) {
    const HWND window = OwnerWindow(this);
    const int32_t closed = promptCode_;
    auto* from = reinterpret_cast<UI::CVelourView*>(source);
    if (from != nullptr && from->GetLongAttribute(L"Code") == REASON_SYSTEM_PROXY) {
        MainWindow* main = GetMainWindow();
        const int32_t port = main ? main->Core().ProxyEngine().GetHttpProxyPort() : 0;
        CProxySetHelp help(port);
        help.DoModal(g_hMainWnd);
        // A port other than 1080 gets a further box naming it, with %d in the text replaced by the
        // number.
        if (port != 1080) {
            std::wstring text = Text(L"IDS_PROXY_SETTING_INFO");
            if (size_t at = text.find(L"%d"); at != std::wstring::npos) text.replace(at, 2, std::to_wstring(port));
            Box(text, Text(L"IDS_WARM_PROMPT"), 0);
        }
        // The desktop's own proxy settings, started without a shell.
        RunCommandInThread({L"gnome-control-center", L"network"}, L"");
        // The program may have ended while the boxes were open.
        if (!::IsWindow(window)) return;
    }
    // Which views come back depends on global-proxy mode; only that branch hides the bar itself.
    if (g_bGlobalProxy) {
        SetVisible(FALSE);
        Show(OwnerView(this, 2011), false);
        Show(NodeChild(this, IDV_NODE_PROGRESS), false);
        Show(OwnerView(this, 2010), false);
        Show(OwnerView(this, 2009), true);
    } else {
        Show(OwnerView(this, 2006), false);
        Show(OwnerView(this, 2001), true);
    }
    // The user has seen what it said; a word still waiting shows next.
    if (MainWindow* main = GetMainWindow()) main->Core().PromptClosed(closed);
    if (UI::CVelourDialog* owner = GetOwner()) owner->RedrawView(TRUE);
}

namespace {

// "%s" of a text filled in order.
std::wstring Fill(std::wstring text, std::initializer_list<std::wstring> values) {
    // Each %s takes the next value, and the search resumes after the inserted text, so a value
    // containing %s is never filled in turn. Spare values are ignored and spare %s remain.
    // Example: "%s on %s" with {"a", "b"} gives "a on b".
    size_t from = 0;
    for (const std::wstring& value : values) {
        const size_t at = text.find(L"%s", from);
        if (at == std::wstring::npos) break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

// Names each program by its last path part. A name without a slash stays whole, since rfind gives
// npos and npos + 1 is 0. Example: {"/opt/a/run", "x"} gives "run, x".
std::wstring ProgramNames(const std::vector<std::wstring>& programs) {
    std::wstring names;
    for (const std::wstring& program : programs) {
        if (!names.empty()) names += L", ";
        names += program.substr(program.rfind(L'/') + 1);
    }
    return names;
}

std::wstring PackageNames(const ProgramRepair& repair) {
    std::wstring names;
    // Package names are widened from UTF-8 and separated by single spaces.
    for (const std::string& package : repair.packages) names += (names.empty() ? L"" : L" ") + plat::Utf8ToWide(package);
    return names;
}

// None, and any value not listed, fall back to the helper-failed text.
std::wstring TunProblemText(TunProblem problem) {
    switch (problem) {
    case TunProblem::ModuleMissing: return Text(L"IDS_TUN_MODULE_MISSING");
    case TunProblem::NotLoaded: return Text(L"IDS_TUN_NOT_LOADED");
    case TunProblem::NoDeviceNode: return Text(L"IDS_TUN_NO_DEVICE");
    case TunProblem::Permission: return Text(L"IDS_TUN_PERMISSION");
    case TunProblem::None: break;
    }
    return Text(L"IDS_TUN_HELPER_FAILED");
}

// Runs the work on a worker while this window thread goes on with its
// messages (the package service and pkexec wait for the user's answer).
template <class Work>
void RunBesideWindow(Work work) {
    std::atomic<bool> done = false;
    const DWORD thread = ::GetCurrentThreadId();
    // The worker captures by reference, and the join below keeps done and work alive until it
    // ends. The WM_NULL it posts to this thread wakes GetMessage once done is set, so the loop
    // sees the change.
    std::thread worker([&] {
        work();
        done = true;
        ::PostThreadMessage(thread, WM_NULL, 0, 0);
    });
    MSG msg;
    bool quit = false;
    int quitCode = 0;
    while (!done) {
        // A return of 0 or less takes the quit message off the queue. The loop still waits for the
        // worker, and the quit is posted again after the join.
        if (::GetMessage(&msg, nullptr, 0, 0) <= 0) {
            // Kept for the loop that owns the quit.
            quit = true;
            quitCode = static_cast<int>(msg.wParam);
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
    worker.join();
    if (quit) ::PostQuitMessage(quitCode);
}

// Set while a repair runs, so a click handled by the pumping loop does not start another; those
// calls return an empty text.
bool g_repairRunning = false;

}  // namespace

namespace {

// The client's package file is named by the installed version (a build tree:
// its own).
std::string ClientPackageVersion() {
    const std::string installed = InstalledPackageVersion(kClientPackage);
    return installed.empty() ? std::string(PELMORA_PACKAGE_VERSION) : installed;
}

// The command that installs the client's package again from its file. Where
// no folder holds that file the command alone would fail: first where it was
// looked for, and that it must be put there.
std::wstring FromClientPackageFile(const std::wstring& command) {
    // Returns the command unchanged when the package file is in one of the folders. Otherwise,
    // folders {"", "/a", "/b"} give target "/a" and looked "/a, /b", which are filled into the
    // text with the file name and the command.
    const std::string file = ClientPackageFileName(ClientPackageVersion());
    const std::vector<std::wstring> folders = ClientPackageFolders();
    if (!FindClientPackageFile(file, folders).empty()) return command;
    std::wstring looked, target;
    for (const std::wstring& folder : folders) {
        if (folder.empty()) continue;
        if (target.empty()) target = folder;  // where the command looks for it
        else looked += L", ";
        looked += folder;
    }
    return Fill(Text(L"IDS_CLIENT_PACKAGE_NOT_FOUND"), {plat::Utf8ToWide(file), looked, target, command});
}

}  // namespace

namespace {

// Which program of the connection did not come up, and why.
std::wstring ProgramFailureText(const ProgramFailure& failure) {
    const std::wstring& program = failure.program;
    // CannotRun gives EACCES its own text, and any other errno its strerror words.
    switch (failure.kind) {
    case ProgramFailure::CannotRun:
        if (failure.error == EACCES) return Fill(Text(L"IDS_PROGRAM_NOT_EXECUTABLE"), {program});
        return Fill(Text(L"IDS_PROGRAM_CANNOT_RUN"), {program, plat::Utf8ToWide(std::strerror(failure.error))});
    case ProgramFailure::Exited:
        // A signal is named SIG plus its abbreviation, or by its number when sigabbrev_np knows no
        // name.
        if (failure.signal > 0) {
            const char* name = ::sigabbrev_np(failure.signal);
            return Fill(Text(L"IDS_PROGRAM_KILLED_BY"),
                        {program, std::to_wstring(failure.signal),
                         name ? L"SIG" + plat::Utf8ToWide(name) : std::to_wstring(failure.signal)});
        }
        // whileRunning is set when the program ended after it had started running; a negative
        // status with it gets the output-closed text.
        if (failure.whileRunning && failure.status < 0) return Fill(Text(L"IDS_PROGRAM_OUTPUT_CLOSED"), {program});
        if (failure.whileRunning) {
            // Not "at once": it ran a while before it ended.
            if (failure.lastLine.empty())
                return Fill(Text(L"IDS_PROGRAM_ENDED_SILENT"), {program, std::to_wstring(failure.status)});
            return Fill(Text(L"IDS_PROGRAM_ENDED"), {program, std::to_wstring(failure.status), failure.lastLine});
        }
        if (failure.lastLine.empty())
            return Fill(Text(L"IDS_PROGRAM_EXITED_SILENT"), {program, std::to_wstring(failure.status)});
        return Fill(Text(L"IDS_PROGRAM_EXITED"), {program, std::to_wstring(failure.status), failure.lastLine});
    case ProgramFailure::PortTaken:
        return Fill(Text(L"IDS_PROGRAM_PORT_TAKEN"), {program, std::to_wstring(failure.port)});
    case ProgramFailure::NoPort:
        // The wait is shown in whole seconds, rounded up: 1500 ms gives 2, and 2000 ms gives 2.
        return Fill(Text(L"IDS_PROGRAM_NO_PORT"),
                    {program, std::to_wstring(failure.port), std::to_wstring((failure.waitedMs + 999) / 1000)});
    case ProgramFailure::None: break;
    }
    return {};
}

// What the client's own files need, by what became of them: an installed
// data file that is there but emptied is not called missing.
std::wstring ClientFilesText(const std::vector<std::wstring>& own, const std::wstring& command) {
    // emptied holds only when the list is not empty and every file stats with size 0. A file that
    // cannot be stat'ed, or that has content, makes the whole list read as missing.
    bool emptied = !own.empty();
    for (const std::wstring& file : own) {
        struct stat entry{};
        if (::stat(plat::WideToUtf8(g_strModuleDir + file).c_str(), &entry) != 0 || entry.st_size != 0) emptied = false;
    }
    return Fill(Text(emptied ? L"IDS_CLIENT_FILE_EMPTY" : L"IDS_CLIENT_FILE_MISSING"),
                {ProgramNames(own), FromClientPackageFile(command)});
}

}  // namespace

// Checks in order: program failures, the PAC template path, a package repair, then the TUN device.
// Any other code returns given unchanged.
std::wstring PromptDetail(int32_t code, const std::wstring& given) {
    // Which program ended or did not come up, and how, whenever it did.
    if (code == REASON_PROGRAM_FAILED || code == REASON_OBFS_FAILED || code == REASON_PROCESS_KILLED)
        return JoinSentences(given, ProgramFailureText(LastProgramFailure()));
    // The missing installed file by its whole path; the repair's words follow.
    const std::wstring message =
        code == REASON_PAC_MISSING || code == REASON_PAC_EMPTY ? Fill(given, {GetPacTemplatePath()}) : given;
    // The client's own missing files outrank missing programs. When no program is found missing,
    // all of the repair's programs are named.
    if (const ProgramRepair* repair = ProgramRepairFor(code)) {
        // The program, its package and the command, each in full.
        const std::vector<std::wstring> missing = MissingPrograms(*repair, g_strModuleDir);
        const std::vector<std::wstring> own = ClientFilesMissing(*repair, g_strModuleDir);
        const std::wstring command = AptCommand(*repair, g_strModuleDir, ClientPackageVersion());
        if (!own.empty()) return JoinSentences(message, ClientFilesText(own, command));
        const std::wstring line = JoinSentences(
            message, Fill(Text(L"IDS_MISSING_PROGRAM"),
                          {ProgramNames(missing.empty() ? repair->programs : missing), PackageNames(*repair)}));
        return JoinSentences(line, Fill(Text(L"IDS_INSTALL_BY_HAND"), {command}));
    }
    if (code == REASON_TAP_DRIVER) return JoinSentences(message, TunProblemText(DiagnoseTun()));
    return message;
}

// Returns empty for codes with no package repair, which keeps the command field hidden.
std::wstring PromptCommand(int32_t code) {
    const ProgramRepair* repair = ProgramRepairFor(code);
    return repair ? AptCommand(*repair, g_strModuleDir, ClientPackageVersion()) : std::wstring();
}

// Returns empty when the code has no repair or a repair is already running. The repair runs on a
// worker while this thread keeps handling messages until it ends.
std::wstring RepairMissingPrograms(int32_t code) {
    const ProgramRepair* repair = ProgramRepairFor(code);
    if (repair == nullptr || g_repairRunning) return {};
    g_repairRunning = true;
    RepairOutcome outcome = RepairOutcome::NotRepaired;
    std::string detail;
    RunBesideWindow([&] {
        PackageService service(PackageServiceBus());
        outcome = RunProgramRepair(*repair, service, g_strModuleDir, detail);
    });
    g_repairRunning = false;
    // The by-hand command follows each failed outcome, and NotRepaired adds the service's detail
    // in parentheses.
    const std::wstring command = AptCommand(*repair, g_strModuleDir, ClientPackageVersion());
    const std::wstring byHand = Fill(Text(L"IDS_INSTALL_BY_HAND"), {command});
    switch (outcome) {
    case RepairOutcome::Repaired: return Fill(Text(L"IDS_PROGRAM_REPAIRED"), {PackageNames(*repair)});
    case RepairOutcome::NoService: return JoinSentences(Text(L"IDS_NO_PACKAGE_SERVICE"), byHand);
    case RepairOutcome::ClientPackage:
        return ClientFilesText(ClientFilesMissing(*repair, g_strModuleDir), command);
    case RepairOutcome::StillMissing:
        return Fill(Text(L"IDS_PROGRAM_STILL_MISSING"),
                    {ProgramNames(MissingPrograms(*repair, g_strModuleDir)), PackageNames(*repair), command});
    case RepairOutcome::NotRepaired: break;
    }
    std::wstring text = Fill(Text(L"IDS_PROGRAM_NOT_REPAIRED"), {PackageNames(*repair)});
    if (!detail.empty()) text += L" (" + plat::Utf8ToWide(detail) + L")";
    return JoinSentences(text, byHand);
}

namespace {

// The installed file that dpkg knows at the path (a build tree has none).
bool PackageOwns(const std::wstring& path) {
    // dpkg-query -S prints the owning package before a colon; the path counts only when that owner
    // is the client's package.
    const std::wstring owner = RunCommandCaptureOutput({L"dpkg-query", L"-S", path}, L"", 10000, 65536);
    return owner.rfind(plat::Utf8ToWide(kClientPackage) + L":", 0) == 0;
}

}  // namespace

namespace {

// The installed file of a missing layout, and the repair that brings it back.
ProgramRepair LayoutRepair(const std::wstring& layout) {
    // The client's layouts are in its own folder, the library's in its; the
    // one the package installed is the one that is gone.
    const std::wstring folder = UI::CResourceManager::GetResourceFolder();
    const std::wstring own = folder + UI::VelourUI::GetModuleName() + L"/layout/" + layout;
    const std::wstring library = folder + L"VelourUI/" + layout;
    // The library's path is chosen only when the package owns it and not the client's own path;
    // every other case names the client's own path.
    const std::wstring path = !PackageOwns(own) && PackageOwns(library) ? library : own;
    return ProgramRepair{0, {path}, {kClientPackage}, true};
}

}  // namespace

std::wstring MissingLayoutText(const std::wstring& layout) {
    const ProgramRepair repair = LayoutRepair(layout);
    return Fill(Text(L"IDS_RESOURCE_MISSING"),
                {repair.programs.front(), FromClientPackageFile(AptCommand(repair, L"", ClientPackageVersion()))});
}

void TellMissingLayout(const std::wstring& layout) {
    // The box is a window with a layout too: when that is what is missing,
    // the error output is all that is left.
    static bool telling = false;
    // telling stops re-entry while the box is up and is cleared afterwards, so a later missing
    // layout is reported again.
    if (telling) return;
    telling = true;
    const std::wstring text = MissingLayoutText(layout);
    // Written to stderr first, so the text is out even if the box cannot be built.
    std::fprintf(stderr, "Pelmora: %s\n", plat::WideToUtf8(text).c_str());
    CommandBox(text, AptCommand(LayoutRepair(layout), L"", ClientPackageVersion()));
    telling = false;
}

// Success needs the device to be added and then found present. Any failure reports what the TUN
// diagnosis finds.
std::wstring RepairTunDevice() {
    if (g_repairRunning) return {};
    g_repairRunning = true;
    bool made = false;
    RunBesideWindow([&] { made = AddTunDevice(kTunDeviceName) && TunDevicePresent(kTunDeviceName); });
    g_repairRunning = false;
    return made ? Text(L"IDS_TUN_READY") : TunProblemText(DiagnoseTun());
}

// value is the prompt code carried by the pressed button, or 0 without a source.
void CMainPromptPanel::OnPromptAction(UINT code, WPARAM id, LPARAM source) {
    auto* from = reinterpret_cast<UI::CVelourView*>(source);
    const int32_t value = from ? from->GetLongAttribute(L"Code") : 0;
    // The repairs and dialogs below wait for the user in loops of their own,
    // in which the program may end (a request to end, the tray's exit): its
    // window, and this panel with it, are then gone.
    const HWND window = OwnerWindow(this);
    // Closes through OnPromptClose with no source, and only while the window lives; with no
    // source, the proxy help there is not shown again.
    auto closePrompt = [&] {
        if (::IsWindow(window)) OnPromptClose(code, id, 0);
    };
    // The account's own problems are dealt with in the account dialogs and
    // the live chat.
    switch (value) {
    // First come the codes that need no main window: account dialogs, the live chat, and the TUN
    // and package repairs, each closing the prompt afterwards.
    case RESULT_ACCOUNT_ABNORMAL:
    case RESULT_DISABLED:
        if (auto* support = dynamic_cast<CSupportPanel*>(OwnerView(this, 2014))) support->OnLiveChat(code, id, 0);
        return closePrompt();
    case RESULT_OCCUPIED: {
        CSetPwdDialog setPassword;
        setPassword.DoModal(g_hMainWnd);
        return closePrompt();
    }
    case RESULT_UNVERIFIED_PHONE: {
        CBindPhoneDlg bindPhone(GetLoginInfoCopy().Account);
        bindPhone.DoModal(g_hMainWnd);
        return closePrompt();
    }
    case RESULT_NOT_ACTIVATED:
        // The offer to send the activation mail again (the prompt itself
        // would only come back).
        ::PromptActivation(GetLoginInfoCopy().Account, GetOwner());
        return closePrompt();
    case REASON_TAP_DRIVER:
        if (const std::wstring text = RepairTunDevice(); !text.empty()) Box(text, Text(L"IDS_WARM_PROMPT"), 0);
        return closePrompt();
    default:
        // Any code with a package repair shows the repair's outcome in a box, together with the
        // command to copy.
        if (ProgramRepairFor(value) != nullptr) {
            if (const std::wstring text = RepairMissingPrograms(value); !text.empty())
                CommandBox(text, PromptCommand(value));
            return closePrompt();
        }
        break;
    }
    // The remaining codes act through the client core.
    MainWindow* main = GetMainWindow();
    if (!main) return;
    ClientCore& core = main->Core();
    switch (value) {
    case RESULT_AUTH_FAILED:
        core.Logout();
        if (auto* user = dynamic_cast<CUserInfoPanel*>(OwnerView(this, 2013))) user->OnUserCommand(code, id, 0);
        break;

    case RESULT_ARREARAGE:
    case RESULT_BRIDGE_EXPIRED:
    case RESULT_HOST_EXPIRED:
        main->SelectTab(1003);
        break;
    case REASON_SYSTEM_PROXY:
    case REASON_PROXY_NOT_RESTORED:
        // The core acts only while the prompt still fits the connection: a
        // stop that began meanwhile is not undone by a late click.
        if (core.ResetSystemProxy(value)) break;
        // On failure the prompt stays up. After the box, the notice is sent again, synchronously,
        // when the window lives and the core still wants it, and no close follows.
        Box(Text(L"IDS_RESET_PROXY_FAILED"), Text(L"IDS_APP_LOCAL"), 0);
        // The box's loop may have seen the connection end, or the program.
        if (::IsWindow(window) && core.SystemProxyPromptDue(value))
            ::SendMessage(g_hMainWnd, WM_CLIENT_ENGINE_STATE, ENGINE_NOTICE, value);
        return;
    case REASON_NO_NODE:
        // Switches to the node tab only when ReloadServerList returns true.
        if (core.ReloadServerList()) main->SelectTab(1002);
        break;
    case REASON_PORT_UNAVAILABLE:
        if (!core.RestartPacServer()) Box(Text(L"IDS_RESET_CONFIG_FAILED"), L"", 0);
        break;
    case REASON_OBFS_FAILED: {
        CSettingDialog settings;
        settings.DoModal(g_hMainWnd);
        break;
    }
    default:
        break;
    }
    // Every path that reaches here closes the prompt after its action.
    closePrompt();
}

VELOUR_BEGIN_MESSAGE_MAP(CNodePromptPanel, UI::CVelourRelativeLayout)
    messageMap.AddCommandHandle(100002, &CNodePromptPanel::OnClose);
    messageMap.AddCommandHandle(100003, &CNodePromptPanel::OnAction);
VELOUR_END_MESSAGE_MAP()

CNodePromptPanel::CNodePromptPanel(UI::CVelourView* parent) : UI::CVelourRelativeLayout(parent) {}
UI::CVelourView* CNodePromptPanel::Create(UI::CVelourView* parent) { return new CNodePromptPanel(parent); }
std::wstring CNodePromptPanel::GetClassNameW() const { return L"CNodePromptPanel"; }

void CNodePromptPanel::OnClose(UINT code, WPARAM id, LPARAM source) {
    // Both node prompt buttons act through the main bar (2012), so the shown code and its handling
    // are the same on either page.
    if (auto* bar = dynamic_cast<CMainPromptPanel*>(OwnerView(this, 2012))) bar->OnPromptClose(code, id, source);
}

void CNodePromptPanel::OnAction(UINT code, WPARAM id, LPARAM source) {
    if (auto* bar = dynamic_cast<CMainPromptPanel*>(OwnerView(this, 2012))) bar->OnPromptAction(code, id, source);
}

// ---------------------------------------------------------------------------
// Assistant

VELOUR_BEGIN_MESSAGE_MAP(CAssistantPanel, UI::CVelourRelativeLayout)
    messageMap.AddCommandRangeHandle(100004, 100009, &CAssistantPanel::OnToolCommand);
VELOUR_END_MESSAGE_MAP()

CAssistantPanel::CAssistantPanel(UI::CVelourView* parent) : UI::CVelourRelativeLayout(parent) {}
UI::CVelourView* CAssistantPanel::Create(UI::CVelourView* parent) { return new CAssistantPanel(parent); }
std::wstring CAssistantPanel::GetClassNameW() const { return L"CAssistantPanel"; }

void CAssistantPanel::OnToolCommand(UINT, WPARAM, LPARAM source) {
    // The route reset; the network tools of the other buttons are Windows
    // programs with nothing to run here.
    auto* from = reinterpret_cast<UI::CVelourView*>(source);
    // Only button 100009 acts; the other ids in the range return at once.
    if (from == nullptr || from->GetId() != 100009) return;
    CRouteReset reset;
    reset.DoModal(g_hMainWnd);
}

// ---------------------------------------------------------------------------
// Status, user and support panels

CStatusBarPanel::CStatusBarPanel(UI::CVelourView* parent) : UI::CVelourRelativeLayout(parent) {}
UI::CVelourView* CStatusBarPanel::Create(UI::CVelourView* parent) { return new CStatusBarPanel(parent); }
std::wstring CStatusBarPanel::GetClassNameW() const { return L"CStatusBarPanel"; }

void CStatusBarPanel::HandleBuildFinish() {
    text_ = GetChildById(120603);
    UI::CVelourRelativeLayout::HandleBuildFinish();
}

// Does nothing before the build has finished.
void CStatusBarPanel::SetStatusText(const std::wstring& text) {
    if (!text_) return;
    text_->SetText(text);
    text_->RedrawView(TRUE);
}

// Shows under a day in hours and otherwise in days, with two decimals: 5400 gives 1.50 hours,
// 172800 gives 2.00 days, and 0 gives 0.00 hours.
std::wstring RemainingTimeText(int32_t seconds) {
    const double days = seconds / 86400.0;
    wchar_t number[32];
    if (days < 1.0) {
        std::swprintf(number, 32, L"%.2f", seconds / 3600.0);
        return std::wstring(number) + Text(L"IDS_HOUR");
    }
    std::swprintf(number, 32, L"%.2f", days);
    return std::wstring(number) + Text(L"IDS_DAY");
}

// Types 1 and 2 have their own texts; any other type shows as free.
const wchar_t* PackageTextId(int32_t billingType) {
    switch (billingType) {
    case 1: return L"IDS_TRAFFIC_MEAL";
    case 2: return L"IDS_MONTHLY_MEAL";
    default: return L"IDS_FREE_MEAL";
    }
}

VELOUR_BEGIN_MESSAGE_MAP(CUserInfoPanel, UI::CVelourRelativeLayout)
    messageMap.AddCommandHandle(120102, &CUserInfoPanel::OnUserCommand);
    messageMap.AddCommandHandle(120201, &CUserInfoPanel::OnUserCommand);
VELOUR_END_MESSAGE_MAP()

CUserInfoPanel::CUserInfoPanel(UI::CVelourView* parent) : UI::CVelourRelativeLayout(parent) {}
UI::CVelourView* CUserInfoPanel::Create(UI::CVelourView* parent) { return new CUserInfoPanel(parent); }
std::wstring CUserInfoPanel::GetClassNameW() const { return L"CUserInfoPanel"; }

void CUserInfoPanel::HandleBuildFinish() {
    account_ = GetChildById(120201);
    title_ = GetChildById(120211);
    signedInGroup_ = GetChildById(120101);
    lastLogin_ = GetChildById(120103);
    package_ = GetChildById(120104);
    traffic_ = GetChildById(120105);
    time_ = GetChildById(120106);
    signedOutGroup_ = GetChildById(120300);
    UI::CVelourRelativeLayout::HandleBuildFinish();
}

// The account button is enabled when signed out, or when signed in with ManagedWeb, matching what
// OnUserCommand will do.
void CUserInfoPanel::SetLoginState(bool signedIn) {
    if (title_) title_->SetText(Text(signedIn ? L"IDS_LOGINED_TITLE" : L"IDS_UNLOGIN_TITLE"));
    if (signedIn && lastLogin_) lastLogin_->SetText(GetLoginInfoCopy().LastLoginTime);
    if (account_) account_->SetEnable(UserCommandAvailable() ? TRUE : FALSE);
    Show(signedInGroup_, signedIn);
    Show(signedOutGroup_, !signedIn);
    RedrawView(TRUE);
}

void CUserInfoPanel::ShowBilling(const BillingInfo& billing) {
    if (traffic_) traffic_->SetText(FormatByteSize(billing.traffic));
    if (time_) time_->SetText(RemainingTimeText(billing.duration));
    if (package_) package_->SetText(Text(PackageTextId(billing.billingType)));
    RedrawView(TRUE);
}

bool CUserInfoPanel::UserCommandAvailable() {
    if (!IsSignedIn()) return true;
    return GetLoginInfoCopy().ManagedWeb;
}

// Signed out, the click asks for sign-in. Signed in, it opens the web page only with ManagedWeb
// and otherwise does nothing.
void CUserInfoPanel::OnUserCommand(UINT, WPARAM, LPARAM) {
    if (!IsSignedIn()) {
        EnsureSignedIn();
        return;
    }
    if (!GetLoginInfoCopy().ManagedWeb) return;
    OpenSignedInPageWindow(L"AutoLogin", g_hMainWnd);
}

VELOUR_BEGIN_MESSAGE_MAP(CSupportPanel, UI::CVelourRelativeLayout)
    messageMap.AddCommandHandle(120401, &CSupportPanel::OnLiveChat);
    messageMap.AddCommandHandle(120402, &CSupportPanel::OnMessages);
VELOUR_END_MESSAGE_MAP()

CSupportPanel::CSupportPanel(UI::CVelourView* parent) : UI::CVelourRelativeLayout(parent) {}
UI::CVelourView* CSupportPanel::Create(UI::CVelourView* parent) { return new CSupportPanel(parent); }
std::wstring CSupportPanel::GetClassNameW() const { return L"CSupportPanel"; }

void CSupportPanel::HandleBuildFinish() {
    chatButton_ = GetChildById(120401);
    messagesButton_ = GetChildById(120402);
    UI::CVelourRelativeLayout::HandleBuildFinish();
}

void CSupportPanel::OnLiveChat(UINT, WPARAM, LPARAM) {
    // One chat at a time; it has no owner, so the main window stays usable.
    if (chatOpen_ && chat_) {
        chat_->SetForegroundWindow();
        return;
    }
    // The dialog's loop runs inside DoModal. A second click during it finds chatOpen_ and raises
    // the chat instead of opening another.
    auto chat = std::make_unique<CLiveChatDialog>();
    chat_ = chat.get();
    chatOpen_ = true;
    chat->DoModal(HWND());
    // The program may have ended during the chat (a signal, Exit from the
    // tray): the main window and this panel went while its loop ran.
    if (!UI::CVelourView::IsLiveView(this)) return;
    chat_ = nullptr;
    chatOpen_ = false;
}

void CSupportPanel::OnMessages(UINT, WPARAM, LPARAM) {
    UI::CVelourDialog* owner = GetOwner();
    if (!owner) return;
    int check = 0;
    std::wstring edit, tips;
    // The box's output arguments are not read afterwards.
    owner->MsgBox(Text(L"IDS_NOT_UNREAD_MESSAGE"), L"", 0, L"", L"", L"", check, edit, tips, 0, 0);
}

// ---------------------------------------------------------------------------
// Mode chooser

VELOUR_BEGIN_MESSAGE_MAP(CChooseMode, UI::CVelourRelativeLayout)
    messageMap.AddHandle(UI::WM_VELOUR_RADIO_CHECKED_CHANGE, &CChooseMode::OnRadioChanged);
VELOUR_END_MESSAGE_MAP()

CChooseMode::CChooseMode(UI::CVelourView* parent) : UI::CVelourRelativeLayout(parent) {}
UI::CVelourView* CChooseMode::Create(UI::CVelourView* parent) { return new CChooseMode(parent); }
std::wstring CChooseMode::GetClassNameW() const { return L"CChooseMode"; }

void CChooseMode::HandleBuildFinish() {
    const int32_t ids[] = {100013, 100014, 100015, 100016};
    // A missing or non-radio child leaves its slot null, and SetEnable skips null slots.
    for (int i = 0; i < 4; ++i) radios_[i] = dynamic_cast<UI::CVelourRadioButton*>(GetChildById(ids[i]));
    UI::CVelourRelativeLayout::HandleBuildFinish();
}

UI::CVelourView* CChooseMode::NodeLayoutChild(int32_t id) { return NodeChild(this, id); }

// Each radio sets the core's mode and names its mirror pair in the node layout: 100013/100014 call
// SetPacMode true/false with 200123/200124 under group 200013, and 100015/100016 call SetTunEngine
// false/true with 200125/200126 under 200023.
LRESULT CChooseMode::OnRadioChanged(WPARAM, LPARAM lParam) {
    auto* radio = reinterpret_cast<UI::CVelourView*>(lParam);
    MainWindow* main = GetMainWindow();
    if (radio == nullptr || !main) return 0;
    ClientCore& core = main->Core();
    const int32_t id = radio->GetId();
    int32_t mirrorOn, mirrorOff, group;
    switch (id) {
    case 100013: core.SetPacMode(true); mirrorOn = 200123; mirrorOff = 200124; group = 200013; break;
    case 100014: core.SetPacMode(false); mirrorOn = 200124; mirrorOff = 200123; group = 200013; break;
    case 100015: core.SetTunEngine(false); mirrorOn = 200125; mirrorOff = 200126; group = 200023; break;
    case 100016: core.SetTunEngine(true); mirrorOn = 200126; mirrorOff = 200125; group = 200023; break;
    default: return 0;
    }
    auto* on = dynamic_cast<UI::CVelourRadioButton*>(NodeChild(this, mirrorOn));
    auto* off = dynamic_cast<UI::CVelourRadioButton*>(NodeChild(this, mirrorOff));
    // The mirror pair follows only when the group and both radios exist; they take the source
    // radio's checked state and its opposite.
    if (NodeChild(this, group) && on && off) {
        const BOOL checked = static_cast<UI::CVelourRadioButton*>(radio)->IsChecked();
        on->SetChecked(checked);
        off->SetChecked(!checked);
        on->RedrawView(FALSE);
        off->RedrawView(FALSE);
    }
    return 0;
}

void CChooseMode::SetVisible(BOOL visible) {
    // The node layout's mode area shows and hides together with this chooser.
    Show(NodeChild(this, IDV_NODE_MODE_AREA), visible != FALSE);
    UI::CVelourRelativeLayout::SetVisible(visible);
}

void CChooseMode::SetEnable(BOOL enable) {
    // Both copies of the radios are enabled or disabled together.
    for (int32_t id : {200123, 200124, 200125, 200126})
        if (UI::CVelourView* radio = NodeChild(this, id)) radio->SetEnable(enable);
    for (UI::CVelourRadioButton* radio : radios_)
        if (radio) radio->SetEnable(enable);
    UI::CVelourRelativeLayout::SetEnable(enable);
    if (IsVisible()) RedrawView(TRUE);
}

// ---------------------------------------------------------------------------
// One-key connect

COnekeyConnect::COnekeyConnect(UI::CVelourView* parent) : UI::CVelourButton(parent) {}
// Timer 2 is the connected-time tick.
COnekeyConnect::~COnekeyConnect() { KillTimer(2); }
UI::CVelourView* COnekeyConnect::Create(UI::CVelourView* parent) { return new COnekeyConnect(parent); }
std::wstring COnekeyConnect::GetClassNameW() const { return L"COnekeyConnect"; }

void COnekeyConnect::HandleBuildFinish() {
    title_ = GetChildById(100001);
    time_ = GetChildById(100002);
    description_ = GetChildById(100003);
    image_ = GetChildById(100004);
    UI::CVelourButton::HandleBuildFinish();
}

// Draws the visible children in order, skipping hidden and floating ones. Over the round image,
// when the button is Hot or Pressed, it lays a fill rounded by half the image's width: one veil
// for Hot, another for Pressed.
void COnekeyConnect::DrawForeground(HDC hdc) {
    const UI::ViewState state = GetState();
    for (UI::CVelourView* child : GetVisibleChild()) {
        if (child->GetState() == UI::ViewState::Hidden || child->IsFloatView()) continue;
        child->DrawForeground(hdc);
        if (child != image_ || (state != UI::ViewState::Hot && state != UI::ViewState::Pressed)) continue;
        const UI::CRect disc = child->GetRect();
        const plat::Color veil = state == UI::ViewState::Hot ? plat::Color(48, 255, 255, 255) : plat::Color(40, 0, 0, 0);
        UI::CPaintHelper::FillRect(hdc, disc, veil, disc.Width() / 2);
    }
}

// Each call resets the count and stops the tick; only state 3 shows the time and ticks each
// second. State 0 and 1 keep route_bt.png, 2 uses route_bt2.png, and 3 uses route_bt1.png.
void COnekeyConnect::SetDisplayState(int state) {
    if (state < 0 || state > 3) return;
    elapsed_ = 0;
    KillTimer(2);
    state_ = state;
    Show(time_, false);
    std::wstring image = L"route_bt.png";
    static const wchar_t* const kTitles[] = {L"IDS_ONE_KEY_MAKE_CONNECT", L"IDS_ONE_KEY_CONNECTING",
                                             L"IDS_ONE_KEY_DISCONNECTING", L"IDS_ONE_KEY_CONNECTED"};
    static const wchar_t* const kDescriptions[] = {L"IDS_ONE_KEY_MAKE_CONNECT_DESC", L"IDS_ONE_KEY_CONNECTING_DESC",
                                                   L"IDS_ONE_KEY_DISCONNECTING_DESC", L"IDS_ONE_KEY_CONNECTED_DESC"};
    if (title_) title_->SetText(Text(kTitles[state]));
    if (description_) description_->SetText(Text(kDescriptions[state]));
    if (state == 0 && time_) time_->SetText(FormatDuration(0));
    if (state == 2) image = L"route_bt2.png";
    if (state == 3) {
        Show(time_, true);
        image = L"route_bt1.png";
        SetTimer(2, 1000);
    }
    // Without the image child, the button's own image is set instead.
    if (image_) image_->SetImage(image);
    else SetImage(image);
    RedrawView(TRUE);
}

// Other timers go to the button. Timer 2 shows elapsed_ and then adds one, once per second.
void COnekeyConnect::HandleTimer(uint32_t id) {
    if (id != 2) {
        UI::CVelourButton::HandleTimer(id);
        return;
    }
    if (time_) time_->SetText(FormatDuration(elapsed_));
    ++elapsed_;
    RedrawView(TRUE);
}

// ---------------------------------------------------------------------------
// Progress

VELOUR_BEGIN_MESSAGE_MAP(CMainProgress, UI::CVelourRelativeLayout)
    messageMap.AddCommandHandle(100014, &CMainProgress::OnStopConnect);
VELOUR_END_MESSAGE_MAP()

CMainProgress::CMainProgress(UI::CVelourView* parent) : UI::CVelourRelativeLayout(parent) {}
UI::CVelourView* CMainProgress::Create(UI::CVelourView* parent) { return new CMainProgress(parent); }
std::wstring CMainProgress::GetClassNameW() const { return L"CMainProgress"; }

void CMainProgress::HandleBuildFinish() {
    stop_ = GetChildById(100014);
    bar_ = dynamic_cast<UI::CVelourProgress*>(GetChildById(100002));
    UI::CVelourRelativeLayout::HandleBuildFinish();
}

// Finds the mirror in the node layout and its bar 200044; both are null when the layout is not
// built.
void CMainProgress::AttachMirror() {
    mirror_ = NodeChild(this, IDV_NODE_PROGRESS);
    mirrorBar_ = mirror_ ? dynamic_cast<UI::CVelourProgress*>(mirror_->GetChildById(200044)) : nullptr;
}

void CMainProgress::SetVisible(BOOL visible) {
    UI::CVelourRelativeLayout::SetVisible(visible);
    // The bar creeps on only while it can be seen, up to its step's cap.
    if (!visible) KillTimer(1);
    else if (state_ >= 1 && state_ <= 4) SetTimer(1, 200);
    AttachMirror();
    Show(mirror_, visible != FALSE);
    // The running step turns only while it can be seen.
    for (UI::CVelourView* current : {step_, mirrorStep_})
        if (auto* view = dynamic_cast<CProgRotateView*>(current)) {
            if (visible) view->Turn();
            else view->StopTurning();
        }
}

uint64_t CMainProgress::BarPos() const { return bar_ ? bar_->GetPos() : 0; }

// Both bars get pos clamped to their range, and raiseOnly never lowers a bar: a bar at 55 raised
// to 40 stays at 55.
void CMainProgress::SetBars(uint64_t pos, bool raiseOnly) {
    for (UI::CVelourProgress* bar : {bar_, mirrorBar_}) {
        if (!bar) continue;
        const uint64_t value = std::min<uint64_t>(pos, bar->GetRange());
        if (!raiseOnly || bar->GetPos() < value) bar->SetPos(value);
        bar->RedrawView(TRUE);
    }
}

// Only states 1 to 5 act. State 1 starts an attempt: bars to 0, the creep timer on, every step
// mark reset. Later states raise the bars to their floor (2 to 20, 3 to 40, 4 to 60, 5 to 100) and
// mark the previous step done with angle -1. The new step then turns from angle 0.
void CMainProgress::ShowEngineState(int32_t state) {
    if (state < 1 || state > 5) return;
    AttachMirror();
    state_ = state;
    static const int32_t kSteps[] = {100004, 100005, 100006, 100007, 100008};
    static const int32_t kMirrorSteps[] = {200124, 200224, 200324, 200424, 200524};
    static const uint64_t kRaise[] = {0, 20, 40, 60, 100};
    if (state == 1) {
        SetBars(0, false);
        SetTimer(1, 200);
        // A new attempt: the marks of the last one's steps go back to waiting.
        for (int i = 0; i < 5; ++i) {
            UI::CVelourView* views[] = {GetChildById(kSteps[i]),
                                        mirror_ ? mirror_->GetChildById(kMirrorSteps[i]) : nullptr};
            for (UI::CVelourView* view : views)
                if (auto* step = dynamic_cast<CProgRotateView*>(view)) {
                    step->SetAngle(0);
                    step->StopTurning();
                    step->RedrawView(TRUE);
                }
        }
    } else {
        SetBars(kRaise[state - 1], true);
        for (UI::CVelourView* previous : {step_, mirrorStep_})
            if (auto* view = dynamic_cast<CProgRotateView*>(previous)) {
                view->SetAngle(-1);
                view->RedrawView(TRUE);
            }
    }
    step_ = GetChildById(kSteps[state - 1]);
    mirrorStep_ = mirror_ ? mirror_->GetChildById(kMirrorSteps[state - 1]) : nullptr;
    for (UI::CVelourView* current : {step_, mirrorStep_})
        if (auto* view = dynamic_cast<CProgRotateView*>(current)) {
            view->SetAngle(0);
            view->RedrawView(TRUE);
        }
}

void CMainProgress::HandleTimer(uint32_t id) {
    if (id != 1) {
        UI::CVelourRelativeLayout::HandleTimer(id);
        return;
    }
    // The step this view was last shown, never a copy of the engine's.
    const int32_t state = state_;
    // Each 200 ms tick adds 1 up to the state's cap: 40, 60, 80 and 96 for states 1 to 4, so state
    // 1 creeps from 0 to 40 in 8 seconds. State 5 fills to 100 and stops; any other state stops.
    static const uint64_t kCaps[] = {40, 60, 80, 96};
    if (state >= 1 && state <= 4) {
        if (bar_ && bar_->GetPos() < kCaps[state - 1]) SetBars(bar_->GetPos() + 1, false);
    } else if (state == 5) {
        SetBars(100, false);
        KillTimer(1);
    } else {
        KillTimer(1);
    }
}

// Posted rather than sent, so the disconnect runs after this click's handling has returned.
void CMainProgress::OnStopConnect(UINT, WPARAM, LPARAM) {
    ::PostMessage(g_hMainWnd, WM_CLIENT_ENGINE_STATE, ENGINE_DISCONNECT, REASON_NONE);
}

VELOUR_BEGIN_MESSAGE_MAP(CNodeProgress, UI::CVelourRelativeLayout)
    messageMap.AddCommandHandle(200054, &CNodeProgress::OnStop);
VELOUR_END_MESSAGE_MAP()

CNodeProgress::CNodeProgress(UI::CVelourView* parent) : UI::CVelourRelativeLayout(parent) {}
UI::CVelourView* CNodeProgress::Create(UI::CVelourView* parent) { return new CNodeProgress(parent); }
std::wstring CNodeProgress::GetClassNameW() const { return L"CNodeProgress"; }

// The same posted disconnect, from the node page's stop button.
void CNodeProgress::OnStop(UINT, WPARAM, LPARAM) {
    ::PostMessage(g_hMainWnd, WM_CLIENT_ENGINE_STATE, ENGINE_DISCONNECT, REASON_NONE);
}

// ---------------------------------------------------------------------------
// Drawing views

CVelourProgressEx::CVelourProgressEx(UI::CVelourView* parent) : UI::CVelourProgress(parent) {}
UI::CVelourView* CVelourProgressEx::Create(UI::CVelourView* parent) { return new CVelourProgressEx(parent); }
std::wstring CVelourProgressEx::GetClassNameW() const { return L"CVelourProgressEx"; }

// An unparsable interval reads as 0 and so takes the default 50. AnimationStep takes any integer,
// and 0 when unparsable.
void CVelourProgressEx::InitAttribute(const UI::CXMLNode& node) {
    std::wstring value;
    if (node.GetAttribute(L"AnimationImage", value)) animationImage_ = value;
    // An interval outside 1-1500 ms takes the default.
    if (node.GetAttribute(L"AnimationInterval", value)) {
        const int32_t interval = static_cast<int32_t>(std::wcstol(value.c_str(), nullptr, 10));
        interval_ = interval >= 1 && interval <= 1500 ? interval : 50;
    }
    if (node.GetAttribute(L"AnimationStep", value)) step_ = static_cast<int32_t>(std::wcstol(value.c_str(), nullptr, 10));
    UI::CVelourProgress::InitAttribute(node);
}

// Each tick moves the offset by step_ and redraws.
void CVelourProgressEx::HandleTimer(uint32_t id) {
    (void)id;
    // A finished view stays finished.
    if (offset_ == -1) return;
    offset_ += step_;
    RedrawView(TRUE);
}

// The animation image slides right by offset_ from the left edge, centred vertically, and starts
// over at the left once it would cross the right edge. Example: rect 200 wide, image 40, offset
// 170; since 210 > 200, it draws at 0.
void CVelourProgressEx::DrawForeground(HDC hdc) {
    UI::CVelourProgress::DrawForeground(hdc);
    if (offset_ == -1 || animationImage_.empty()) return;
    const UI::CRect rect = GetRect();
    const UI::CSize size = UI::CImageManager::GetInstance()->GetImageSize(animationImage_);
    int32_t left = rect.left + offset_;
    // Past the right edge the animation starts over.
    if (left + size.cx > rect.right) {
        offset_ = 0;
        left = rect.left;
    }
    const int32_t top = rect.top + (rect.Height() - size.cy) / 2;
    const RECT target{left, top, left + size.cx, top + size.cy};
    UI::CPaintHelper::DrawImage(hdc, target, animationImage_);
}

CProgRotateView::CProgRotateView(UI::CVelourView* parent) : CVelourProgressEx(parent) {}
UI::CVelourView* CProgRotateView::Create(UI::CVelourView* parent) { return new CProgRotateView(parent); }
std::wstring CProgRotateView::GetClassNameW() const { return L"CProgRotateView"; }

namespace {
constexpr uint32_t kTurnTimer = 1;
}

// offset_ doubles as the angle in degrees. -1 marks the step done and stops the timer; any other
// value starts turning.
void CProgRotateView::SetAngle(int32_t angle) {
    offset_ = angle;
    if (angle == -1) StopTurning();
    else Turn();
}

void CProgRotateView::StopTurning() {
    KillTimer(kTurnTimer);
    turning_ = false;
}

// Not restarted when already turning or done. Each tick of the inherited timer adds step_ degrees.
void CProgRotateView::Turn() {
    if (offset_ == -1 || turning_) return;
    SetTimer(kTurnTimer, static_cast<uint32_t>(interval_));
    turning_ = true;
}

void CProgRotateView::DrawForeground(HDC hdc) {
    const UI::CRect rect = GetRect();
    // A finished step shows the success image; otherwise the background is drawn with the mark
    // turned by the angle.
    if (offset_ == -1) {
        UI::CPaintHelper::DrawImage(hdc, rect, L"ProgSuccess.png", 0, FALSE, TRUE);
        return;
    }
    // Past 360 degrees the angle starts over at 0.
    if (offset_ > 360) offset_ = 0;
    UI::CPaintHelper::DrawImage(hdc, rect, L"ProgNowBkg.png", 0, FALSE, TRUE);
    // The running mark, turned by the angle about the view's centre.
    plat::Image* mark = UI::VelourUI::GetImage(L"ProgNow.png");
    if (mark == nullptr || rect.Width() <= 0 || rect.Height() <= 0) return;
    plat::Graphics graphics(hdc);
    graphics.SetSmoothingMode(plat::SmoothingMode::HighQuality);
    graphics.SetInterpolationMode(plat::InterpolationMode::HighQualityBicubic);
    graphics.RotateAt(static_cast<float>(offset_), rect.left + rect.Width() / 2.0f, rect.top + rect.Height() / 2.0f);
    graphics.DrawImage(mark, plat::Rect{rect.left, rect.top, rect.Width(), rect.Height()});
}

// The score is clamped to 0..100. Band 2 starts at 80 and band 1 at 60, else band 0; digits are 11
// by 15 pixels, centred in the rect less 8 on each side. Example: 75 in a 100-pixel square gives
// band 1, two digits, an inset 84 wide, first digit at (84 - 22) / 2 + 8 + 2 = 41, top (84 - 15) /
// 2 + 8 + 1 = 43, and sweep 270.
ScoreLayout LayOutScore(int32_t score, const RECT& rect) {
    ScoreLayout out{};
    score = std::max(0, std::min(100, score));
    out.band = score >= 80 ? 2 : score >= 60 ? 1 : 0;
    out.digits = score < 10 ? 1 : score < 100 ? 2 : 3;
    const RECT inset{rect.left + 8, rect.top + 8, rect.right - 8, rect.bottom - 8};
    const int32_t width = inset.right - inset.left, height = inset.bottom - inset.top;
    out.firstLeft = (width - out.digits * 11) / 2 + inset.left + 2;
    out.top = (height - 15) / 2 + inset.top + 1;
    out.sweep = score * 360 / 100;
    return out;
}

CScoreView::CScoreView(UI::CVelourView* parent) : CVelourProgressEx(parent) {}
UI::CVelourView* CScoreView::Create(UI::CVelourView* parent) { return new CScoreView(parent); }
std::wstring CScoreView::GetClassNameW() const { return L"CScoreView"; }

void CScoreView::DrawForeground(HDC hdc) {
    const UI::CRect rect = GetRect();
    // The progress position is the score, capped at 100.
    const int32_t score = static_cast<int32_t>(std::min<uint64_t>(GetPos(), 100));
    const ScoreLayout layout = LayOutScore(score, rect);
    static const wchar_t* const kRings[] = {L"scoresRed.png", L"route_bt.png", L"scoresGreen.png"};
    static const wchar_t* const kDigits[] = {L"scoresNumRed.png", L"scoresNumYellow.png", L"scoresNumGreen.png"};
    UI::CPaintHelper::DrawImage(hdc, rect, L"route_bt_bj.png", 0, FALSE, TRUE);
    const RECT inset{rect.left + 8, rect.top + 8, rect.right - 8, rect.bottom - 8};
    if (layout.sweep > 0) {
        if (plat::Image* ring = UI::VelourUI::GetImage(kRings[layout.band])) {
            plat::Graphics graphics(hdc);
            graphics.SetSmoothingMode(plat::SmoothingMode::HighQuality);
            plat::TextureBrush brush(ring);
            brush.TranslateTransform(static_cast<float>(inset.left), static_cast<float>(inset.top));
            const float w = static_cast<float>(inset.right - inset.left - 1);
            const float h = static_cast<float>(inset.bottom - inset.top - 1);
            // The pie ends at the top: from the centre along the arc and back.
            const float x = static_cast<float>(inset.left), y = static_cast<float>(inset.top);
            // Angles run clockwise from three o'clock, so 270 is the top, and the pie starts sweep
            // degrees before it and ends there. A sweep of 90 starts at 180, the nine o'clock
            // point.
            const float start = static_cast<float>(270 - layout.sweep);
            const float cx = x + w / 2, cy = y + h / 2;
            const double radians = start * 3.14159265358979 / 180.0;
            plat::GraphicsPath pie;
            pie.StartFigure();
            pie.AddLine(cx, cy, cx + static_cast<float>(w / 2 * std::cos(radians)),
                        cy + static_cast<float>(h / 2 * std::sin(radians)));
            pie.AddArc(x, y, w, h, start, static_cast<float>(layout.sweep));
            pie.CloseFigure();
            graphics.FillPath(brush, pie);
        }
    }
    const RECT inner{rect.left + 7, rect.top + 7, rect.right - 7, rect.bottom - 7};
    UI::CPaintHelper::DrawImage(hdc, inner, L"scoresBkg.png", 0, FALSE, TRUE);
    // Holds hundreds, tens and ones. The loop starts at 3 - digits, so 75 draws 7 then 5, and 100
    // draws all three; each value picks its frame of the band's digit image.
    const int values[] = {score / 100, (score / 10) % 10, score % 10};
    int32_t left = layout.firstLeft;
    for (int i = 3 - layout.digits; i < 3; ++i, left += 11) {
        const RECT cell{left, layout.top, left + 11, layout.top + 15};
        UI::CPaintHelper::DrawImage(hdc, cell, kDigits[layout.band], values[i]);
    }
}
