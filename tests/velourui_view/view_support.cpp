/*
 * Registers CRecordView with the view factory when the program loads, so any layout that names
 * that class builds a recording view. Each logging override appends one line to g_log and then
 * forwards to CVelourRelativeLayout, so tests can compare the log against the expected call order.
 * Repaints and visibility changes only bump counters. ResourceTest points the resource manager at
 * a fresh temporary folder and clears the string table and the log around each test.
 */
#include "view_support.h"

#include "velourui/XMLNode.h"

namespace view_test {

std::vector<std::wstring> g_log;

namespace {
// The constructor of this static object runs during static initialisation, before any test can
// build a layout.
struct Registration {
    Registration() { UI::CVelourFactory::GetInstance()->Register("CRecordView", &CRecordView::Create); }
} s_registration;
}  // namespace

std::wstring Name(const UI::CVelourView* view) {
    const std::wstring name = view->GetAttribute(L"Name");
    // With no Name attribute the Id is used instead, so a view with Id 7 logs "new 7".
    return name.empty() ? std::to_wstring(view->GetId()) : name;
}

void Log(const UI::CVelourView* view, const std::wstring& what) {
    g_log.push_back(what + L" " + Name(view));
}

// Name is not set yet during construction, so the "new" entry always carries the Id.
CRecordView::CRecordView(UI::CVelourView* parent) : UI::CVelourRelativeLayout(parent) { Log(this, L"new"); }
CRecordView::~CRecordView() { Log(this, L"delete"); }
UI::CVelourView* CRecordView::Create(UI::CVelourView* parent) { return new CRecordView(parent); }

void CRecordView::InitAttribute(const UI::CXMLNode& node) {
    std::wstring name;
    // Name is copied in before logging, so the "attr" entry and all later entries carry the name,
    // and "attr" comes before anything the base reader logs.
    if (node.GetAttribute(L"Name", name))
        SetAttribute(L"Name", name);
    Log(this, L"attr");
    UI::CVelourRelativeLayout::InitAttribute(node);
}
void CRecordView::SetId(int32_t id) {
    // Logs the incoming value directly rather than through Name, which would still show the old
    // Id.
    g_log.push_back(L"set Id " + std::to_wstring(id));
    UI::CVelourRelativeLayout::SetId(id);
}
void CRecordView::SetText(const std::wstring& text) {
    Log(this, L"set Text " + text);
    UI::CVelourRelativeLayout::SetText(text);
}
void CRecordView::SetTips(const std::wstring& tips) {
    Log(this, L"set Tips " + tips);
    UI::CVelourRelativeLayout::SetTips(tips);
}
void CRecordView::SetState(UI::ViewState state) {
    Log(this, L"set State " + std::to_wstring(static_cast<int>(state)));
    UI::CVelourRelativeLayout::SetState(state);
}
void CRecordView::SetFocus(BOOL focus) {
    Log(this, L"set Focus " + std::to_wstring(focus));
    UI::CVelourRelativeLayout::SetFocus(focus);
}
void CRecordView::SetImage(const std::wstring& image) {
    Log(this, L"set Image " + image);
    UI::CVelourRelativeLayout::SetImage(image);
}
void CRecordView::SetColor(const std::wstring& color) {
    Log(this, L"set Color " + color);
    UI::CVelourRelativeLayout::SetColor(color);
}
void CRecordView::SetLayoutWidth(int32_t width) {
    Log(this, L"set LayoutWidth " + std::to_wstring(width));
    UI::CVelourRelativeLayout::SetLayoutWidth(width);
}
void CRecordView::SetLayoutMargin(UI::LayoutMargin margin) {
    // Only the left margin is logged.
    Log(this, L"set Margin " + std::to_wstring(margin.left));
    UI::CVelourRelativeLayout::SetLayoutMargin(margin);
}
void CRecordView::SetLayoutToRightOf(int32_t id, int32_t offset) {
    Log(this, L"set ToRightOf " + std::to_wstring(id) + L"," + std::to_wstring(offset));
    UI::CVelourRelativeLayout::SetLayoutToRightOf(id, offset);
}
void CRecordView::SetLayoutAlignParentRight(int32_t offset) {
    Log(this, L"set AlignParentRight " + std::to_wstring(offset));
    UI::CVelourRelativeLayout::SetLayoutAlignParentRight(offset);
}
void CRecordView::SetAllowGetChild(BOOL allow) {
    Log(this, L"set AllowGetChild " + std::to_wstring(allow));
    UI::CVelourRelativeLayout::SetAllowGetChild(allow);
}
void CRecordView::HandleBuildFinish() {
    Log(this, L"finish");
    UI::CVelourRelativeLayout::HandleBuildFinish();
}
void CRecordView::HandleVisibleStateChange() {
    ++visibleChanges;
    UI::CVelourRelativeLayout::HandleVisibleStateChange();
}
void CRecordView::RedrawView(BOOL update) {
    ++redraws;
    UI::CVelourRelativeLayout::RedrawView(update);
}

// m_tmp is declared before m_res, so the temporary folder exists before the resource folders are
// built in it.
ResourceTest::ResourceTest() : m_res(m_tmp, plat::WideToUtf8(UI::CResourceManager::GetModuleName())) {
    UI::CResourceManager::SetResourceFolder(velour_test::W(m_tmp / "res"));
    UI::CStringManager::ReleaseInstance();
    g_log.clear();
}

ResourceTest::~ResourceTest() {
    UI::CStringManager::ReleaseInstance();
    UI::CResourceManager::SetResourceFolder(L"");
}

void ResourceTest::Layout(const std::string& name, const std::string& xml, bool library) {
    const std::string id = "layout\\" + name;
    // For example, name "main.xml" writes layout\main.xml on the chosen side.
    velour_test::WriteFile(library ? m_res.Library(id) : m_res.Application(id), xml);
}

void ResourceTest::Strings(const std::string& entries) {
    velour_test::WriteFile(m_res.Application("string\\zh-CN\\string.xml"), "<Strings>" + entries + "</Strings>");
    // Released after writing, so the next string lookup cannot use a table loaded before these
    // entries existed.
    UI::CStringManager::ReleaseInstance();
}

}  // namespace view_test
