// The dialog's front-ends: page queries, the debug inspection, the browser
// host's packets, posted requests and the idle pass.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "../../src/velourui/framework/facade/HeapText.h"
#include "facade_support.h"
#include "message_box_layout.h"
#include "plat/ipc.h"
#include "plat/user.h"
#include "plat/user_headless.h"
#include "velourui/CopyDataPacket.h"
#include "velourui/JsonValue.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourDialogServices.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourMessageBox.h"
#include "velourui/VelourMsgMap.h"
#include "velourui/VelourToast.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/VelourViewImageDialog.h"
#include "velourui/XMLNode.h"

namespace {

using facade_test::FacadeTest;
using facade_test::NewDialog;
using facade_test::Pump;
using UI::CRect;
using UI::CVelourView;

// One handled page query: the handler's name, the "v" string of its data, and the callback name.
struct Query {
    std::wstring name;
    std::wstring data;
    std::wstring callback;
};
// This is global because the handler is a free function. The fixture clears it before each test.
std::vector<Query> g_queries;

// A browser view with a page-query table.
class PageView : public CVelourView {
public:
    // The flag picks what IsCefView answers, so one class can play either a Chromium or an IE
    // view.
    explicit PageView(CVelourView* parent, BOOL chromium = TRUE) : CVelourView(parent), m_chromium(chromium) {}
    BOOL IsCefView() const override { return m_chromium; }
    // All PageViews share one static table, which outlives each test.
    UI::CVelourExtensionMsgMap* GetExtensionMessageMap() override { return &s_map; }
    static UI::CVelourExtensionMsgMap s_map;

private:
    BOOL m_chromium;
};
UI::CVelourExtensionMsgMap PageView::s_map;

// Records under the fixed name "Echo", together with the data's "v" string and the callback the
// dialog passed on.
void RecordQuery(CVelourView&, const UI::JsonObject& data, const std::wstring& callback) {
    std::wstring value;
    data.GetString(L"v", value);
    g_queries.push_back({L"Echo", value, callback});
}

class FrontEndTest : public FacadeTest {
protected:
    FrontEndTest() {
        g_queries.clear();
        // The static table keeps its handler between tests, so Echo is added only when it is
        // missing.
        if (!PageView::s_map.FindHandle(L"Echo")) PageView::s_map.AddHandle(L"Echo", &RecordQuery);
        m_dialog = NewDialog();
    }
    ~FrontEndTest() override {
        if (m_dialog != nullptr && ::IsWindow(m_dialog->GetHWND())) ::DestroyWindow(m_dialog->GetHWND());
    }
    // Wraps the text with heap_text::Make and passes the view pointer as WPARAM. The chromium flag
    // picks the Chromium entry point or the IE one.
    LRESULT Query(CVelourView* view, const std::wstring& text, bool chromium = true) {
        const LPARAM heap = UI::heap_text::Make(text);
        const auto param = reinterpret_cast<WPARAM>(view);
        return chromium ? m_dialog->OnCefQueryMessage(param, heap) : m_dialog->OnIEQueryMessage(param, heap);
    }
    UI::CVelourDialog* m_dialog = nullptr;
};

TEST_F(FrontEndTest, PageQueryReachesTheHandlerOfItsKey) {
    ASSERT_NE(m_dialog, nullptr);
    auto* view = new PageView(m_dialog);
    // The text names its handler under "key". Its "data" object and "callback" string reach the
    // handler, and the answer is 1.
    EXPECT_EQ(Query(view, L"{\"key\":\"Echo\",\"data\":{\"v\":\"hi\"},\"callback\":\"cb\"}"), 1);
    ASSERT_EQ(g_queries.size(), 1u);
    EXPECT_EQ(g_queries[0].data, L"hi");
    EXPECT_EQ(g_queries[0].callback, L"cb");
}

TEST_F(FrontEndTest, BadPageQueriesAreDropped) {
    ASSERT_NE(m_dialog, nullptr);
    auto* view = new PageView(m_dialog);
    const std::wstring good = L"{\"key\":\"Echo\",\"data\":{},\"callback\":\"cb\"}";
    // The four texts are not JSON, lack a callback, have data that is no object, or name a key
    // with no handler. Each is answered with 1 and reaches no handler, as the empty record list at
    // the end shows.
    for (const std::wstring& text : {std::wstring(L"not json"), std::wstring(L"{\"key\":\"Echo\",\"data\":{}}"),
                                     std::wstring(L"{\"key\":\"Echo\",\"data\":1,\"callback\":\"cb\"}"),
                                     std::wstring(L"{\"key\":\"None\",\"data\":{},\"callback\":\"cb\"}")}) {
        EXPECT_EQ(Query(view, text), 1) << plat::WideToUtf8(text);
    }
    // A Chromium query from a view that is no Chromium view, a view of
    // another dialog, or no view at all.
    auto* ie = new PageView(m_dialog, FALSE);
    EXPECT_EQ(Query(ie, good), 1);
    // A root view outside the dialog; foreign belongs to its tree, not to the dialog's.
    CVelourView elsewhere;
    auto* foreign = new PageView(&elsewhere);
    EXPECT_EQ(Query(foreign, good), 1);
    EXPECT_EQ(Query(nullptr, good), 1);
    // A text this library did not hand out is neither read nor freed.
    std::wstring forged = good;
    // The address of a std::wstring looks like any other pointer but was not made by
    // heap_text::Make.
    EXPECT_EQ(m_dialog->OnCefQueryMessage(reinterpret_cast<WPARAM>(view), reinterpret_cast<LPARAM>(&forged)), 1);
    EXPECT_TRUE(g_queries.empty());
    // A text is taken once.
    const LPARAM heap = UI::heap_text::Make(good);
    m_dialog->OnCefQueryMessage(reinterpret_cast<WPARAM>(view), heap);
    m_dialog->OnCefQueryMessage(reinterpret_cast<WPARAM>(view), heap);
    EXPECT_EQ(g_queries.size(), 1u);
}

// A window that keeps the texts of the spy answers it receives.
std::vector<std::wstring> g_spyAnswers;
// Answers every WM_COPYDATA with 1 but keeps only packets tagged COPYDATA_SPY_INFO, reading the
// one wide string the dialog wrote into each.
LRESULT SpyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (data->dwData == UI::COPYDATA_SPY_INFO) {
            UI::CCopyDataPacketIn in(data->lpData, data->cbData);
            g_spyAnswers.push_back(in.ReadWString());
        }
        return 1;
    }
    return ::DefWindowProc(hwnd, message, wParam, lParam);
}

