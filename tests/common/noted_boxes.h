// Notes the text of every message box of the library as soon as it is up,
// and closes it, while an object of this class lives.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "plat/user.h"
#include "plat/user_headless.h"
#include "velourui/VelourMessageBox.h"

namespace velour_test {

class NotedBoxes {
public:
    NotedBoxes() {
        plat::headless::SetIdleHook([this] {
            // Not ready yet: wake the loop again rather than sleep in it.
            if (Pass()) ::PostThreadMessage(::GetCurrentThreadId(), WM_NULL, 0, 0);
        });
    }
    // One look at the boxes up now, for an idle hook of the caller's own;
    // true when a box is still being made.
    bool Pass() {
        bool waiting = false;
        for (const auto& entry : UI::CVelourWindow::s_mapWndHost) {
            auto* box = dynamic_cast<UI::CVelourMessageBox*>(entry.second);
            if (box == nullptr || !::IsWindow(entry.first) || m_closed.count(entry.first) != 0) continue;
            if (!box->IsInitDialogFinish()) {
                waiting = true;
                continue;
            }
            m_closed.insert(entry.first);
            UI::CVelourView* text = box->GetChildById(UI::CVelourMessageBox::ID_TEXT);
            texts.push_back(text != nullptr ? text->GetText() : L"");
            ::PostMessage(entry.first, WM_CLOSE, 0, 0);
        }
        return waiting;
    }
    ~NotedBoxes() { plat::headless::SetIdleHook(nullptr); }
    NotedBoxes(const NotedBoxes&) = delete;
    NotedBoxes& operator=(const NotedBoxes&) = delete;

    std::vector<std::wstring> texts;

private:
    std::set<HWND> m_closed;
};

}  // namespace velour_test
