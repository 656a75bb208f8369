#include "velourui/VelourView.h"

#include <unordered_set>

namespace UI {

CVelourMsgMap CVelourView::messageMap;

namespace {
// Views that exist now, so that a view pointer carried in a message
// parameter is used only while the view is alive. Created on first use:
// views may be built during static initialisation.
std::unordered_set<const void*>& LiveViews() {
    static std::unordered_set<const void*> views;
    return views;
}
}  // namespace

CVelourView::CVelourView(CVelourView* parent) : m_pParent(parent) {
    LiveViews().insert(this);
}

CVelourView::~CVelourView() {
    LiveViews().erase(this);
}

CVelourView* CVelourView::GetOwner() {
    return m_pParent ? m_pParent->GetOwner() : nullptr;
}

bool CVelourView::IsLiveView(const void* p) {
    return p && LiveViews().count(p) != 0;
}

CVelourView* CVelourView::FromParam(LPARAM p) {
    const void* address = reinterpret_cast<const void*>(p);
    return IsLiveView(address) ? static_cast<CVelourView*>(const_cast<void*>(address)) : nullptr;
}

}  // namespace UI