class NamedView : public CVelourView {
public:
    NamedView(CVelourView* parent, const wchar_t* name) : CVelourView(parent), m_name(name) {}
    // Lets a plain view report any class name; here it poses as a button to the spy.
    std::wstring GetClassNameW() const override { return m_name; }

private:
    std::wstring m_name;
};

TEST_F(FrontEndTest, SpyAnswerNamesTheViewUnderThePoint) {
    ASSERT_NE(m_dialog, nullptr);
    WNDCLASSEX cls;
    cls.lpfnWndProc = &SpyProc;
    cls.lpszClassName = L"FacadeSpyTool";
    ::RegisterClassEx(&cls);
    // The dialog sends its spy answers to this window with WM_COPYDATA.
    const HWND spy = ::CreateWindowEx(0, L"FacadeSpyTool", L"", WS_POPUP, 0, 0, 10, 10, HWND());
    ASSERT_TRUE(spy);
    ::SetWindowPos(m_dialog->GetHWND(), HWND(), 100, 50, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    m_dialog->SetRect(CRect(0, 0, 400, 300));

    auto* panel = new CVelourView(m_dialog);
    panel->SetId(5);
    // Rects here are in the dialog's client coordinates. The panel spans 10,10 to 210,110, the
    // button 20,20 to 60,40, and the inner view the same as the button.
    panel->SetRect(CRect(10, 10, 210, 110));
    auto* button = new NamedView(panel, L"CVelourButton");
    button->SetId(7);
    button->SetRect(CRect(20, 20, 60, 40));
    auto* inside = new CVelourView(button);
    inside->SetRect(CRect(20, 20, 60, 40));

    g_spyAnswers.clear();
    POINT origin{0, 0};
    ::ClientToScreen(m_dialog->GetHWND(), &origin);
    // Turns a client point into screen coordinates packed like a mouse message's LPARAM, with x in
    // the low word and y in the high word. With a client origin of 100,50, the point 30,30 would
    // become 130,80.
    auto at = [&](int x, int y) { return MAKELPARAM(static_cast<WORD>(origin.x + x), static_cast<WORD>(origin.y + y)); };
    // The point 100,80 lies in the panel but outside the button; 30,30 lies in the button and in
    // the view inside it.
    EXPECT_EQ(m_dialog->OnSpyWindow(HandleToWParam(spy), at(100, 80)), 1);
    EXPECT_EQ(m_dialog->OnSpyWindow(HandleToWParam(spy), at(30, 30)), 1);
    // The class name loses its leading C: the NamedView's CVelourButton is reported as
    // VelourButton.
    ASSERT_EQ(g_spyAnswers.size(), 2u);
    // The rect reads as left, top, width and height, then width times height: 10,10 to 210,110
    // gives 10,10,200,100 and 200*100.
    EXPECT_EQ(g_spyAnswers[0], L"ID:      5\r\n\r\nClass:  VelourView\r\n\r\nRect:   10,10,200,100 200*100");
    // A button reports as one view, not the view inside it.
    EXPECT_EQ(g_spyAnswers[1], L"ID:      7\r\n\r\nClass:  VelourButton\r\n\r\nRect:   20,20,40,20 40*20");
    ::DestroyWindow(spy);
}

TEST_F(FrontEndTest, HostReadyNamesTheBrowserHostWindow) {
    ASSERT_NE(m_dialog, nullptr);
    BOOL handled = TRUE;
    // A call with no data block at all is answered with 0.
    EXPECT_EQ(m_dialog->OnCopyData(0, 0, handled), 0);

    UI::CCopyDataPacketOut packet;
    packet.WriteInt(4321);
    COPYDATASTRUCT block;
    block.dwData = UI::CEFNOTIFY_HOST_READY;
    block.cbData = packet.GetSize();
    block.lpData = const_cast<void*>(packet.GetData());
    // Sent from this process, not from a host it started: a forged
    // announcement, which must not redirect the browsers' commands.
    const HWND before = UI::CVelourUIHelper::GetBrowserHostWindow();
    // The host-ready packet carries the host window as an int. The test expects the dialog to drop
    // this one and leave the browser host window as it was.
    EXPECT_EQ(m_dialog->OnCopyData(0, reinterpret_cast<LPARAM>(&block), handled), 0);
    EXPECT_EQ(UI::CVelourUIHelper::GetBrowserHostWindow(), before);
    EXPECT_NE(UI::CVelourUIHelper::GetBrowserHostWindow(), HWND(4321u));

    // Notices for browser views that do not exist, short packets and other
    // codes are ignored.
    for (DWORD code : {2002u, 2004u, 2008u, 1000u, 3000u}) {
        UI::CCopyDataPacketOut notice;
        notice.WriteInt(99);
        block.dwData = code;
        block.cbData = notice.GetSize();
        block.lpData = const_cast<void*>(notice.GetData());
        EXPECT_EQ(m_dialog->OnCopyData(0, reinterpret_cast<LPARAM>(&block), handled), 0) << code;
    }
    block.dwData = UI::CEFNOTIFY_TITLE;
    block.cbData = 2;
    EXPECT_EQ(m_dialog->OnCopyData(0, reinterpret_cast<LPARAM>(&block), handled), 0);
    // Clears the host window so later tests start without one.
    UI::CVelourUIHelper::SetBrowserHostWindow(HWND());
}

TEST_F(FrontEndTest, ImageViewerRequestsAreTakenOnlyOnce) {
    ASSERT_NE(m_dialog, nullptr);
    // ViewImage only posts the request; the viewer opens when Pump runs it.
    m_dialog->ViewImage({L"a.png", L"b.png"}, L"b.png");
    Pump();  // the posted request is handled and freed
    // The viewer opened over the dialog, on the second path.
    const HWND viewer = UI::CVelourViewImageDialog::GetLastViewer();
    ASSERT_TRUE(viewer);
    auto* shown = dynamic_cast<UI::CVelourViewImageDialog*>(UI::CVelourWindow::FromHandle(viewer));
    ASSERT_NE(shown, nullptr);
    // The current path picks the index: b.png is the second of the two paths, so its index is 1.
    EXPECT_EQ(shown->GetCurrentIndex(), 1);
    EXPECT_EQ(shown->GetCurrentPath(), L"b.png");
    std::vector<std::wstring> forged;
    // A vector the library did not post and a null WPARAM both get 1, and neither opens a viewer.
    EXPECT_EQ(m_dialog->OnViewImage(reinterpret_cast<WPARAM>(&forged), 0), 1);
    EXPECT_EQ(m_dialog->OnViewImage(0, 0), 1);
    Pump();
    EXPECT_EQ(UI::CVelourViewImageDialog::GetLastViewer(), viewer) << "forged requests open nothing";
    ::DestroyWindow(viewer);
}

class EditList : public CVelourView {
public:
    using CVelourView::CVelourView;
    // Marks the view as an edit list for FindEditListViewAncestor.
    BOOL IsEditListView() const override { return TRUE; }
};

TEST_F(FrontEndTest, EditListAncestorStopsBelowTheDialog) {
    ASSERT_NE(m_dialog, nullptr);
    auto* list = new EditList(m_dialog);
    auto* row = new CVelourView(list);
    auto* cell = new CVelourView(row);
    // The search starts at the view itself and climbs through its parents: from cell via row it
    // finds list, and list finds itself.
    EXPECT_EQ(UI::FindEditListViewAncestor(cell), list);
    EXPECT_EQ(UI::FindEditListViewAncestor(list), list);
    auto* plain = new CVelourView(m_dialog);
    // A plain child with no edit list between it and the dialog gives null, and so does a null
    // view.
    EXPECT_EQ(UI::FindEditListViewAncestor(plain), nullptr);
    EXPECT_EQ(UI::FindEditListViewAncestor(nullptr), nullptr);
}

TEST_F(FrontEndTest, EditCommandsWithoutEditViewChangeNothing) {
    ASSERT_NE(m_dialog, nullptr);
    auto* target = new CVelourView(m_dialog);
    // The popup target is a plain view, not an edit view. The update handlers leave the item's
    // enable state as it was, whether it starts disabled or enabled, and the edit commands run
    // with no edit view too.
    m_dialog->SetMenuPopupView(target);
    auto* item = new CVelourView(m_dialog);
    item->SetEnable(FALSE);
    m_dialog->OnUpdateCommandCopy(item);
    m_dialog->OnUpdateCommandPaste(item);
    EXPECT_FALSE(item->IsEnable());
    item->SetEnable(TRUE);
    m_dialog->OnUpdateCommandCut(item);
    m_dialog->OnUpdateCommandSaveAs(item);
    EXPECT_TRUE(item->IsEnable());
    m_dialog->OnCommandCopy(0, UI::ID_EDIT_COPY, 0);
    m_dialog->OnCommandPaste(0, UI::ID_EDIT_PASTE, 0);
}

// A dialog whose update handler records the views it was asked about.
class UpdateDialog : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    // The idle pass calls this for the registered item with id 42, and it records that item.
    void OnUpdateThing(CVelourView* view) { updated.push_back(view); }
    std::vector<CVelourView*> updated;
};

