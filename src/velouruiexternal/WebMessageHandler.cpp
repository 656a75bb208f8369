#include "WebMessageHandler.h"

#include "HostNotify.h"
#include "velourui/CopyDataPacket.h"

bool CWebMessageHandler::OnQuery(const std::string& request) {
    UI::CCopyDataPacketOut packet;
    packet.WriteInt(m_nId);
    packet.WriteString(request);
    SendHostNotice(UI::CEFNOTIFY_JS_QUERY, packet);
    return true;
}
