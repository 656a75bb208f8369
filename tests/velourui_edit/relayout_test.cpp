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

}  // namespace
}  // namespace edit_test