// Binds id 42 to OnUpdateThing on top of the base dialog's map.
VELOUR_BEGIN_MESSAGE_MAP(UpdateDialog, UI::CVelourDialog)
    messageMap.AddUpdateCommandUIHandle(42, &UpdateDialog::OnUpdateThing);
VELOUR_END_MESSAGE_MAP()

TEST_F(FacadeTest, IdlePassUpdatesItemsOfVisibleWindowsOnly) {
    UpdateDialog* dialog = NewDialog<UpdateDialog>();
    ASSERT_NE(dialog, nullptr);
    auto* item = new CVelourView(dialog);
    item->SetId(42);
    // Registers the item for updates, with the dialog as the owner of the handler.
    dialog->AddUpdateUI(item, dialog);
    // The window is not shown yet, so the pass calls no handler.
    dialog->OnIdle();
    EXPECT_TRUE(dialog->updated.empty());  // hidden
    dialog->ShowWindow(SW_SHOW);
    dialog->OnIdle();
    EXPECT_EQ(dialog->updated, std::vector<CVelourView*>{item});
    // Minimised, the window counts as not visible, so the count stays at 1.
    dialog->ShowWindow(SW_MINIMIZE);
    dialog->OnIdle();
    EXPECT_EQ(dialog->updated.size(), 1u);
    ::DestroyWindow(dialog->GetHWND());
}

