/*
 * Sets up a fixture for view tests. ViewTest points the resource manager at a fresh temporary
 * "res" folder, and each resource writer releases the string, image or colour manager singleton so
 * its next use reads the new file. The dialog is made lazily; Build fills it from a layout and
 * View looks up its children. CRecordDialog keeps the notifications its message map receives, and
 * ViewTest::Pump adds the messages posted to its window instead of dispatching them. Canvas is a
 * memory DC over a bitmap whose bits tests read directly.
 */
#include "view_fixture.h"

#include "image_fixture.h"
#include "plat/image.h"
#include "plat/text.h"
#include "plat/user.h"
#include "velourui/BuildHelper.h"
#include "velourui/ColorManager.h"
#include "velourui/ImageManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringManager.h"
#include "velourui/VelourCheckBox.h"
#include "velourui/VelourListView.h"
#include "velourui/VelourRadioButton.h"
#include "velourui/VelourUI.h"

namespace view_test {

// Three notifications go through Record, so they reach messages and onMessage. The double-click
// notice goes only into dispatched.
VELOUR_BEGIN_MESSAGE_MAP(CRecordDialog, UI::CVelourDialog)
    messageMap.AddHandle(UI::WM_VELOUR_RADIO_CHECKED_CHANGE, &CRecordDialog::OnRadioCheckedChange);
    messageMap.AddHandle(UI::WM_VELOUR_CHECKED_STATE_CHANGE, &CRecordDialog::OnCheckedStateChange);
    messageMap.AddHandle(UI::WM_VELOUR_LIST_CHECK_CHANGE, &CRecordDialog::OnListCheckChange);
    messageMap.AddHandle(UI::WM_VELOUR_LIST_ITEM_DBLCLK, &CRecordDialog::OnItemDblClk);
VELOUR_END_MESSAGE_MAP()

LRESULT CRecordDialog::OnListCheckChange(WPARAM wParam, LPARAM lParam) {
    Record(UI::WM_VELOUR_LIST_CHECK_CHANGE, wParam, lParam);
    return 1;
}

// Kept apart from messages, so Messages() and onMessage never see double-clicks.
LRESULT CRecordDialog::OnItemDblClk(WPARAM wParam, LPARAM lParam) {
    dispatched.push_back({UI::WM_VELOUR_LIST_ITEM_DBLCLK, wParam, lParam});
    return 1;
}

LRESULT CRecordDialog::OnRadioCheckedChange(WPARAM wParam, LPARAM lParam) {
    Record(UI::WM_VELOUR_RADIO_CHECKED_CHANGE, wParam, lParam);
    return 1;
}

LRESULT CRecordDialog::OnCheckedStateChange(WPARAM wParam, LPARAM lParam) {
    Record(UI::WM_VELOUR_CHECKED_STATE_CHANGE, wParam, lParam);
    return 1;
}

// onMessage gets a reference into messages, which is only valid until the next push_back.
void CRecordDialog::Record(UINT message, WPARAM wParam, LPARAM lParam) {
    messages.push_back({message, wParam, lParam});
    if (onMessage)
        onMessage(messages.back());
}

// Messages to the dialog's window are recorded instead of dispatched when they are WM_COMMAND or
// fall in 2025 to 2123 inclusive. Anything else, including thread messages with a null hwnd, runs
// as usual. Before Dialog() is called, nothing is diverted.
void ViewTest::Pump() {
    MSG msg;
    while (::PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) {
        if (m_pDialog && msg.hwnd == m_pDialog->GetHWND() &&
            (msg.message == WM_COMMAND || (msg.message >= 2025 && msg.message <= 2123))) {
            m_pDialog->Record(msg.message, msg.wParam, msg.lParam);
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}

// Dispatches everything; the fixture's destructor uses it so the window's destruction messages
// run.
void Pump() {
    MSG msg;
    while (::PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}

// Stride is in pixels, from the bitmap's row bytes over four; for example, a row of 160 bytes
// gives 40. At() relies on bmBits, so the bitmap's bits must be addressable.
Canvas::Canvas(int32_t width, int32_t height) : m_width(width), m_height(height) {
    m_dc = CreateCompatibleDC(nullptr);
    m_bitmap = CreateCompatibleBitmap(nullptr, width, height);
    m_old = SelectObject(m_dc, m_bitmap);
    BITMAP info;
    GetObject(m_bitmap, sizeof(info), &info);
    m_bits = static_cast<uint32_t*>(info.bmBits);
    m_stride = info.bmWidthBytes / 4;
    Clear();
}

Canvas::~Canvas() {
    SelectObject(m_dc, m_old);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
}

// Clears stride times height pixels, so any row padding is cleared too.
void Canvas::Clear() {
    for (int32_t i = 0; i < m_stride * m_height; ++i)
        m_bits[i] = 0;
}

// Half-open bounds: (0, 0, 2, 3) tests 6 pixels and (5, 5, 5, 9) tests none.
int32_t Canvas::Count(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const std::function<bool(Pixel)>& match) const {
    int32_t n = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            if (match(At(x, y)))
                ++n;
    return n;
}

// m_tmp is declared before m_res, so the folder exists when m_res creates "res/VelourUI" and
// "res/<module>" in it. The singletons are released so none keeps resources from an earlier test.
// WinMain runs only when the "VelourDialog" class is not yet registered, so once per process.
ViewTest::ViewTest() : m_res(m_tmp, plat::WideToUtf8(UI::CResourceManager::GetModuleName())) {
    UI::CResourceManager::SetResourceFolder(velour_test::W(m_tmp / "res"));
    UI::CStringManager::ReleaseInstance();
    UI::CImageManager::ReleaseInstance();
    UI::CColorManager::ReleaseInstance();
    WNDCLASSEX cls;
    if (!::GetClassInfoEx(L"VelourDialog", &cls))
        UI::VelourUI::WinMain(nullptr, L"", 0);
}

// The window is destroyed and its messages are pumped before the singletons are released. The
// resource folder is reset last, so no later test reads this one's files.
ViewTest::~ViewTest() {
    if (m_pDialog)
        ::DestroyWindow(m_pDialog->GetHWND());
    m_pDialog = nullptr;
    view_test::Pump();
    UI::CStringManager::ReleaseInstance();
    UI::CImageManager::ReleaseInstance();
    UI::CColorManager::ReleaseInstance();
    UI::CResourceManager::SetResourceFolder(L"");
}

void ViewTest::Layout(const std::string& name, const std::string& xml) {
    velour_test::WriteFile(m_res.Application("layout\\" + name), xml);
}

// The strip is frameWidth times the frame count wide; 3 frames of 10x8 give a 30x8 image with
// frame 2 at x = 20. The Graphics object is scoped so drawing ends before the save. Each entry is
// keyed by name, so writing a name again replaces its entry.
void ViewTest::StripImage(const std::string& name, const std::vector<Pixel>& frames, int32_t frameWidth,
                              int32_t frameHeight, const std::string& patch) {
    plat::Image strip(frameWidth * static_cast<int32_t>(frames.size()), frameHeight);
    {
        plat::Graphics g(&strip);
        for (size_t i = 0; i < frames.size(); ++i) {
            const Pixel p = frames[i];
            const plat::Color c(static_cast<plat::ARGB>(p));
            g.FillRectangle(plat::SolidBrush(c),
                            plat::Rect{frameWidth * static_cast<int32_t>(i), 0, frameWidth, frameHeight});
        }
    }
    std::vector<uint8_t> bytes;
    EXPECT_EQ(strip.SaveToMemory(plat::ImageFormat::Png, &bytes), plat::Status::Ok);
    velour_test::WriteFile(m_res.Application("image\\" + name), std::string(bytes.begin(), bytes.end()));
    m_imageEntries[name] = "<I Name=\"" + name + "\" Frame=\"" + std::to_string(frames.size()) + "\" Patch=\"" +
                           patch + "\"/>";
    WriteImageList();
}

void ViewTest::RawImage(const std::string& name, const std::string& bytes) {
    velour_test::WriteFile(m_res.Application("image\\" + name), bytes);
}

// Rewrites the whole list from the map in name order, then drops the image manager so it rereads
// the list.
void ViewTest::WriteImageList() {
    std::string xml = "<I>";
    for (const auto& [name, entry] : m_imageEntries)
        xml += entry;
    velour_test::WriteFile(m_res.Application("value\\image.xml"), xml + "</I>");
    UI::CImageManager::ReleaseInstance();
}

void ViewTest::Colors(const std::string& entries) {
    // Colours live under "value\color.xml" inside a <C> root.
    velour_test::WriteFile(m_res.Application("value\\color.xml"), "<C>" + entries + "</C>");
    UI::CColorManager::ReleaseInstance();
}

void ViewTest::Strings(const std::string& entries) {
    // Strings are written only for zh-CN.
    velour_test::WriteFile(m_res.Application("string\\zh-CN\\string.xml"), "<Strings>" + entries + "</Strings>");
    UI::CStringManager::ReleaseInstance();
}

// A failed Create is reported but the dialog is still returned and sized to 400x300.
CRecordDialog* ViewTest::Dialog() {
    if (!m_pDialog) {
        m_pDialog = new CRecordDialog();
        if (!m_pDialog->Create(HWND(), WS_POPUP)) {
            ADD_FAILURE() << "no dialog window";
        }
        m_pDialog->SetRect(UI::CRect(0, 0, 400, 300));
    }
    return m_pDialog;
}

void ViewTest::Build(const std::string& layout) {
    UI::CBuildHelper::BuildView(plat::Utf8ToWide(layout), Dialog());
    Dialog()->SetRect(UI::CRect(0, 0, 400, 300));
}

UI::CVelourView* ViewTest::View(int32_t id) { return Dialog()->GetChildById(id); }

// Empty before the dialog exists; dispatched double-clicks are not included.
std::vector<Message> ViewTest::Messages(UINT message) const {
    std::vector<Message> out;
    if (m_pDialog)
        for (const Message& m : m_pDialog->messages)
            if (m.message == message)
                out.push_back(m);
    return out;
}

void Place(UI::CVelourView* view, int32_t width, int32_t height) {
    view->SetLayoutWidth(width);
    view->SetLayoutHeight(height);
    view->SetLayoutAlignParentLeft(0);
    view->SetLayoutAlignParentTop(0);
}

// Halves round down: the rect (10,20)-(30,25) gives (20, 22).
UI::CPoint Centre(const UI::CVelourView* view) {
    const UI::CRect r = view->GetRect();
    return UI::CPoint(r.left + r.Width() / 2, r.top + r.Height() / 2);
}

// The up is sent whatever the down set in handled.
void Click(UI::CVelourView* view) {
    BOOL handled = FALSE;
    view->HandleLButtonDown(Centre(view), handled);
    view->HandleLButtonUp(Centre(view));
}

}  // namespace view_test
