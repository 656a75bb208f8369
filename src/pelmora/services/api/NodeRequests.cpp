#include "services/api/NodeRequests.h"

#include "ondemand/CryptoFunctions.h"

#include "services/api/ApiFrame.h"
#include "services/system/Utility.h"

#include "plat/text.h"
#include "services/api/ReplyDocument.h"


#include <arpa/inet.h>

namespace {

void ReadText(const ReplyNode& node, const wchar_t* name, std::wstring& field) {
    std::wstring value;
    if (node.GetAttribute(name, value)) field = value;
}

void ReadInt(const ReplyNode& node, const wchar_t* name, int32_t& field) {
    std::wstring value;
    if (node.GetAttribute(name, value)) field = ReplyInt(value);
}

void ReadBool(const ReplyNode& node, const wchar_t* name, bool& field) {
    std::wstring value;
    if (node.GetAttribute(name, value)) field = ReplyBool(value);
}

bool IsDomestic(std::wstring type) {
    MakeLower(type);
    return type == L"domestic";
}

// The children of the element with the name, in document order.
template <typename Visit>
void ForEachChild(const ReplyNode& parent, const wchar_t* name, Visit visit) {
    for (const ReplyNode& child : parent.GetChildren())
        if (child.GetName() == name) visit(child);
}

ReplyNode FirstChild(const ReplyNode& parent, const wchar_t* name) {
    for (const ReplyNode& child : parent.GetChildren())
        if (child.GetName() == name) return child;
    return ReplyNode();
}

bool IsAsciiLetters(const std::wstring& text, size_t length) {
    if (text.size() != length) return false;
    for (wchar_t c : text)
        if (!((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'))) return false;
    return true;
}

// "plain" stays; anything else is Base64 of text in the system code page.
std::wstring DecodeObfs(const std::wstring& value) {
    if (value == L"plain") return value;
    std::string bytes;
    const CryptoFunctions* crypto = Crypto();
    if (!crypto || !crypto->base64Decode(WideToMultiByte(value), bytes)) bytes.clear();
    return MultiByteToWide(bytes);
}

// False when the endpoint's values are unfit for the engines' command lines
// and configuration files.
bool ReadEndpoint(const ReplyNode& node, ObfsConfig& config) {
    ReadInt(node, L"obfProt", config.obfProt);
    ReadInt(node, L"timeout", config.timeout);
    ReadText(node, L"method", config.method);
    ReadText(node, L"obfSecret", config.obfSecret);
    ReadText(node, L"protocol", config.protocol);
    ReadText(node, L"proParam", config.proParam);
    std::wstring obfs;
    if (node.GetAttribute(L"obfs", obfs) && !obfs.empty()) config.obfs = DecodeObfs(obfs);
    ReadText(node, L"obfsParam", config.obfsParam);
    ReadText(node, L"redirect", config.redirect);
    ReadBool(node, L"dnsIpV6", config.dnsIpV6);
    ReadBool(node, L"direct", config.direct);
    return IsValidPort(config.obfProt) && IsValidCipherName(config.method) &&
           HasNoControlCharacters(config.obfSecret) && HasNoControlCharacters(config.obfs);
}

}  // namespace

bool IsValidNodeAddress(const std::wstring& address) {
    if (address.empty() || address.size() > 253) return false;
    std::string text = plat::WideToUtf8(address);
    unsigned char buffer[16];
    if (inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1) return true;
    // A DNS host name: labels of letters, digits and '-', not at a label's ends.
    size_t label = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (label == 0 || label > 63 || text[i - 1] == '-') return false;
            label = 0;
            continue;
        }
        char c = text[i];
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !(c == '-' && label > 0)) return false;
        ++label;
    }
    return true;
}

bool IsValidPort(int32_t port) { return port >= 1 && port <= 65535; }

