// The multi-line engine lays out again only what an edit touched: after any
// series of edits every object must stand where a layout of the whole text
// puts it.
#include "edit_support.h"

#include <random>

#include "plat/text.h"

namespace edit_test {
namespace {

using UI::CRect;

std::vector<CRect> Rects(UI::CVelourEditViewImpl* impl) {
    std::vector<CRect> rects;
    for (auto* object : impl->GetAllEditObject()) rects.push_back(object->GetRect());
    return rects;
}

TEST(IncrementalLayout, EditsLeaveEveryObjectWhereAWholeLayoutPutsIt) {
    CTestEditView view(nullptr, TRUE);
    view.SetRect(CRect(0, 0, 90, 400));
    std::mt19937 random(12345);
    const std::wstring pieces[] = {L"a", L"mm", L"\n", L"\u4f60\u597d", L"word ", L"\n\n", L"i"};
    std::wstring seed;
    for (int i = 0; i < 60; ++i) seed += pieces[random() % 7];
    view.impl->SetText(seed);
    for (int step = 0; step < 300; ++step) {
        const int32_t n = static_cast<int32_t>(view.impl->GetAllEditObject().size());
        const int32_t at = n > 0 ? static_cast<int32_t>(random() % (n + 1)) : 0;
        switch (random() % 4) {
        case 0:
        case 1: view.impl->InsertText(pieces[random() % 7], at, FALSE, L"", L""); break;
        case 2:
            if (n > 0) {
                const int32_t first = std::min(at, n - 1);
                view.impl->DeleteRange(first, std::min(n - 1, first + static_cast<int32_t>(random() % 4)));
            }
            break;
        default:
            // A typed text over a selection, and its undo.
            if (n > 2) {
                view.impl->SetSel(std::min(at, n - 2), std::min(at, n - 2) + 2);
                view.impl->InsertText(L"xy\n", FALSE, L"", L"");
                if (random() % 2) view.impl->Undo();
            }
            break;
        }
        CTestEditView whole(nullptr, TRUE);
        whole.SetRect(CRect(0, 0, 90, 400));
        whole.impl->SetText(view.impl->GetText());
        ASSERT_EQ(Rects(view.impl), Rects(whole.impl)) << "step " << step << ": "
                                                       << plat::WideToUtf8(view.impl->GetText());
        ASSERT_EQ(view.impl->GetLineCount(), whole.impl->GetLineCount()) << "step " << step;
    }
}

// Where the view stands after every line is laid out again from scratch.
std::vector<CRect> WholeLayoutRects(UI::CVelourEditViewImpl* impl) {
    impl->MarkLayoutDirtyAll();
    impl->GetEngine()->Layout();
    return Rects(impl);
}

TEST(IncrementalLayout, EmbeddedViewMovesWithItsLine) {
    CTestEditView view(nullptr, TRUE);
    view.SetRect(CRect(0, 0, 90, 400));
    view.impl->SetText(L"ab\ncd");
    auto* embedded = new UI::CVelourView(&view);
    embedded->SetLayoutWidth(20);
    embedded->SetLayoutHeight(10);
    view.impl->InsertView(embedded, 3);
    UI::CVelourEditObject* held = view.impl->GetAllEditObject()[3];
    ASSERT_TRUE(held->IsView());
    // Lines wrap at the start: every later line moves down, then up again.
    for (const bool grow : {true, false}) {
        const CRect before = held->GetRect();
        if (grow)
            view.impl->InsertText(L"wwwwwwwwwwwwwwwwwwww", 0, FALSE, L"", L"");
        else
            view.impl->DeleteRange(0, 19);
        const CRect object = held->GetRect();
        EXPECT_NE(object.top, before.top) << grow;
        EXPECT_EQ(embedded->GetRect(), CRect(object.left, object.bottom - 10, object.right, object.bottom)) << grow;
        const std::vector<CRect> incremental = Rects(view.impl);
        EXPECT_EQ(incremental, WholeLayoutRects(view.impl)) << grow;
        EXPECT_EQ(embedded->GetRect(), CRect(object.left, object.bottom - 10, object.right, object.bottom)) << grow;
    }
}

TEST(IncrementalLayout, ObjectTakenOutKeepsItsLastRectangle) {
    CTestEditView view(nullptr, TRUE);
    view.SetRect(CRect(0, 0, 90, 400));
    view.impl->SetText(L"abc\ndef\nghi");
    // A wrap above moves the later lines before the object leaves.
    view.impl->InsertText(L"wwwwwwwwwwwwwwwwwwww", 0, FALSE, L"", L"");
    const int32_t at = 26;
    UI::CVelourEditObject* object = view.impl->GetAllEditObject()[at];
    ASSERT_EQ(object->GetText(), L"f");
    const CRect last = object->GetRect();
    view.impl->DeleteRange(at, at);
    // Laid out again whole (a new width): the lines it stood in are gone.
    view.SetRect(CRect(0, 0, 70, 400));
    EXPECT_EQ(object->GetRect(), last);
    // Undo puts it back where a whole layout does.
    view.impl->Undo();
    ASSERT_EQ(view.impl->GetAllEditObject()[at], object);
    const std::vector<CRect> incremental = Rects(view.impl);
    EXPECT_EQ(incremental, WholeLayoutRects(view.impl));
    // Taken out again, then the engine with its lines replaced.
    const CRect again = object->GetRect();
    view.impl->DeleteRange(at, at);
    view.impl->CreateEngines();
    view.impl->GetEngine()->Layout();
    EXPECT_EQ(object->GetRect(), again);
}

TEST(IncrementalLayout, ReplacedEngineLeavesEveryRectangleInPlace) {
    CTestEditView view(nullptr, TRUE);
    view.SetRect(CRect(0, 0, 90, 400));
    view.impl->SetText(L"abc\ndef\nghi\njkl");
    view.impl->InsertText(L"wwwwwwwwwwwwwwwwwwww", 0, FALSE, L"", L"");
    const std::vector<CRect> before = Rects(view.impl);
    view.impl->CreateEngines();
    EXPECT_EQ(Rects(view.impl), before);
    // The new engine places everything again, at the same places.
    view.impl->GetEngine()->Layout();
    EXPECT_EQ(Rects(view.impl), before);
}

}  // namespace
}  // namespace edit_test
