/*
 * Implements the main window's app box page: a tile for each program in g_vecAppBox, the add tile
 * kept last in the list, the loading view with its timed progress bar, and the brief panel of the
 * selected program. Adding runs on a helper thread that reaches the views only through
 * OnMainWindow and shares an AddState with the add tile, so a tile destroyed in the meantime is
 * not touched. Each program tile keeps the address of its record in g_vecAppBox as its attribute;
 * selecting it sets g_pSelectedApp and switches the main window to the connect page, and deleting
 * it removes the record, the selection and the tile together.
 */
#include "app/dialogs/AppBoxViews.h"

#include "app/flow/HelperThreads.h"

#include "app/browser/BrowserViews.h"
#include "app/flow/LoginRecord.h"
#include "app/flow/MainWindow.h"
#include "app/nodes/NodeLayout.h"

#include "velourui/AutoRun.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourFileDialog.h"
#include "velourui/VelourListView.h"
#include "velourui/VelourProgress.h"
#include "velourui/VelourRadioButton.h"
#include "velourui/VelourUI.h"

namespace {

constexpr int32_t IDV_APPBOX_PAGE = 2001, IDV_APPBOX_LIST = 2002, IDV_TILE = 2003, IDV_APPBOX_LOADING = 2005,
                  IDV_CONNECT_PAGE = 2006, IDV_BRIEF = 2007, IDV_MODE_PANEL = 2009, IDV_CHOOSE_NODE = 2010;
constexpr uint32_t TIMER_APPBOX_PROGRESS = 1;

// Null when there is no main window or it has no view with that id, so every caller checks the
// result.
UI::CVelourView* MainView(int32_t id) {
    MainWindow* main = GetMainWindow();
    return main ? main->MainView(id) : nullptr;
}

void OnMainWindow(std::function<void()> call) {
    if (MainWindow* main = GetMainWindow()) main->RunOnWindow(std::move(call), true);
}

std::wstring Text(const wchar_t* id) { return UI::VelourUI::GetString(id); }

// Does nothing when there is no main window to own the message box.
void WarmPrompt(const wchar_t* textId) {
    if (MainWindow* main = GetMainWindow()) main->MainMessageBox(Text(textId), Text(L"IDS_WARM_PROMPT"), 0);
}

// The tile keeps the record's address as its attribute, so the record must stay where it is in
// g_vecAppBox for as long as the tile lives. For a record whose id is 7, the icon is
// "icon\48x7.ico".
void MakeTile(UI::CVelourView* list, AppBoxRecord& record) {
    auto* tile = new CAppBoxButton(list);
    tile->SetLayout(L"MainDialog/AppBoxButton.xml");
    tile->SetImage(L"AppItemMask.png");
    tile->SetTips(record.fileName);
    tile->SetAttribute(reinterpret_cast<intptr_t>(&record));
    tile->SetId(IDV_TILE);
    tile->SetChildImage(100001, L"icon\\48x" + record.id + L".ico");
    tile->SetChildText(100002, record.fileName);
}

}  // namespace

// ---- CAppAddButton ----

VELOUR_BEGIN_MESSAGE_MAP(CAppAddButton, UI::CVelourListItem)
VELOUR_END_MESSAGE_MAP()

CAppAddButton::CAppAddButton(UI::CVelourView* parent) : UI::CVelourListItem(parent) {}

// Only the flag is cleared: the shared AddState outlives the tile through the thread's copy of the
// pointer.
CAppAddButton::~CAppAddButton() {
    // An add under way goes on without the tile; its thread is the program's
    // to join.
    state_->alive = false;
}

UI::CVelourView* CAppAddButton::Create(UI::CVelourView* parent) { return new CAppAddButton(parent); }

void CAppAddButton::HandleLButtonUp(const UI::CPoint& point) {
    UI::CVelourListItem::HandleLButtonUp(point);
    OnAddClicked();
}

void CAppAddButton::HandleLButtonDblClk(const UI::CPoint& point, BOOL& handled) {
    UI::CVelourListItem::HandleLButtonDblClk(point, handled);
    OnAddClicked();
}

