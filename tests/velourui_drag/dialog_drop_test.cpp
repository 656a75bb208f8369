// Drops on a real dialog: registered by its drag formats, the view under the
// cursor found through the view tree, the message reaching the dialog's map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/clipboard.h"
#include "plat/dnd.h"
#include "plat/user.h"
#include "velourui/DataObject.h"
#include "velourui/DropSource.h"
#include "velourui/DropTarget.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/VelourView.h"

namespace UI {
namespace {

class DropDialog : public CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    // Copies the string that wParam points to at once, so the record stays valid after the message
    // returns; lParam is kept as the view the drop landed on.
    LRESULT OnDropText(WPARAM wParam, LPARAM lParam) {
        got.push_back(L"text:" + *reinterpret_cast<const std::wstring*>(wParam));
        targets.push_back(lParam);
        return 1;
    }
    // Reads wParam as the dragged view and records its id, so a drag of the left view logs
    // "view:1".
    LRESULT OnDropView(WPARAM wParam, LPARAM lParam) {
        got.push_back(L"view:" + std::to_wstring(reinterpret_cast<CVelourView*>(wParam)->GetId()));
        targets.push_back(lParam);
        return 1;
    }
    // Each handled drop appends one tag plus payload here, and its lParam to targets at the same
    // index; the tests compare targets with the view pointers.
    std::vector<std::wstring> got;
    std::vector<LPARAM> targets;
};

// Sends the two drop messages to the handlers above and names CVelourDialog as the base map.
VELOUR_BEGIN_MESSAGE_MAP(DropDialog, CVelourDialog)
    messageMap.AddHandle(WM_VELOUR_DROP_TEXT, &DropDialog::OnDropText);
    messageMap.AddHandle(WM_VELOUR_DROP_VIEW, &DropDialog::OnDropView);
VELOUR_END_MESSAGE_MAP()

class DialogDropTest : public ::testing::Test {
protected:
    // Places the dialog at screen (100, 50), 300 by 200. The left view covers client x 0 to 99 and
    // the right view covers x 150 to 249.
    void SetUp() override {
        WNDCLASSEX cls;
        cls.style = CS_DBLCLKS;
        // The class procedure is CVelourWindow::StaticWindowProc, so messages to the dialog's
        // window reach its message map.
        cls.lpfnWndProc = &CVelourWindow::StaticWindowProc;
        cls.lpszClassName = L"VelourDialog";
        RegisterClassEx(&cls);
        ASSERT_TRUE(dialog.Create(HWND(), WS_POPUP));
        ::SetWindowPos(dialog.GetHWND(), HWND(), 100, 50, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
        left = new CVelourView(&dialog);
        left->SetId(1);
        left->SetRect(CRect(0, 0, 100, 100));
        right = new CVelourView(&dialog);
        right->SetId(2);
        right->SetRect(CRect(150, 0, 250, 100));
        viewFormat = CVelourUIHelper::GetViewClipboardFormat();
    }
    // Dispatches everything queued, so posted drop messages reach the dialog only when this runs.
    void Pump() {
        MSG msg;
        while (PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    }
    // Screen points over the window at client x, y = 20.
    plat::headless::DragInput Over(int32_t x, DWORD keys = MK_LBUTTON) {
        // Screen x is 100 + client x and screen y is 50 + 20 = 70, so Over(200) gives (300, 70),
        // inside the right view. Keys of 0 mean the button is released, which ends the drag.
        return {dialog.GetHWND(), POINT{100 + x, 70}, keys, false};
    }

    DropDialog dialog;
    CVelourView* left = nullptr;
    CVelourView* right = nullptr;
    // The view clipboard format, read once in SetUp and used as the drag list in the view test.
    UINT viewFormat = 0;
};

TEST_F(DialogDropTest, TextFromAnotherProgramLandsOnTheViewThatTakesText) {
    // The dialog and the right view list CF_TEXT while the data holds CF_UNICODETEXT; the test
    // expects the text to be taken anyway. The left view gets no drag list.
    dialog.SetDrag({CF_TEXT});
    right->SetDrag({CF_TEXT});
    plat::DragData data;
    data.SetText(CF_UNICODETEXT, L"dropped");
    struct Hand : plat::DropSource {
        // Keeps dragging while the left button is down and drops once it is released, recording
        // each feedback effect in order.
        Step QueryContinueDrag(bool, DWORD keys) override { return keys & MK_LBUTTON ? Step::Continue : Step::Drop; }
        void GiveFeedback(DWORD effect) override { effects.push_back(effect); }
        std::vector<DWORD> effects;
    } hand;
    // Client x 60 is over the left view, which has no formats, so it reports none. Client x 200 is
    // over the right view, and the last step releases the button there.
    plat::headless::QueueDragInput({Over(50), Over(60), Over(200), Over(200, 0)});
    const plat::DragOutcome outcome = plat::DoDragDrop(data, hand, DROPEFFECT_COPY);
    EXPECT_EQ(outcome.result, plat::DragResult::Dropped);
    EXPECT_EQ(outcome.effect, DROPEFFECT_COPY);
    // Entering takes the format; between the views nobody takes it.
    EXPECT_EQ(hand.effects, (std::vector<DWORD>{DROPEFFECT_COPY, DROPEFFECT_NONE, DROPEFFECT_COPY}));
    // No Pump comes before this check, so the text message must have been handled during the drop
    // itself.
    EXPECT_EQ(dialog.got, std::vector<std::wstring>{L"text:dropped"});
    EXPECT_EQ(dialog.targets, std::vector<LPARAM>{reinterpret_cast<LPARAM>(right)});
}

TEST_F(DialogDropTest, AViewDraggedOntoItsNeighbourIsToldAfterTheDrag) {
    // Only the dialog and the right view list the view format, so the left view, which starts the
    // drag, cannot receive its own drop.
    dialog.SetDrag({viewFormat});
    right->SetDrag({viewFormat});
    auto* data = new CDataObject();
    ASSERT_TRUE(data->SetView(left));
    // The drop source is built for the left view with grab point (10, 20). It and the data object
    // are counted references that the test releases after the drag.
    auto* source = new CDropSource(left, POINT{10, 20});
    plat::headless::QueueDragInput({Over(10), Over(200), Over(200, 0)});
    DWORD effect = 0;
    // This is the overload that takes data-object and drop-source pointers and writes the final
    // effect through its last argument.
    EXPECT_EQ(DoDragDrop(data, source, DROPEFFECT_COPY, &effect), DRAGDROP_S_DROP);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    data->Release();
    source->Release();
    // Unlike text, the view drop is posted, so the dialog has no record until the queue is pumped.
    EXPECT_TRUE(dialog.got.empty());
    Pump();
    // wParam names the dragged left view (id 1), and lParam names the right view it was dropped
    // on.
    EXPECT_EQ(dialog.got, std::vector<std::wstring>{L"view:1"});
    EXPECT_EQ(dialog.targets, std::vector<LPARAM>{reinterpret_cast<LPARAM>(right)});
}

}  // namespace
}  // namespace UI