TEST_F(FacadeTest, IdlePassStopsFlashingOfTheActiveWindow) {
    UI::CVelourDialog* dialog = NewDialog();
    UI::CVelourDialog* other = NewDialog();
    ASSERT_TRUE(dialog && other);
    dialog->ShowWindow(SW_SHOW);
    other->ShowWindow(SW_SHOW);
    ::SetForegroundWindow(other->GetHWND());
    // The dialog flashes while another window is in front; IsWindowFlashing reads the headless
    // platform's flash state.
    dialog->FlashWindow(TRUE);
    ASSERT_TRUE(plat::headless::IsWindowFlashing(dialog->GetHWND()));
    dialog->OnIdle();  // in the background: it keeps flashing
    EXPECT_TRUE(plat::headless::IsWindowFlashing(dialog->GetHWND()));
    ::SetForegroundWindow(dialog->GetHWND());
    // Once the dialog is in the foreground, the idle pass ends the flashing.
    dialog->OnIdle();
    EXPECT_FALSE(plat::headless::IsWindowFlashing(dialog->GetHWND()));
    ::DestroyWindow(dialog->GetHWND());
    ::DestroyWindow(other->GetHWND());
}

// Runs call while a hook answers the first message box that comes up: a
// click on the button with that id, or WM_CLOSE for 0. Before the click the
// box's edit field, when shown, gets typed.
template <class Call>
auto AnswerBox(int32_t button, const std::wstring& typed, Call call) {
    // done stops the hook after one answer; idle counts the idle passes spent waiting for a box.
    bool done = false;
    int idle = 0;
    plat::headless::SetIdleHook([&] {
        // Posting WM_NULL to the thread gives the loop a message to handle, so it goes idle again
        // and the hook runs once more.
        auto wait = [] { ::PostThreadMessage(::GetCurrentThreadId(), WM_NULL, 0, 0); };
        if (done) return;
        UI::CVelourMessageBox* box = nullptr;
        // Of all windows in the host map, the last message box whose initialisation has finished
        // is taken; a box still starting up is skipped.
        for (const auto& entry : UI::CVelourWindow::s_mapWndHost)
            if (auto* b = dynamic_cast<UI::CVelourMessageBox*>(entry.second); b && b->IsInitDialogFinish()) box = b;
        if (box == nullptr) {
            // Gives up after 5000 idle passes without a box.
            if (++idle > 5000) {
                ADD_FAILURE() << "no message box came up";
                done = true;
                return;
            }
            return wait();
        }
        done = true;
        CVelourView* edit = box->GetChildById(UI::CVelourMessageBox::ID_EDIT);
        if (edit != nullptr && edit->IsVisible()) edit->SetText(typed);
        CVelourView* view = button != 0 ? box->GetChildById(button) : nullptr;
        // No button id, or a button that is not shown, closes the box with WM_CLOSE. The failure
        // check fires only when an id was asked for.
        if (view == nullptr || !view->IsVisible()) {
            EXPECT_EQ(button, 0) << "button " << button << " is not shown";
            ::PostMessage(box->GetHWND(), WM_CLOSE, 0, 0);
            return;
        }
        const CRect r = view->GetRect();
        // The click goes to the button's centre: a rect 100,200 to 180,230 is clicked at 140,215,
        // turned into screen coordinates first.
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ::ClientToScreen(box->GetHWND(), &p);
        plat::headless::Click(plat::headless::Button::Left, p.x, p.y);
    });
    auto result = call();
    // The hook is removed before returning, so later tests run without it.
    plat::headless::SetIdleHook(nullptr);
    return result;
}