// False only when the records cannot be loaded. The add tile is taken out and put back after the
// new tiles so that it stays last. Without a parent, g_vecAppBox is filled but no tiles are made.
bool CAppAddButton::LoadAppBox() {
    std::vector<AppBoxRecord> shown;
    if (!LoadAppBoxRecordsChecked(shown)) return false;
    g_vecAppBox.assign(shown.begin(), shown.end());
    UI::CVelourView* list = GetParent();
    if (!list) return true;
    list->RemoveChild(this);
    for (AppBoxRecord& record : g_vecAppBox) MakeTile(list, record);
    list->AddChild(this);
    list->SetRedrawAllChild(TRUE);
    if (auto* scroll = dynamic_cast<UI::CVelourListView*>(list)) scroll->ResetScrollInfo();
    list->RedrawView(TRUE);
    return true;
}

// The flag is set before the thread starts and cleared again if it cannot start, so a failed start
// does not block later adds.
void CAppAddButton::OnAddClicked() {
    // One choice at a time: a second add waits until the first is shown.
    if (state_->adding) return;
    std::wstring filter = AppChooserFilter();
    UI::CVelourFileDialog dialog(Text(L"IDS_SELECT_FILE"), filter.data(), 1, 1);
    dialog.DoModal(g_hMainWnd);
    // With no file chosen, nothing starts; an empty choice that went over the limit ends at the
    // next check.
    if (dialog.GetFile().empty() && !dialog.GetOverLimit()) return;
    pendingPaths_.assign(dialog.GetFile().begin(), dialog.GetFile().end());
    if (pendingPaths_.empty()) return;
    state_->adding = true;
    if (!HelperThreads::Program().Start(
            [this, state = state_, paths = pendingPaths_] { AddAppsThread(this, state, paths); }))
        state_->adding = false;
}

void CAppAddButton::FinishLoading() {
    if (auto* loading = dynamic_cast<CAppBoxLoading*>(MainView(IDV_APPBOX_LOADING))) loading->StopLoading();
    if (UI::CVelourView* loading = MainView(IDV_APPBOX_LOADING)) loading->SetVisible(FALSE);
    if (UI::CVelourView* list = MainView(IDV_APPBOX_LIST)) list->SetVisible(TRUE);
}

// Runs on a helper thread: the list is swapped for the loading view, the programs are added, and
// the result is shown on the window thread.
void CAppAddButton::AddAppsThread(CAppAddButton* self, std::shared_ptr<AddState> state,
                                  std::vector<std::wstring> paths) {
    OnMainWindow([] {
        if (UI::CVelourView* list = MainView(IDV_APPBOX_LIST)) list->SetVisible(FALSE);
        if (UI::CVelourView* loading = MainView(IDV_APPBOX_LOADING)) loading->SetVisible(TRUE);
        if (auto* loading = dynamic_cast<CAppBoxLoading*>(MainView(IDV_APPBOX_LOADING))) loading->StartLoading();
    });
    std::vector<AppBoxRecord> added;
    const bool ok = AddApps(paths, added);
    OnMainWindow([self, &state, ok, &added] {
        // On failure the loading view is closed here. On success ShowAddedTiles closes it, but
        // only while the tile is alive.
        if (!ok) {
            FinishLoading();
            WarmPrompt(L"IDS_APP_NOT_SUPPORT");
        } else if (state->alive) {
            self->ShowAddedTiles(added);
        }
    });
    // Cleared only after the result has been handed to the window thread, so a new add cannot
    // start while this one is still being shown.
    state->adding = false;
    if (ok) {
        // One upload at a time, as the service expects them in turn.
        static std::mutex uploads;
        std::lock_guard<std::mutex> guard(uploads);
        // Uploads are skipped once the program is ending.
        if (!HelperThreads::Program().Ending()) UploadIcons(added);
    }
}

