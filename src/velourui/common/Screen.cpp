#include "common/Screen.h"

namespace UI::detail {

namespace {
CSize& Largest() {
    static CSize size(1920, 1080);
    return size;
}
}  // namespace

CSize GetLargestMonitorSize() { return Largest(); }
void SetLargestMonitorSize(const CSize& size) { Largest() = size; }

}  // namespace UI::detail
