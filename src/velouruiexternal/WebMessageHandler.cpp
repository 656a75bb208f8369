/*
 * Sends each page query to the UI as a JS_QUERY notice carrying the view id, then the request,
 * then the origin.
 */
#include "WebMessageHandler.h"

#include "HostNotify.h"
#include "velourui/CopyDataPacket.h"

bool CWebMessageHandler::OnQuery(const std::string& request, const std::string& origin) {
    UI::CCopyDataPacketOut packet;
    packet.WriteInt(m_nId);
    packet.WriteString(request);
    packet.WriteString(origin);
    SendHostNotice(UI::CEFNOTIFY_JS_QUERY, packet);
    return true;
}