TEST_F(FrontEndTest, AlertConfirmAndPromptAnswerWithTheButtonPressed) {
    // The message box layout is written first, so the boxes can be built.
    velour_test::WriteFile(m_res.Library("layout\\MessageBox.xml"), velour_test::kMessageBoxLayout);
    ASSERT_NE(m_dialog, nullptr);
    m_dialog->ShowWindow(SW_SHOW);
    auto alert = [this] { return m_dialog->Alert(L"Saved", L"c", L"Fine"); };
    // OK answers 0, and closing answers -1.
    EXPECT_EQ(AnswerBox(UI::IDOK, L"", alert), 0);
    EXPECT_EQ(AnswerBox(0, L"", alert), -1);

    auto confirm = [this] { return m_dialog->Confirm(L"Delete?", L"c", L"Delete", L"Keep"); };
    // Yes answers 0, No answers 1, and closing answers -1.
    EXPECT_EQ(AnswerBox(UI::IDYES, L"", confirm), 0);
    EXPECT_EQ(AnswerBox(UI::IDNO, L"", confirm), 1);
    EXPECT_EQ(AnswerBox(0, L"", confirm), -1);

    // One button: OK answers 0 with the typed text; closing keeps the
    // caller's text.
    std::wstring edit = L"draft";
    std::wstring tips = L"name";
    // With an empty second button text, the prompt shows one button.
    auto promptOne = [&] { return m_dialog->Prompt(edit, tips, L"Name?", L"c", L"Save", L"", 10); };
    EXPECT_EQ(AnswerBox(UI::IDOK, L"final", promptOne), 0);
    EXPECT_EQ(edit, L"final");
    // Closing returns -1, and the typed "lost" is not written back.
    EXPECT_EQ(AnswerBox(0, L"lost", promptOne), -1);
    EXPECT_EQ(edit, L"final");
    // Two buttons: Yes 0, No 1.
    auto promptTwo = [&] { return m_dialog->Prompt(edit, tips, L"Name?", L"c", L"Save", L"Skip", 10); };
    EXPECT_EQ(AnswerBox(UI::IDYES, L"yes text", promptTwo), 0);
    EXPECT_EQ(edit, L"yes text");
    // With two buttons, the typed text is written back on No as well as on Yes.
    EXPECT_EQ(AnswerBox(UI::IDNO, L"no text", promptTwo), 1);
    EXPECT_EQ(edit, L"no text");
    // The owner window is enabled again after all the boxes.
    EXPECT_TRUE(::IsWindowEnabled(m_dialog->GetHWND()));
}

