#include "facade_support.h"

namespace facade_test {

void RegisterWindowClass() {
    WNDCLASSEX cls;
    if (!::GetClassInfoEx(L"VelourDialog", &cls)) UI::VelourUI::WinMain(nullptr, L"", 0);
}

}  // namespace facade_test
