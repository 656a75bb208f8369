// The icon derives from the timer listener, which joins the library with the
// view base; until then there is nothing to build here.
#if __has_include("velourui/TimerListener.h")
#include "velourui/VelourTrayIcon.h"

namespace UI {

CVelourTrayIcon::CVelourTrayIcon(CVelourDialog* dialog) : m_pDialog(dialog) {}
CVelourTrayIcon::~CVelourTrayIcon() = default;
void CVelourTrayIcon::HandleTimer(uint32_t) {}
void CVelourTrayIcon::Modify(const std::wstring&, HICON) {}
void CVelourTrayIcon::Flash(BOOL flash) { m_bFlashing = flash; }
LRESULT CVelourTrayIcon::HandleTrayMessage(WPARAM, LPARAM) { return 1; }
void CVelourTrayIcon::Delete() {}
void CVelourTrayIcon::Update(DWORD, const std::wstring&, HICON) {}

}  // namespace UI
#endif