void CAppAddButton::ShowAddedTiles(const std::vector<AppBoxRecord>& records) {
    UI::CVelourView* list = GetParent();
    if (list) {
        list->RemoveChild(this);
        for (const AppBoxRecord& record : records) {
            // The tile is given the copy stored in g_vecAppBox, not the argument, because the tile
            // keeps that address.
            g_vecAppBox.push_back(record);
            MakeTile(list, g_vecAppBox.back());
        }
        list->AddChild(this);
        list->SetRedrawAllChild(TRUE);
    }
    FinishLoading();
    if (auto* scroll = dynamic_cast<UI::CVelourListView*>(list)) {
        scroll->ResetScrollInfo();
        const UI::ScrollInfo info = scroll->GetScrollInfo(TRUE);
        // Scrolls to the end of the range so that the newly added tiles, which sit just before the
        // add tile, come into view.
        scroll->SetScrollPos(info.nRange, TRUE);
    }
    if (list) list->RedrawView(TRUE);
}

// ---- CAppBoxButton ----

VELOUR_BEGIN_MESSAGE_MAP(CAppBoxButton, UI::CVelourListItem)
    messageMap.AddCommandHandle(100004, &CAppBoxButton::DeleteApp);
VELOUR_END_MESSAGE_MAP()

CAppBoxButton::CAppBoxButton(UI::CVelourView* parent) : UI::CVelourListItem(parent) {}

UI::CVelourView* CAppBoxButton::Create(UI::CVelourView* parent) { return new CAppBoxButton(parent); }

void CAppBoxButton::HandleBuildFinish() {
    UI::CVelourListItem::HandleBuildFinish();
    // The hover overlay and the delete button exist only once the layout is built; either may be
    // missing, and both are checked before use.
    hover_ = GetChildById(100003);
    delete_ = GetChildById(100004);
    if (hover_) hover_->SetVisible(FALSE);
}

void CAppBoxButton::HandleMouseEnter() {
    UI::CVelourListItem::HandleMouseEnter();
    if (hover_) hover_->SetVisible(TRUE);
    RedrawView(TRUE);
}

void CAppBoxButton::HandleMouseLeave() {
    UI::CVelourListItem::HandleMouseLeave();
    if (hover_) hover_->SetVisible(FALSE);
    RedrawView(TRUE);
}

// The area is right of the delete button's left edge and above its bottom. With left 40 and bottom
// 16, the point (45,10) is inside and (45,20) is not.
bool CAppBoxButton::InDeleteArea(const UI::CPoint& point) {
    if (!delete_) return false;
    const UI::CRect rect = delete_->GetRect();
    return point.x >= rect.left && point.y <= rect.bottom;
}

void CAppBoxButton::HandleLButtonUp(const UI::CPoint& point) {
    UI::CVelourListItem::HandleLButtonUp(point);
    // A click on the delete button is left to its command handler, DeleteApp, and does not select
    // the program.
    if (!InDeleteArea(point)) SelectApp();
}

void CAppBoxButton::HandleLButtonDblClk(const UI::CPoint& point, BOOL& handled) {
    UI::CVelourListItem::HandleLButtonDblClk(point, handled);
    if (!InDeleteArea(point)) SelectApp();
}

void CAppBoxButton::SelectApp() {
    // No program is selected unless someone is signed in, even after the login dialog.
    if (!EnsureSignedIn()) return;
    AppBoxRecord* record = Record();
    if (!record) return;
    g_pSelectedApp = record;
    for (int32_t id : {IDV_APPBOX_PAGE, IDV_MODE_PANEL})
        if (UI::CVelourView* view = MainView(id)) view->SetVisible(FALSE);
    for (int32_t id : {IDV_CONNECT_PAGE, IDV_CHOOSE_NODE})
        if (UI::CVelourView* view = MainView(id)) view->SetVisible(TRUE);
    if (auto* brief = dynamic_cast<CAppBriefPanel*>(MainView(IDV_BRIEF)))
        brief->SetApp(L"icon\\32x" + record->id + L".ico", record->fileName);
    if (auto* chooser = dynamic_cast<CChooseNode*>(MainView(IDV_CHOOSE_NODE)))
        if (UI::CVelourRadioGroup* tabs = chooser->GetTabGroup())
            if (UI::CVelourRadioButton* checked = tabs->GetChecked()) tabs->SetChecked(checked);
    if (MainWindow* main = GetMainWindow()) main->RedrawMain();
}