TEST_F(FrontEndTest, ModelessBoxReturnsAtOnce) {
    velour_test::WriteFile(m_res.Library("layout\\MessageBox.xml"), velour_test::kMessageBoxLayout);
    ASSERT_NE(m_dialog, nullptr);
    // The modeless box returns 0 at once, without waiting for an answer.
    EXPECT_EQ(m_dialog->MsgBoxModeless(L"t", L"c", 0, L"", L"", L"", 0, 1, 2), 0u);
    UI::CVelourMessageBox* box = nullptr;
    for (const auto& entry : UI::CVelourWindow::s_mapWndHost)
        if (auto* b = dynamic_cast<UI::CVelourMessageBox*>(entry.second)) box = b;
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(::IsWindowVisible(box->GetHWND()));
    // The owner stays enabled while the modeless box shows.
    EXPECT_TRUE(::IsWindowEnabled(m_dialog->GetHWND()));
}

TEST_F(FrontEndTest, AClosedActionSheetAnswersCancelled) {
    ASSERT_NE(m_dialog, nullptr);
    // The sheet's layouts as the library ships them: a dialog without its
    // layout is refused.
    for (const char* layout : {"ActionSheet.xml", "ActionSheetItem.xml", "ActionSheetButton.xml"}) {
        // Each shipped layout file is read whole in binary and written under layout in the
        // temporary library folder.
        std::ifstream in(std::string(VELOUR_SOURCE_DIR) + "/res/VelourUI/layout/" + layout, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        velour_test::WriteFile(m_res.Library(std::string("layout\\") + layout), text.str());
    }
    const HWND self = m_dialog->GetHWND();
    HWND sheet{};
    // The first active window that is not the dialog is taken to be the sheet and is closed with
    // WM_CLOSE. Once sheet is set, the hook does nothing more, so the close is posted once.
    plat::headless::SetIdleHook([self, &sheet] {
        const HWND active = ::GetActiveWindow();
        if (sheet || !active || active == self) return;
        sheet = active;
        ::PostMessage(sheet, WM_CLOSE, 0, 0);
    });
    const int result = m_dialog->ActionSheet({L"a", L"b"}, L"c", L"Cancel");
    plat::headless::SetIdleHook(nullptr);
    EXPECT_TRUE(sheet) << "no action sheet was shown";
    // Closing the sheet is answered with -1, not with an item index.
    EXPECT_EQ(result, -1);
}

TEST_F(FrontEndTest, ToastsJoinTheDialogOncePerText) {
    ASSERT_NE(m_dialog, nullptr);
    // Counts the dialog's children that are toasts.
    auto toasts = [this] {
        int n = 0;
        for (UI::CVelourView* child : m_dialog->GetAllChild())
            if (dynamic_cast<UI::CVelourToast*>(child)) ++n;
        return n;
    };
    m_dialog->Toast(L"saved", -1, 3, 0);
    EXPECT_EQ(toasts(), 1);
    m_dialog->Toast(L"saved", -1, 3, 0);  // the same text is shown already
    EXPECT_EQ(toasts(), 1);
    // A different text adds a second toast.
    m_dialog->Toast(L"sent", -1, 3, 0);
    EXPECT_EQ(toasts(), 2);
}

}  // namespace