bool IsValidCipherName(const std::wstring& method) {
    if (method.empty() || method.size() > 64 || !(method[0] >= L'a' && method[0] <= L'z')) return false;
    for (wchar_t c : method)
        if (!((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-')) return false;
    return true;
}

bool HasNoControlCharacters(const std::wstring& text) {
    for (wchar_t c : text)
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return false;
    return true;
}

bool ObfsConfig::UsesObfuscation() const {
    return !protocol.empty() && protocol != L"origin" && !obfs.empty() && obfs != L"plain";
}

void ServerListInfo::Clear() {
    // The maps only point into the lists; empty them first.
    nodesByIp.clear();
    groupsByCode.clear();
    groups.clear();
    privateNodes.clear();
    isocode.clear();
    route = 0;
}

void ConnectConfig::Clear() {
    bridges.clear();
    confuses.clear();
    openvpns.clear();
    shadowvpns.clear();
    node = nullptr;
    bridgeNode = nullptr;
}

bool ApiServerList(const std::wstring& account, ApiResponse& response) {
    return ApiRequest(kApiPathWin, L"ServerList", BuildApiQuery({{L"account", account}, {L"comment", L"1"}}),
                      response);
}

bool ApiServerPing(const std::wstring& remote, const std::vector<std::wstring>& hosts, ApiResponse& response) {
    if (remote.empty() || hosts.empty()) return false;
    std::wstring joined;
    for (const std::wstring& host : hosts) joined += host + L" ";
    // No common fields and no rand; the values are encoded like any other.
    return ApiRequest(kApiPathWin, L"ServerPing", BuildApiQuery({{L"remote", remote}, {L"hosts", joined}}, false),
                      response);
}

bool ApiGetBilling(const std::wstring& account, const std::wstring& password, const std::wstring& session,
                   const std::wstring& deviceId, const std::wstring& clientIp, const std::wstring& remoteIp,
                   const std::wstring& bridgeIp, int connected, int protocol, ApiResponse& response) {
    if (account.empty()) return false;
    return ApiRequest(kApiPathWin, L"GetBilling",
                      BuildApiQuery({{L"account", account},
                                     {L"password", password},
                                     {L"session", session},
                                     {L"deviceId", deviceId},
                                     {L"clientIp", clientIp},
                                     {L"remoteIp", remoteIp},
                                     {L"bridgeIp", bridgeIp},
                                     {L"connected", std::to_wstring(connected)},
                                     {L"protocol", std::to_wstring(protocol)}}),
                      response);
}

bool ApiMakeConnect(const std::wstring& account, const std::wstring& password, const std::wstring& appid,
                    int protocol, const std::wstring& session, const std::wstring& deviceId,
                    const std::wstring& clientIp, const std::wstring& remoteIp, const std::wstring& bridgeIp,
                    int obscure, ApiResponse& response) {
    if (account.empty()) return false;
    return ApiRequest(kApiPathWin, L"MakeConnect",
                      BuildApiQuery({{L"account", account},
                                     {L"password", password},
                                     {L"appid", appid},
                                     {L"protocol", std::to_wstring(protocol)},
                                     {L"session", session},
                                     {L"deviceId", deviceId},
                                     {L"clientIp", clientIp},
                                     {L"remoteIp", remoteIp},
                                     {L"bridgeIp", bridgeIp},
                                     {L"obscure", std::to_wstring(obscure)}}),
                      response);
}

bool ApiFreeConnect(const std::wstring& account, const std::wstring& session, ApiResponse& response) {
    if (account.empty()) return false;
    return ApiRequest(kApiPathWin, L"FreeConnect", BuildApiQuery({{L"account", account}, {L"session", session}}),
                      response, 10);
}

namespace {

bool ReadServerList(ServerListInfo& info, const ReplyNode& root);

}  // namespace

bool ParseServerListReply(ServerListInfo& info, const std::string& text) {
    info.Clear();
    ReplyDocument document;
    if (!document.Parse(text)) return false;
    return ReadServerList(info, document.Root());
}

bool ParseServerListReply(ServerListInfo& info, std::string&& text) {
    info.Clear();
    ReplyDocument document;
    const bool parsed = document.Parse(text);
    std::string().swap(text);
    return parsed && ReadServerList(info, document.Root());
}

namespace {

bool ReadServerList(ServerListInfo& info, const ReplyNode& root) {
    std::wstring isocode;
    // The country code ends up in the tun2socks configuration file.
    if (root.GetAttribute(L"isocode", isocode) && IsAsciiLetters(isocode, 2)) info.isocode = isocode;
    ReadInt(root, L"route", info.route);

    ForEachChild(root, L"private", [&](const ReplyNode& list) {
        ForEachChild(list, L"node", [&](const ReplyNode& element) {
            auto node = std::make_unique<PrivateNode>();
            ReadText(element, L"ip", node->ip);
            ReadText(element, L"name", node->name);
            std::wstring type;
            if (element.GetAttribute(L"type", type)) node->foreign = !IsDomestic(type);
            ReadText(element, L"comment", node->comment);
            ReadText(element, L"code", node->code);
            ReadInt(element, L"expire", node->expire);
            if (IsValidNodeAddress(node->ip)) info.privateNodes.push_back(std::move(node));
        });
    });

    int32_t counter = 0;
    ForEachChild(root, L"list", [&](const ReplyNode& list) {
        ForEachChild(list, L"server", [&](const ReplyNode& server) {
            auto group = std::make_unique<ServerGroup>();
            std::wstring type;
            if (server.GetAttribute(L"type", type)) group->foreign = !IsDomestic(type);
            ReadText(server, L"name", group->name);
            ReadText(server, L"code", group->code);
            ForEachChild(server, L"node", [&](const ReplyNode& element) {
                auto node = std::make_unique<ServerNode>();
                node->index = counter++;
                node->foreign = group->foreign;
                node->code = group->code;
                ReadText(element, L"ip", node->ip);
                ReadText(element, L"name", node->name);
                ReadText(element, L"comment", node->comment);
                ReadText(element, L"code", node->code);
                ReadInt(element, L"load", node->load);
                ReadBool(element, L"bridgeable", node->bridgeable);
                ReadInt(element, L"pingPort", node->pingPort);
                ReadText(element, L"pingHost", node->pingHost);
                if (!IsValidNodeAddress(node->ip)) return;
                if (node->pingPort > 65535) node->pingPort = 0;
                if (!node->pingHost.empty() && !IsValidNodeAddress(node->pingHost)) node->pingHost.clear();
                ServerNode* raw = node.get();
                // Replacing a node of the same address in this group frees the
                // earlier one, which the address map must then stop naming.
                auto& slot = group->nodes[raw->ip];
                slot = std::move(node);
                info.nodesByIp[raw->ip] = raw;
            });
            ServerGroup* raw = group.get();
            info.groups.push_back(std::move(group));
            info.groupsByCode[raw->code] = raw;
        });
    });
    return true;
}

}  // namespace

bool ParseServerPingReply(ServerPingInfo& info, const std::string& text) {
    ReplyDocument document;
    if (!document.Parse(text)) return false;
    const ReplyNode root = document.Root();
    ReadInt(root, L"result", info.result);
    ForEachChild(root, L"ping", [&](const ReplyNode& ping) {
        std::wstring host, delay;
        if (ping.GetAttribute(L"host", host) && ping.GetAttribute(L"delay", delay)) info.delays[host] = ReplyInt(delay);
    });
    return true;
}

bool ParseGetBillingReply(BillingInfo& info, const std::string& text) {
    ReplyDocument document;
    if (!document.Parse(text)) return false;
    const ReplyNode root = document.Root();
    ReadInt(root, L"result", info.result);
    std::wstring traffic;
    if (root.GetAttribute(L"traffic", traffic)) info.traffic = ReplyDouble(traffic);
    ReadInt(root, L"duration", info.duration);
    ReadInt(root, L"billingType", info.billingType);
    return true;
}

bool ParseMakeConnectReply(ConnectConfig& config, const std::string& text) {
    config.bridges.clear();
    config.confuses.clear();
    config.openvpns.clear();
    config.shadowvpns.clear();
    ReplyDocument document;
    if (!document.Parse(text)) return false;
    const ReplyNode root = document.Root();
    ReadInt(root, L"result", config.result);

    ObfsConfig bridge, confuse;
    const ReplyNode bridgeNode = FirstChild(root, L"bridge");
    const ReplyNode confuseNode = FirstChild(root, L"confuse");
    if ((bridgeNode && !ReadEndpoint(bridgeNode, bridge)) || (confuseNode && !ReadEndpoint(confuseNode, confuse)))
        return false;
    if (bridgeNode) config.bridges.push_back(std::move(bridge));
    if (confuseNode) config.confuses.push_back(std::move(confuse));

    if (const ReplyNode node = FirstChild(root, L"openvpn")) {
        OpenVpnConfig openvpn;
        ReadInt(node, L"port", openvpn.port);
        ReadText(node, L"cipher", openvpn.cipher);
        ReadText(node, L"compact", openvpn.compact);
        ReadText(node, L"connect", openvpn.connect);
        ReadText(node, L"forward", openvpn.forward);
        config.openvpns.push_back(std::move(openvpn));
    }
    if (const ReplyNode node = FirstChild(root, L"shadowvpn")) {
        ShadowVpnConfig shadowvpn;
        ReadInt(node, L"port", shadowvpn.port);
        ReadText(node, L"secret", shadowvpn.secret);
        ReadText(node, L"forward", shadowvpn.forward);
        config.shadowvpns.push_back(std::move(shadowvpn));
    }
    return true;
}
