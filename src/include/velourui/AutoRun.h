// Runs one registration function during static initialisation: define one
// object at namespace scope in the source file of the class it registers.
//   static const UI::CAutoRun s_register(&RegisterMyViews);
#pragma once

namespace UI {

class CAutoRun {
public:
    explicit CAutoRun(void (*run)()) {
        if (run != nullptr) run();
    }
    CAutoRun(const CAutoRun&) = delete;
    CAutoRun& operator=(const CAutoRun&) = delete;
};

}  // namespace UI