namespace {

// A dialog that shows which caps-lock tip it keeps.
class CapsDialog : public UI::CVelourDialog {
public:
    // Exposes the caps-lock tip window the dialog keeps; null means no tip.
    HWND CapsTip() const { return m_hCapsLockTipsWnd; }
};

// Builds the field the way a layout file would. An XML node named VelourEditView, with Password
// set to true for a password field, is fed to InitAttribute, and the field is then placed at rect.
UI::CVelourEditView* MakeField(CVelourView* parent, bool password, const CRect& rect) {
    auto* edit = new UI::CVelourEditView(parent);
    UI::CXMLNode node;
    node.SetName(L"VelourEditView");
    if (password) node.SetAttribute(L"Password", L"true");
    edit->InitAttribute(node);
    edit->SetRect(rect);
    return edit;
}

// The low bit of GetKeyState is the toggle state of Caps Lock.
bool CapsLockOn() { return (::GetKeyState(VK_CAPITAL) & 1) != 0; }

void PressCapsLock() {
    // Each press flips Caps Lock, and Pump dispatches the key messages.
    plat::headless::KeyPress(VK_CAPITAL);
    Pump();
}

TEST_F(FacadeTest, CapsLockTipShowsUnderAFocusedPasswordField) {
    // The tip's shipped layout and picture are copied into the temporary library, with an image
    // entry giving one frame and the patch margins.
    const std::string shipped = std::string(VELOUR_SOURCE_DIR) + "/res/VelourUI/";
    velour_test::WriteFile(m_res.Library("layout\\CapsLockTips.xml"),
                           velour_test::ReadFile(shipped + "layout/CapsLockTips.xml"));
    velour_test::WriteFile(m_res.Library("image\\CapsLockTips.png"),
                           velour_test::ReadFile(shipped + "image/CapsLockTips.png"));
    velour_test::WriteFile(m_res.Library("value\\image.xml"),
                           "<Images><Image Name=\"CapsLockTips.png\" Frame=\"1\" Patch=\"6,10,6,6\"/></Images>");
    auto* dialog = NewDialog<CapsDialog>();
    ASSERT_NE(dialog, nullptr);
    ::SetWindowPos(dialog->GetHWND(), HWND(), 100, 100, 400, 300, SWP_NOZORDER);
    dialog->ShowWindow(SW_SHOW);
    ::SetFocus(dialog->GetHWND());
    Pump();
    // Caps Lock is switched off first, whatever state an earlier test left.
    if (CapsLockOn()) PressCapsLock();
    UI::CVelourEditView* password = MakeField(dialog, true, CRect(40, 20, 240, 50));
    UI::CVelourEditView* plain = MakeField(dialog, false, CRect(40, 80, 240, 110));
    // Focus goes to the password field; the tip is decided only on the idle pass.
    dialog->SetFocusView(password);

    dialog->OnIdle();
    EXPECT_FALSE(dialog->CapsTip()) << "Caps Lock is off";

    PressCapsLock();
    ASSERT_TRUE(CapsLockOn());
    dialog->OnIdle();
    const HWND tip = dialog->CapsTip();
    ASSERT_TRUE(::IsWindow(tip));
    EXPECT_TRUE(::IsWindowVisible(tip));
    // Its bottom-left corner sits half the picture's width left of the
    // field and the picture's height below it.
    const UI::CSize size = UI::VelourUI::GetImageSize(L"CapsLockTips.png");
    // The shipped picture is 150 wide. With the field at 40,20 to 240,50, the corner lies at x 40
    // - 75 = -35 and y 50 plus the picture's height, in client coordinates.
    ASSERT_EQ(size.cx, 150);
    POINT corner{40 - size.cx / 2, 50 + size.cy};
    ::ClientToScreen(dialog->GetHWND(), &corner);
    RECT shown{};
    ::GetWindowRect(tip, &shown);
    EXPECT_EQ(shown.left, corner.x);
    EXPECT_EQ(shown.bottom, corner.y);
    // A second idle pass with nothing changed keeps the same window.
    dialog->OnIdle();
    EXPECT_EQ(dialog->CapsTip(), tip) << "one tip while nothing changes";

    // The focus moves to a plain field: the tip goes.
    dialog->SetFocusView(plain);
    dialog->OnIdle();
    EXPECT_FALSE(dialog->CapsTip());
    // The kept handle is cleared at once, but the window itself is gone only after Pump.
    Pump();
    EXPECT_FALSE(::IsWindow(tip));

    // Back on the password field, then Caps Lock off: the tip goes.
    dialog->SetFocusView(password);
    dialog->OnIdle();
    const HWND again = dialog->CapsTip();
    EXPECT_TRUE(::IsWindow(again));
    // Caps Lock goes off while the focus stays on the password field.
    PressCapsLock();
    EXPECT_FALSE(CapsLockOn());
    dialog->OnIdle();
    EXPECT_FALSE(dialog->CapsTip());
    Pump();
    EXPECT_FALSE(::IsWindow(again));
    ::DestroyWindow(dialog->GetHWND());
}

}  // namespace
