/*
 * Implements the edit-test fixtures. A scroll view creates and owns an edit context and hands it
 * its rect and scroll information. Boxes are objects of a fixed size, and a bar is given a slider
 * of a fixed size. A dialog's message map sends edit text changes, scroll-top and scroll-bottom
 * notices and commands 1 to 60000 into one notice log. EditDialogTest registers the dialog class
 * once, makes and shows a dialog it remembers for Notices, pumps the queue, and at tear-down
 * destroys every hosted window.
 */
#include "edit_support.h"

#include "velourui/VelourScrollBar.h"

#include "plat/user_headless.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourWindow.h"
#include "velourui/XMLNode.h"

namespace edit_test {

// impl is null until the next line sets it, which is the case the null checks in SetScrollInfo and
// SetRect guard. MultiLine is set only when asked, so a FALSE call gives a single-line context.
CTestEditView::CTestEditView(UI::CVelourView* parent, BOOL multiLine) : UI::CVelourScrollView(parent) {
    impl = new UI::CVelourEditViewImpl(this);
    UI::CXMLNode node;
    node.SetName(L"VelourEditView");
    if (multiLine) node.SetAttribute(L"MultiLine", L"true");
    impl->Init(node);
}

// The view owns the context and deletes it.
CTestEditView::~CTestEditView() { delete impl; }

void CTestEditView::ResetScrollInfo() { impl->ResetScrollInfo(); }

// The vertical flag is dropped, and all scroll information goes to the context.
void CTestEditView::SetScrollInfo(const UI::ScrollInfo& info, BOOL) {
    if (impl != nullptr) impl->SetScrollInfo(info);
}

void CTestEditView::SetRect(const UI::CRect& rect) {
    // The base takes the rect first, and then the context gets the same rect.
    UI::CVelourScrollView::SetRect(rect);
    if (impl != nullptr) impl->SetRect(rect);
}

void CTestScrollView::RedrawView(BOOL update) {
    ++redraws;
    UI::CVelourScrollView::RedrawView(update);
}

CBoxObject::CBoxObject(UI::CVelourEditViewImpl* context, int32_t cx, int32_t cy, wchar_t letter)
    : UI::CVelourEditObject(context), m_letter(letter) {
    // The size is fixed here and not measured. The letter is what GetText reads.
    m_size = UI::CSize(cx, cy);
}

namespace {
// A slider whose wrap-content size is always the w x h it was built with. Its id 100001 is the
// slider child the header names.
class CFixedSlider : public UI::CVelourView {
public:
    CFixedSlider(UI::CVelourView* parent, int32_t w, int32_t h) : UI::CVelourView(parent), m_w(w), m_h(h) {
        SetId(100001);
    }
    void GetWrapContentSize(UI::CSize& size) override { size = UI::CSize(m_w, m_h); }

private:
    int32_t m_w, m_h;
};
}  // namespace

// The bar is made with no parent and then attached. dynamic_cast gives null when the view is not a
// scroll view. The slider is made as the bar's child.
UI::CVelourView* MakeBar(UI::CVelourView* scrollView, int32_t width, int32_t height) {
    auto* bar = new UI::CVelourScrollBar(nullptr);
    bar->SetParent(scrollView);
    bar->SetScrollView(dynamic_cast<UI::CVelourScrollView*>(scrollView));
    new CFixedSlider(bar, width, height);
    return bar;
}

void AddBoxes(UI::CVelourEditViewImpl* context, const std::vector<UI::CSize>& sizes) {
    // Each size becomes a box with the default letter 'x', inserted at the caret.
    for (const UI::CSize& s : sizes) context->InsertObject(new CBoxObject(context, s.cx, s.cy));
}

// All recorded handlers go through Record, so notices keeps the order of arrival whatever the
// message.
VELOUR_BEGIN_MESSAGE_MAP(CNoticeDialog, UI::CVelourDialog)
    messageMap.AddHandle(UI::WM_VELOUR_EDIT_TEXT_CHANGE, &CNoticeDialog::OnTextChange);
    messageMap.AddHandle(UI::WM_VELOUR_SCROLL_TOP, &CNoticeDialog::OnScrollTop);
    messageMap.AddHandle(UI::WM_VELOUR_SCROLL_BOTTOM, &CNoticeDialog::OnScrollBottom);
    messageMap.AddCommandRangeHandle(1, 60000, &CNoticeDialog::OnCommandAny);
VELOUR_END_MESSAGE_MAP()

void EditDialogTest::SetUp() {
    // Registers at most once per process, and skips the registration when a class with that name
    // already exists.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEX cls;
        if (!::GetClassInfoEx(L"VelourDialog", &cls)) {
            cls.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
            cls.lpfnWndProc = &UI::CVelourWindow::StaticWindowProc;
            cls.lpszClassName = L"VelourDialog";
            ASSERT_NE(::RegisterClassEx(&cls), 0);
        }
        registered = true;
    }
    // Turns on the headless clock's auto-advance for the dialog tests.
    plat::headless::SetAutoAdvanceClock(true);
}

void EditDialogTest::TearDown() {
    ::ReleaseCapture();
    // Handles are copied out first, so the loop does not walk s_mapWndHost while windows are being
    // destroyed. IsWindow skips any handle that has already gone.
    std::vector<HWND> windows;
    for (const auto& entry : UI::CVelourWindow::s_mapWndHost) windows.push_back(entry.first);
    for (HWND hwnd : windows)
        if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    // Delivers what the destruction left queued before the main window is cleared.
    Pump();
    UI::VelourUI::SetMainWnd(nullptr);
}

void EditDialogTest::Pump() {
    MSG m;
    while (::PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessage(&m);
    }
}

// On a failed Create the dialog is deleted, the test is marked failed, and null is returned with
// m_dialog unchanged. On success the window is sized to w + 14 by h + 14, shown, and pumped once.
CNoticeDialog* EditDialogTest::MakeDialog(int32_t w, int32_t h) {
    auto* dialog = new CNoticeDialog();
    if (!dialog->Create(HWND(), WS_POPUP)) {
        delete dialog;
        ADD_FAILURE() << "no window";
        return nullptr;
    }
    ::SetWindowPos(dialog->GetHWND(), HWND(), 0, 0, w + 14, h + 14, SWP_NOZORDER | SWP_NOACTIVATE);
    dialog->ShowWindow(SW_SHOW);
    Pump();
    m_dialog = dialog;
    return dialog;
}

std::vector<Notice> EditDialogTest::Notices(UINT message) const {
    std::vector<Notice> out;
    // With no dialog made, the result is empty.
    if (m_dialog == nullptr) return out;
    for (const Notice& n : m_dialog->notices)
        if (n.message == message) out.push_back(n);
    return out;
}

}  // namespace edit_test
