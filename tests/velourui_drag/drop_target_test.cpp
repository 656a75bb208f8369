// The drop target: which format a drag is taken in, which view it lands on,
// and what the dialog is told when it drops.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/clipboard.h"
#include "plat/dnd.h"
#include "plat/gdi.h"
#include "plat/user.h"
#include "velourui/DataObject.h"
#include "velourui/DropSource.h"
#include "velourui/DropTarget.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/VelourView.h"

namespace UI {
namespace {

// Shorthand for the library's view clipboard format, which the view-drag tests register and
// accept.
UINT ViewClipFormat() { return CVelourUIHelper::GetViewClipboardFormat(); }

// What the window was told, in order; each handler looks at its data while
// the message is handled.
struct Delivery {
    // One logged drop message with whatever the window procedure read from its payload while
    // handling it.
    UINT message = 0;
    LPARAM target = 0;
    std::wstring text;
    // Filled from the DragData that wParam points to, so that data must still be alive when a
    // posted message is handled.
    std::vector<std::wstring> files;
    // Stays 0 if wParam is not a bitmap that GetObject can describe.
    uint32_t firstPixel = 0;
    int32_t width = 0;
    WPARAM wParam = 0;
};
// Set in SetUp and cleared in TearDown; the window procedure logs only while it is non-null.
std::vector<Delivery>* g_log = nullptr;

LRESULT CALLBACK_Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Treats the drop messages as the id range from BITMAP to VIEW, and the tests expect TEXT and
    // FILES to fall inside it. Every other message goes to DefWindowProc.
    if (msg >= WM_VELOUR_DROP_BITMAP && msg <= WM_VELOUR_DROP_VIEW && g_log != nullptr) {
        Delivery d;
        d.message = msg;
        d.target = lParam;
        d.wParam = wParam;
        // The string lives only while the message is handled, so it is copied here.
        if (msg == WM_VELOUR_DROP_TEXT) d.text = *reinterpret_cast<const std::wstring*>(wParam);
        if (msg == WM_VELOUR_DROP_FILES)
            CVelourUIHelper::GetFileFromClipboard(reinterpret_cast<const plat::DragData*>(wParam), d.files);
        if (msg == WM_VELOUR_DROP_BITMAP) {
            BITMAP bm;
            // GetObject returns 0 for a handle that is not a bitmap. In that case width and
            // firstPixel keep their zero defaults.
            if (GetObject(reinterpret_cast<HBITMAP>(wParam), sizeof bm, &bm) != 0) {
                d.width = bm.bmWidth;
                // Copies the first pixel's four bytes straight from the bitmap's bits.
                std::memcpy(&d.firstPixel, bm.bmBits, 4);
            }
        }
        g_log->push_back(d);
        return 1;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A dialog stand-in: a view with two children side by side, each accepting
// some formats, and the drop target as its second base.
class TestDialog : public CVelourView, public CDropTarget {
public:
    // Both children take this object as their parent.
    TestDialog() : left(this), right(this) {}
    // Records every point the target asks about, so tests can check that screen points were turned
    // into client points.
    void HandleDragMouseMove(const CPoint& point) override { moves.push_back(point); }
    // x below 50 picks the left child and anything else picks the right. The child is returned
    // only if its list holds the format. For example, x 70 with the view format gives the right
    // child only when rightAccepts lists that format.
    CVelourView* HitTestDrag(const CPoint& point, UINT format) override {
        CVelourView* child = point.x < 50 ? &left : &right;
        const std::vector<UINT>& accepts = point.x < 50 ? leftAccepts : rightAccepts;
        for (UINT f : accepts)
            if (f == format) return child;
        return nullptr;
    }
    CVelourView left;
    CVelourView right;
    std::vector<UINT> leftAccepts;
    std::vector<UINT> rightAccepts;
    std::vector<CPoint> moves;
};

class DropTargetTest : public ::testing::Test {
protected:
    // The window's screen origin; client x is screen x minus 200.
    static constexpr int32_t kX = 200, kY = 100;

    void SetUp() override {
        g_log = &log;
        WNDCLASSEX cls;
        cls.lpfnWndProc = CALLBACK_Proc;
        cls.lpszClassName = L"DropTargetTestWindow";
        RegisterClassEx(&cls);  // once per process; later calls fail harmlessly
        // A 100 by 60 window, so client x 0 to 49 falls to the left child and 50 to 99 to the
        // right.
        hwnd = CreateWindowEx(0, L"DropTargetTestWindow", L"", WS_POPUP, kX, kY, 100, 60, HWND());
        ASSERT_TRUE(hwnd);
        dialog = std::make_unique<TestDialog>();
    }
    void TearDown() override {
        // The dialog is destroyed before the window, so its registration on hwnd goes while the
        // window still exists.
        dialog.reset();
        DestroyWindow(hwnd);
        g_log = nullptr;
    }
    void Pump() {
        MSG msg;
        while (PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    }
    // Over the window at client x, then a drop there.
    void DragTo(const plat::DragData& data, std::vector<int32_t> xs, bool drop = true) {
        std::vector<plat::headless::DragInput> steps;
        // Each x becomes a screen point 10 below the top with the left button held. The drop step
        // repeats the last x with no buttons, so {10, 20} ends with a drop at screen (220, 110).
        for (int32_t x : xs) steps.push_back({hwnd, POINT{kX + x, kY + 10}, MK_LBUTTON, false});
        if (drop) steps.push_back({hwnd, POINT{kX + xs.back(), kY + 10}, 0, false});
        plat::headless::QueueDragInput(steps);
        // Continues while the left button is down and drops when it is released, collecting
        // feedback effects.
        struct Release : plat::DropSource {
            Step QueryContinueDrag(bool, DWORD keys) override { return keys & MK_LBUTTON ? Step::Continue : Step::Drop; }
            void GiveFeedback(DWORD effect) override { effects.push_back(effect); }
            std::vector<DWORD> effects;
        } source;
        outcome = plat::DoDragDrop(data, source, DROPEFFECT_COPY);
        // Copied out because the source is a local that ends with this call.
        effects = source.effects;
    }

    HWND hwnd;
    std::unique_ptr<TestDialog> dialog;
    std::vector<Delivery> log;
    plat::DragOutcome outcome;
    std::vector<DWORD> effects;
};

TEST_F(DropTargetTest, TakesTheFirstFormatOfItsOwnListWhateverTheDataOrder) {
    // The registered list puts CF_TEXT before CF_HDROP, while the data is given files before text.
    ASSERT_TRUE(dialog->Register(hwnd, {CF_TEXT, CF_HDROP}));
    dialog->leftAccepts = {CF_TEXT, CF_HDROP};
    plat::DragData data;
    data.SetFiles({L"/tmp/a.txt"});
    // The text includes an accented letter and a character outside the basic plane, to check that
    // both survive the drop.
    data.SetText(CF_UNICODETEXT, L"h\u00e9llo \U0001F600");
    DragTo(data, {10, 20});
    EXPECT_EQ(dialog->GetAcceptedFormat(), CF_TEXT);
    EXPECT_EQ(outcome.result, plat::DragResult::Dropped);
    EXPECT_EQ(outcome.effect, DROPEFFECT_COPY);
    // Text is told at once, while its string lives.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, WM_VELOUR_DROP_TEXT);
    EXPECT_EQ(log[0].text, L"h\u00e9llo \U0001F600");
    EXPECT_EQ(log[0].target, reinterpret_cast<LPARAM>(&dialog->left));
    // The views were asked at client points.
    ASSERT_FALSE(dialog->moves.empty());
    // The last drag point, screen (220, 110), minus the origin (200, 100) gives client (20, 10).
    EXPECT_EQ(dialog->moves.back().x, 20);
    EXPECT_EQ(dialog->moves.back().y, 10);
}

TEST_F(DropTargetTest, ViewDroppedOnAnotherViewNamesBothInTheMessage) {
    ASSERT_TRUE(dialog->Register(hwnd, {ViewClipFormat()}));
    dialog->rightAccepts = {ViewClipFormat()};
    auto* data = new CDataObject();
    ASSERT_TRUE(data->SetView(&dialog->left));
    // Lives on the stack: AddRef and Release only return 1, so references taken during the drag
    // never free it.
    struct Source : IDropSource {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT QueryContinueDrag(BOOL esc, DWORD keys) override {
            return esc ? DRAGDROP_S_CANCEL : (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
        }
        HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
    } source;
    // Over the left view (refuses), then the right one, where it drops.
    plat::headless::QueueDragInput({{hwnd, POINT{kX + 10, kY + 10}},
                                    {hwnd, POINT{kX + 70, kY + 10}},
                                    {hwnd, POINT{kX + 70, kY + 10}, 0}});
    DWORD effect = 0;
    // The first point is over the left child, which refuses; the second is over the right child,
    // which accepts; the third releases the button there.
    EXPECT_EQ(DoDragDrop(data, &source, DROPEFFECT_COPY, &effect), DRAGDROP_S_DROP);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    data->Release();
    EXPECT_TRUE(log.empty());  // posted: told once the drag is over
    Pump();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, WM_VELOUR_DROP_VIEW);
    // wParam is the dragged view and lParam is the view it landed on.
    EXPECT_EQ(log[0].wParam, reinterpret_cast<WPARAM>(&dialog->left));
    EXPECT_EQ(log[0].target, reinterpret_cast<LPARAM>(&dialog->right));
}

TEST_F(DropTargetTest, ViewPayloadsFromElsewhereAreIgnored) {
    ASSERT_TRUE(dialog->Register(hwnd, {ViewClipFormat()}));
    dialog->leftAccepts = {ViewClipFormat()};
    CVelourView* gone = new CVelourView();
    // A payload for an object that is forgotten and then deleted becomes stale.
    std::vector<uint8_t> stale = plat::MakeLocalObjectPayload(gone);
    plat::ForgetLocalObject(gone);
    delete gone;
    std::vector<uint8_t> foreign = plat::MakeLocalObjectPayload(&dialog->right);
    foreign[5] ^= 0x5A;  // another process's id
    // The right child's address copied as raw bytes, without the payload wrapping.
    const CVelourView* raw = &dialog->right;
    std::vector<uint8_t> address(sizeof raw);
    std::memcpy(address.data(), &raw, sizeof raw);  // a bare address
    for (const std::vector<uint8_t>& payload : {stale, foreign, address}) {
        plat::DragData data;
        ASSERT_TRUE(data.SetData(ViewClipFormat(), payload.data(), payload.size()));
        DragTo(data, {10, 12});
        // Each drop still completes as a drag, yet the check after Pump expects no message for any
        // of the three payloads.
        EXPECT_EQ(outcome.result, plat::DragResult::Dropped);
    }
    Pump();
    EXPECT_TRUE(log.empty());
    // Matches the forget done for gone, for the object whose payload was made above.
    plat::ForgetLocalObject(&dialog->right);
}

TEST_F(DropTargetTest, FilesAndBitmapsArePostedAndStayReadableUntilHandled) {
    ASSERT_TRUE(dialog->Register(hwnd, {CF_BITMAP, CF_HDROP}));
    dialog->leftAccepts = {CF_BITMAP, CF_HDROP};
    plat::DragData files;
    files.SetFiles({L"/home/u/one.png", L"/home/u/tw\u00f6.txt"});
    DragTo(files, {5, 6});
    // A 3 by 2 bitmap whose first pixel is written directly through bmBits.
    HBITMAP bmp = CreateCompatibleBitmap(nullptr, 3, 2);
    BITMAP bm;
    GetObject(bmp, sizeof bm, &bm);
    const uint32_t px = 0xFF102030u;
    std::memcpy(bm.bmBits, &px, 4);
    plat::DragData picture;
    picture.SetBitmap(bmp);
    // The bitmap is deleted right after SetBitmap, yet the later deliveries still read width 3 and
    // px. The test relies on the drag data keeping its own picture.
    DeleteObject(bmp);
    DragTo(picture, {5, 6});
    DragTo(picture, {7, 8});  // a second drop before the first was handled
    Pump();
    // Three posted messages, one per drop, handled in the order they were dropped.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].message, WM_VELOUR_DROP_FILES);
    EXPECT_EQ(log[0].files, (std::vector<std::wstring>{L"/home/u/one.png", L"/home/u/tw\u00f6.txt"}));
    EXPECT_EQ(log[0].target, reinterpret_cast<LPARAM>(&dialog->left));
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(log[i].message, WM_VELOUR_DROP_BITMAP);
        EXPECT_EQ(log[i].width, 3);
        EXPECT_EQ(log[i].firstPixel, px);
    }
}

// A data object that the drop target is shown directly, as OLE would.
CDataObject* Holding(UINT format, const std::string& bytes) {
    // Wraps the bytes in a global block and gives it to a new data object. Passing TRUE hands
    // ownership of the medium to that object; the caller must Release the object.
    auto* data = new CDataObject();
    FORMATETC f;
    f.cfFormat = format;
    f.tymed = TYMED_HGLOBAL;
    STGMEDIUM m;
    m.tymed = TYMED_HGLOBAL;
    // GPTR gives fixed, zeroed memory, so an empty string still yields a valid block.
    m.hGlobal = GlobalAlloc(GPTR, bytes.size());
    std::memcpy(GlobalLock(m.hGlobal), bytes.data(), bytes.size());
    data->SetData(&f, &m, TRUE);
    return data;
}

TEST_F(DropTargetTest, AnEmptyFileListPostsNothing) {
    ASSERT_TRUE(dialog->Register(hwnd, {CF_HDROP}));
    dialog->leftAccepts = {CF_HDROP};
    // A single zero byte: a file list with no names.
    CDataObject* data = Holding(CF_HDROP, std::string(1, '\0'));
    DWORD effect = DROPEFFECT_COPY;
    const POINT at{kX + 10, kY + 10};
    // Screen (210, 110) is client (10, 10), over the left child. Entering and moving both report
    // COPY, because acceptance depends only on the format.
    EXPECT_EQ(dialog->DragEnter(data, MK_LBUTTON, at, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    EXPECT_EQ(dialog->DragOver(MK_LBUTTON, at, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    EXPECT_EQ(dialog->Drop(data, 0, at, &effect), S_OK);
    data->Release();
    Pump();
    // The drop succeeds, but an empty list posts no message.
    EXPECT_TRUE(log.empty());
}

TEST_F(DropTargetTest, BlocksAreReadOnlyAsFarAsTheyGo) {
    ASSERT_TRUE(dialog->Register(hwnd, {CF_BITMAP, CF_HDROP}));
    dialog->leftAccepts = {CF_BITMAP, CF_HDROP};
    const POINT at{kX + 10, kY + 10};
    auto dropOnce = [&](UINT format, const std::string& bytes) {
        CDataObject* data = Holding(format, bytes);
        DWORD effect = DROPEFFECT_COPY;
        dialog->DragEnter(data, MK_LBUTTON, at, &effect);
        dialog->DragOver(MK_LBUTTON, at, &effect);
        EXPECT_EQ(dialog->Drop(data, 0, at, &effect), S_OK);
        data->Release();
    };
    // A picture whose header promises more pixels than the block holds.
    const int32_t header[2] = {1000, 1000};
    // A header of 1000 by 1000 followed by only 12 bytes, far fewer than that many pixels need.
    dropOnce(CF_BITMAP, std::string(reinterpret_cast<const char*>(header), sizeof header) + std::string(12, 'x'));
    // Five bytes, too short even for the two-value header.
    dropOnce(CF_BITMAP, std::string(5, '\0'));
    // A file list whose last name lacks its end.
    dropOnce(CF_HDROP, std::string("/tmp/a\0/tmp/b", 13));
    Pump();
    // Both short pictures are dropped without a message. The file list is read up to the end of
    // its block, so the unterminated last name still arrives.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, WM_VELOUR_DROP_FILES);
    EXPECT_EQ(log[0].files, (std::vector<std::wstring>{L"/tmp/a", L"/tmp/b"}));
}

TEST_F(DropTargetTest, RefusesWhatItCannotTake) {
    ASSERT_TRUE(dialog->Register(hwnd, {CF_HDROP, ViewClipFormat()}));
    dialog->leftAccepts = {CF_HDROP};
    const POINT at{kX + 10, kY + 10};
    DWORD effect = DROPEFFECT_COPY;

    // Data in none of the formats: refused throughout, views not asked.
    CDataObject* text = Holding(CF_TEXT, std::string("x") + '\0');
    // CF_TEXT is in neither registered format, so entering succeeds but offers no effect and no
    // format is chosen.
    EXPECT_EQ(dialog->DragEnter(text, MK_LBUTTON, at, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_EQ(dialog->GetAcceptedFormat(), 0u);
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(dialog->DragOver(MK_LBUTTON, at, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    // With no accepted format, the views are never asked.
    EXPECT_TRUE(dialog->moves.empty());
    EXPECT_EQ(dialog->DragLeave(), S_OK);

    // A view that takes no such format.
    CDataObject* files = Holding(CF_HDROP, std::string("/a\0\0", 4));
    dialog->leftAccepts = {ViewClipFormat()};
    // Entering accepts by format alone. Moving then asks the left child, which takes only the view
    // format, so the effect drops to none and no target view is kept.
    EXPECT_EQ(dialog->DragEnter(files, MK_LBUTTON, at, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    EXPECT_EQ(dialog->DragOver(MK_LBUTTON, at, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_EQ(dialog->GetDragTargetView(), nullptr);

    // A disabled dialog refuses even a view that would take it.
    dialog->leftAccepts = {CF_HDROP};
    // While the window is disabled, a drag over an accepting child still gets no effect. Enabling
    // the window restores COPY.
    EnableWindow(hwnd, FALSE);
    EXPECT_EQ(dialog->DragOver(MK_LBUTTON, at, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EnableWindow(hwnd, TRUE);
    EXPECT_EQ(dialog->DragOver(MK_LBUTTON, at, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_COPY);

    // Data that cannot be had at the drop: its error, nothing delivered.
    EXPECT_EQ(dialog->Drop(text, 0, at, &effect), DV_E_FORMATETC);
    EXPECT_EQ(dialog->DragEnter(nullptr, 0, at, &effect), E_FAIL);
    EXPECT_EQ(dialog->Drop(nullptr, 0, at, &effect), E_FAIL);
    text->Release();
    files->Release();
    Pump();
    // None of the refused or failed drops posted anything.
    EXPECT_TRUE(log.empty());
}

TEST_F(DropTargetTest, RegistrationFollowsTheDialog) {
    // An empty list registers nothing and returns false, which leaves the window free for another
    // target.
    EXPECT_FALSE(dialog->Register(hwnd, {}));
    struct Other : plat::DropTarget {
        // A bare target used only to test whether hwnd is already taken.
        DWORD DragEnter(const plat::DragData&, DWORD, POINT, DWORD) override { return 0; }
        DWORD DragOver(DWORD, POINT, DWORD) override { return 0; }
        void DragLeave() override {}
        DWORD Drop(const plat::DragData&, DWORD, POINT, DWORD) override { return 0; }
    } other;
    EXPECT_TRUE(plat::RegisterDragDrop(hwnd, &other));  // the empty list registered nothing
    EXPECT_TRUE(plat::RevokeDragDrop(hwnd));

    EXPECT_TRUE(dialog->Register(hwnd, {CF_TEXT}));
    // Registering again returns true and replaces the list of formats.
    EXPECT_TRUE(dialog->Register(hwnd, {CF_HDROP}));  // again: the new list applies
    EXPECT_FALSE(plat::RegisterDragDrop(hwnd, &other));
    // Destroying the dialog revokes its registration, so another target can register afterwards.
    dialog.reset();  // revoked with the dialog
    EXPECT_TRUE(plat::RegisterDragDrop(hwnd, &other));
    EXPECT_TRUE(plat::RevokeDragDrop(hwnd));
}

TEST_F(DropTargetTest, CountsReferencesWithoutOwningItself) {
    void* out = nullptr;
    // Only IDropTarget is answered, with the same object. Other interfaces, and a null out
    // pointer, give E_FAIL, and a refused request sets the out pointer to null.
    EXPECT_EQ(dialog->QueryInterface(IID_IDropTarget, &out), S_OK);
    EXPECT_EQ(out, static_cast<IDropTarget*>(dialog.get()));
    EXPECT_EQ(dialog->QueryInterface(IID_IDataObject, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(dialog->QueryInterface(IID_IUnknown, nullptr), E_FAIL);
    // The successful QueryInterface added one reference, so the first release brings the count
    // back to 1.
    EXPECT_EQ(dialog->Release(), 1u);
    EXPECT_EQ(dialog->Release(), 0u);  // still alive: it goes with its dialog
    // The count rises again from zero, since reaching zero never destroyed the object.
    EXPECT_EQ(dialog->AddRef(), 1u);
}

}  // namespace
}  // namespace UI
