// Shared fixtures of the view tests: resource folders in a temporary folder
// with layout files, and a view class that records what happens to it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/text.h"
#include "res_test_support.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringManager.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourRelativeLayout.h"
#include "velourui/VelourView.h"

namespace view_test {

// What the recording views saw, in call order.
extern std::vector<std::wstring> g_log;
std::wstring Name(const UI::CVelourView* view);

// Logs construction ("new"), attributes ("attr"), every setter the
// attribute reader calls ("set <what> <value>"), HandleBuildFinish
// ("finish"), repaints ("redraw") and deletion ("delete"), each followed by
// the view's Id (or its "Name" user attribute when set).
class CRecordView : public UI::CVelourRelativeLayout {
public:
    explicit CRecordView(UI::CVelourView* parent = nullptr);
    ~CRecordView() override;
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override { return L"CRecordView"; }

    void InitAttribute(const UI::CXMLNode& node) override;
    void SetId(int32_t id) override;
    void SetText(const std::wstring& text) override;
    void SetTips(const std::wstring& tips) override;
    void SetState(UI::ViewState state) override;
    void SetFocus(BOOL focus) override;
    void SetImage(const std::wstring& image) override;
    void SetColor(const std::wstring& color) override;
    void SetLayoutWidth(int32_t width) override;
    void SetLayoutMargin(UI::LayoutMargin margin) override;
    void SetLayoutToRightOf(int32_t id, int32_t offset) override;
    void SetLayoutAlignParentRight(int32_t offset) override;
    void SetAllowGetChild(BOOL allow) override;
    void HandleBuildFinish() override;
    void HandleVisibleStateChange() override;
    void RedrawView(BOOL update) override;

    int redraws = 0;
    int visibleChanges = 0;
};

void Log(const UI::CVelourView* view, const std::wstring& what);

// Resource folders for one test, with the string table reset around it.
class ResourceTest : public ::testing::Test {
protected:
    ResourceTest();
    ~ResourceTest() override;

    // Writes "layout\<name>" on the application's (or library's) side.
    void Layout(const std::string& name, const std::string& xml, bool library = false);
    void Strings(const std::string& entries);

    velour_test::TempFolder m_tmp;
    velour_test::ResourceFolders m_res;
};

}  // namespace view_test