void CAppBoxButton::DeleteApp(UINT, WPARAM, LPARAM) {
    AppBoxRecord* record = Record();
    if (!record) return;
    // The record goes only once RemoveApp succeeds; on failure the tile, record and selection stay
    // as they were.
    if (!RemoveApp(record->id)) {
        WarmPrompt(L"IDS_DELETE_FAILED");
        return;
    }
    // The selection does not outlive its program.
    if (g_pSelectedApp == record) g_pSelectedApp = nullptr;
    // The parent is read before the tile deletes itself, because no member may be used after
    // delete.
    UI::CVelourView* list = GetParent();
    // This frees the record the tile points to; the tile is deleted straight after, so the stale
    // pointer is never read.
    g_vecAppBox.remove_if([record](const AppBoxRecord& r) { return &r == record; });
    // A row deleted directly leaves its list's rows by itself.
    delete this;
    if (list) {
        if (auto* scroll = dynamic_cast<UI::CVelourListView*>(list)) scroll->ResetScrollInfo();
        list->RedrawView(TRUE);
    }
}

// ---- CAppDelButton ----

CAppDelButton::CAppDelButton(UI::CVelourView* parent) : UI::CVelourButton(parent) {}

UI::CVelourView* CAppDelButton::Create(UI::CVelourView* parent) { return new CAppDelButton(parent); }

// ---- CAppBoxLoading ----

CAppBoxLoading::CAppBoxLoading(UI::CVelourView* parent) : UI::CVelourFloatLayout(parent) {}

UI::CVelourView* CAppBoxLoading::Create(UI::CVelourView* parent) { return new CAppBoxLoading(parent); }

void CAppBoxLoading::HandleBuildFinish() { UI::CVelourFloatLayout::HandleBuildFinish(); }

void CAppBoxLoading::StartLoading() {
    if (auto* progress = dynamic_cast<UI::CVelourProgress*>(GetChildById(100002))) progress->SetPos(0);
    // The timer fires every 100 ms.
    SetTimer(TIMER_APPBOX_PROGRESS, 100);
}

void CAppBoxLoading::HandleTimer(uint32_t id) {
    if (id != TIMER_APPBOX_PROGRESS) return;
    auto* progress = dynamic_cast<UI::CVelourProgress*>(GetChildById(100002));
    if (!progress) return KillTimer(TIMER_APPBOX_PROGRESS);
    // Each tick adds 2. With a range of 100, the bar is full after 50 ticks (5 seconds); the tick
    // taking it from 98 to 100 also stops the timer.
    if (progress->GetPos() + 2 >= progress->GetRange()) KillTimer(TIMER_APPBOX_PROGRESS);
    progress->SetPos(std::min<uint64_t>(progress->GetPos() + 2, progress->GetRange()));
    progress->RedrawView(TRUE);
}

void CAppBoxLoading::StopLoading() {
    // Jumps the bar to full and stops the ticks, whether or not the timer was still running.
    if (auto* progress = dynamic_cast<UI::CVelourProgress*>(GetChildById(100002))) progress->SetPos(progress->GetRange());
    KillTimer(TIMER_APPBOX_PROGRESS);
}

// ---- CAppBriefPanel ----

CAppBriefPanel::CAppBriefPanel(UI::CVelourView* parent) : UI::CVelourRelativeLayout(parent) {}

UI::CVelourView* CAppBriefPanel::Create(UI::CVelourView* parent) { return new CAppBriefPanel(parent); }

void CAppBriefPanel::SetStatusText(const std::wstring& text) {
    SetChildText(100004, text);
    RedrawView(TRUE);
}

void CAppBriefPanel::SetApp(const std::wstring& image, const std::wstring& name) {
    SetChildImage(100003, image);
    SetChildText(100005, name);
    RedrawView(TRUE);
}

namespace {
// Layout files create these views by these names; each name maps to its class's Create.
void RegisterViews() {
    UI::CVelourFactory* factory = UI::CVelourFactory::GetInstance();
    factory->Register("CAppAddButton", &CAppAddButton::Create);
    factory->Register("CAppBoxButton", &CAppBoxButton::Create);
    factory->Register("CAppDelButton", &CAppDelButton::Create);
    factory->Register("CAppBoxLoading", &CAppBoxLoading::Create);
    factory->Register("CAppBriefPanel", &CAppBriefPanel::Create);
}
const UI::CAutoRun s_register(&RegisterViews);
}  // namespace
