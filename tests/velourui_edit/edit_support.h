// Fixtures of the edit tests: an edit context on a small scrolling view, a
// dialog that records the notices it gets, and objects of a fixed size.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plat/user.h"
#include "velourui/EditCommand.h"
#include "velourui/EditLayoutEngine.h"
#include "velourui/EditObjects.h"
#include "velourui/EditViewImpl.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourScrollView.h"

namespace edit_test {

// A scrolling view whose content is an edit context, wired as the edit view
// wires it: the scroll information goes through the engine.
class CTestEditView : public UI::CVelourScrollView {
public:
    explicit CTestEditView(UI::CVelourView* parent = nullptr, BOOL multiLine = TRUE);
    ~CTestEditView() override;

    void ResetScrollInfo() override;
    void SetScrollInfo(const UI::ScrollInfo& info, BOOL vertical) override;
    void SetRect(const UI::CRect& rect) override;

    UI::CVelourEditViewImpl* impl = nullptr;
};

// A bar whose slider (child 100001) is a fixed width wide and height high.
UI::CVelourView* MakeBar(UI::CVelourView* scrollView, int32_t width, int32_t height = 0);

// Gives a scroll view a ready-made vertical bar (owned by the view).
class CBarAccess : public UI::CVelourScrollView {
public:
    static void SetVertBar(UI::CVelourScrollView* view, UI::CVelourView* bar) {
        // Through a member pointer: the view is not a CBarAccess.
        view->*(&CBarAccess::m_pVertScrollBar) = bar;
    }
};

// A scrolling view with a fixed content extent.
class CTestScrollView : public UI::CVelourScrollView {
public:
    explicit CTestScrollView(UI::CVelourView* parent = nullptr) : UI::CVelourScrollView(parent) {}
    void ResetScrollInfo() override {}
    void RedrawView(BOOL update) override;
    int redraws = 0;
};

// An object of a fixed size that reads as one letter.
class CBoxObject : public UI::CVelourEditObject {
public:
    CBoxObject(UI::CVelourEditViewImpl* context, int32_t cx, int32_t cy, wchar_t letter = L'x');
    std::wstring GetText() const override { return std::wstring(1, m_letter); }

private:
    wchar_t m_letter;
};

// Puts boxes into the content at the caret, as the commands do.
void AddBoxes(UI::CVelourEditViewImpl* context, const std::vector<UI::CSize>& sizes);

struct Notice {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class CNoticeDialog : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    CNoticeDialog() : UI::CVelourDialog(std::wstring()) {}
    LRESULT OnTextChange(WPARAM wParam, LPARAM lParam) { return Record(UI::WM_VELOUR_EDIT_TEXT_CHANGE, wParam, lParam); }
    LRESULT OnScrollTop(WPARAM wParam, LPARAM lParam) { return Record(UI::WM_VELOUR_SCROLL_TOP, wParam, lParam); }
    LRESULT OnScrollBottom(WPARAM wParam, LPARAM lParam) {
        return Record(UI::WM_VELOUR_SCROLL_BOTTOM, wParam, lParam);
    }
    void OnCommandAny(UINT, WPARAM id, LPARAM source) { Record(WM_COMMAND, id, source); }
    LRESULT Record(UINT message, WPARAM wParam, LPARAM lParam) {
        notices.push_back(Notice{message, wParam, lParam});
        return 1;
    }
    std::vector<Notice> notices;
};

class EditDialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static void Pump();
    // A shown modeless dialog of client size w x h whose initialisation
    // has finished.
    CNoticeDialog* MakeDialog(int32_t w, int32_t h);
    // Notices of one message number, in order.
    std::vector<Notice> Notices(UINT message) const;

    CNoticeDialog* m_dialog = nullptr;
};

}  // namespace edit_test
