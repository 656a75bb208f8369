/*
 * Sends the node-related API requests and reads their replies into the server list, ping, billing
 * and connect records. The server list, which can be very large, is parsed by ServerListReader as
 * a stream: expat is fed the reply a piece at a time, and element handlers write groups, server
 * nodes and private nodes straight into ServerListInfo, with a stack of element kinds deciding
 * which elements are read. The smaller replies are parsed into a ReplyDocument tree and read
 * attribute by attribute. Validation helpers drop addresses, ports, cipher names and text that the
 * engines' command lines and configuration files could not take.
 */
#include "services/api/NodeRequests.h"

#include "ondemand/CryptoFunctions.h"

#include "services/api/ApiFrame.h"
#include "services/system/Utility.h"

#include "plat/text.h"
#include "services/api/ReplyDocument.h"

#include <expat.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace {

// An absent attribute leaves the field as it was, so a record's defaults survive a reply that
// omits it; the same holds for ReadInt and ReadBool.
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

// The copy is lowered before the compare, so "Domestic" and "DOMESTIC" both count as domestic.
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

// Returns a default-constructed ReplyNode when no child matches; callers test the result as a bool
// before reading it.
ReplyNode FirstChild(const ReplyNode& parent, const wchar_t* name) {
    for (const ReplyNode& child : parent.GetChildren())
        if (child.GetName() == name) return child;
    return ReplyNode();
}

// Requires exactly length characters, all ASCII letters: with a length of 2, "us" passes while
// "u1" and "usa" fail.
bool IsAsciiLetters(const std::wstring& text, size_t length) {
    if (text.size() != length) return false;
    for (wchar_t c : text)
        if (!((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'))) return false;
    return true;
}

// "plain" stays; anything else is Base64 of text in the system code page.
std::wstring DecodeObfs(const std::wstring& value) {
    // A missing crypto helper or a failed decode leaves bytes empty, so such a value becomes empty
    // text.
    if (value == L"plain") return value;
    std::string bytes;
    const CryptoFunctions* crypto = Crypto();
    if (!crypto || !crypto->base64Decode(WideToMultiByte(value), bytes)) bytes.clear();
    return MultiByteToWide(bytes);
}

// False when the endpoint's values are unfit for the engines' command lines
// and configuration files.
bool ReadEndpoint(const ReplyNode& node, ObfsConfig& config) {
    // Each field is set only when its attribute is present; the check at the end covers the port,
    // the method, the secret and obfs, not the other fields.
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
    // 253 characters is the most a host name can hold; IPv4 and IPv6 text is accepted before the
    // label check.
    if (address.empty() || address.size() > 253) return false;
    std::string text = plat::WideToUtf8(address);
    unsigned char buffer[16];
    if (inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1) return true;
    // A DNS host name: labels of letters, digits and '-', not at a label's ends.
    size_t label = 0;
    // The loop runs one step past the end so the last label is checked like one ended by a dot:
    // "a-b.c" passes, "-a.b" fails on its first '-', "a-.b" fails at the dot after '-', and "a..b"
    // or a trailing dot fails on the empty label.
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
    // The first character must be a lowercase letter, then only lowercase letters, digits and '-':
    // "aes-256-cfb" passes, "AES" and "3des" fail.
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
    // Both are needed: a protocol other than "origin" and an obfs other than "plain", an empty
    // value counting as neither.
    return !protocol.empty() && protocol != L"origin" && !obfs.empty() && obfs != L"plain";
}

void ServerListInfo::Clear() {
    // The maps only point into the lists; empty them first.
    nodesByIp.clear();
    groupsByCode.clear();
    groups.clear();
    privateNodes.clear();
    isocode.clear();
    // route returns to 0, the value of a list that named none.
    route = 0;
}

void ConnectConfig::Clear() {
    bridges.clear();
    confuses.clear();
    openvpns.clear();
    shadowvpns.clear();
    // The chosen nodes are only pointers, so they are reset along with the lists.
    node = nullptr;
    bridgeNode = nullptr;
}

bool ApiServerList(const std::wstring& account, ApiResponse& response) {
    return ApiRequest(kApiPathWin, L"ServerList", BuildApiQuery({{L"account", account}, {L"comment", L"1"}}),
                      response);
}

bool ApiServerPing(const std::wstring& remote, const std::vector<std::wstring>& hosts, ApiResponse& response) {
    // Nothing is sent when either argument is empty. Hosts are joined with a space after each:
    // {"a", "b"} gives "a b ".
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
    // Nothing is sent without an account; the same guard stands in ApiMakeConnect and
    // ApiFreeConnect.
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

// A node list runs to many megabytes: it is read straight into the records,
// a piece at a time, with no tree of the whole document in between.
constexpr size_t kServerListPiece = size_t(1) << 20;

// Lets a unique_ptr release the parser through XML_ParserFree.
struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// Holds the reading state between pieces: open_ has one kind per open element, group_ owns the
// server group being read until its end tag, and counter_ numbers server nodes across all groups
// in document order. Records are written into info_ as they are read, so a failed parse leaves
// partial records that the caller must clear.
class ServerListReader {
public:
    explicit ServerListReader(ServerListInfo& info) : info_(info) {}

    bool Start() {
        // The text is UTF-8 whatever a declaration in it says.
        parser_.reset(XML_ParserCreate("UTF-8"));
        if (!parser_) return false;
        XML_SetUserData(parser_.get(), this);
        XML_SetElementHandler(parser_.get(), &ServerListReader::OnStart, &ServerListReader::OnEnd);
        XML_SetStartDoctypeDeclHandler(parser_.get(), &ServerListReader::OnDoctype);
        return true;
    }

    // False once the document failed; Done() tells when its root is whole.
    bool Feed(const char* data, size_t size, bool last) {
        // Once the root has closed, later pieces are ignored and count as success.
        if (rootDone_) return true;
        const XML_Status status = XML_Parse(parser_.get(), data, static_cast<int>(size), last ? XML_TRUE : XML_FALSE);
        // Stopping the parser makes XML_Parse return an error status, so the refusal and root
        // flags are checked before the status.
        if (refused_) return false;
        if (rootDone_) return true;
        return status == XML_STATUS_OK;
    }
    bool Done() const { return rootDone_ && !refused_; }

private:
    enum class Kind { Root, Private, List, Server, Other };

    // The attribute's value as wide text; false when absent.
    static bool Attribute(const XML_Char** attributes, const char* name, std::wstring& value) {
        // expat passes attributes as name and value pairs ended by a null name.
        for (const XML_Char** a = attributes; a[0] && a[1]; a += 2)
            if (std::strcmp(a[0], name) == 0) {
                value = plat::Utf8ToWide(a[1]);
                return true;
            }
        return false;
    }
    static void Text(const XML_Char** attributes, const char* name, std::wstring& field) {
        std::wstring value;
        if (Attribute(attributes, name, value)) field = std::move(value);
    }
    static void Int(const XML_Char** attributes, const char* name, int32_t& field) {
        std::wstring value;
        if (Attribute(attributes, name, value)) field = ReplyInt(value);
    }
    static void Bool(const XML_Char** attributes, const char* name, bool& field) {
        std::wstring value;
        if (Attribute(attributes, name, value)) field = ReplyBool(value);
    }

    void ReadRoot(const XML_Char** attributes) {
        std::wstring isocode;
        // The country code ends up in the tun2socks configuration file.
        if (Attribute(attributes, "isocode", isocode) && IsAsciiLetters(isocode, 2)) info_.isocode = isocode;
        Int(attributes, "route", info_.route);
    }

    // A private node whose address fails the check is dropped; without a type attribute it stays
    // foreign.
    void ReadPrivateNode(const XML_Char** attributes) {
        auto node = std::make_unique<PrivateNode>();
        Text(attributes, "ip", node->ip);
        Text(attributes, "name", node->name);
        std::wstring type;
        if (Attribute(attributes, "type", type)) node->foreign = !IsDomestic(type);
        Text(attributes, "comment", node->comment);
        Text(attributes, "code", node->code);
        Int(attributes, "expire", node->expire);
        if (IsValidNodeAddress(node->ip)) info_.privateNodes.push_back(std::move(node));
    }

    void StartGroup(const XML_Char** attributes) {
        group_ = std::make_unique<ServerGroup>();
        std::wstring type;
        if (Attribute(attributes, "type", type)) group_->foreign = !IsDomestic(type);
        Text(attributes, "name", group_->name);
        Text(attributes, "code", group_->code);
    }

    void EndGroup() {
        ServerGroup* raw = group_.get();
        info_.groups.push_back(std::move(group_));
        // A later group of the same code replaces the earlier one in groupsByCode, while both stay
        // in groups; raw is taken before the move empties group_.
        info_.groupsByCode[raw->code] = raw;
    }

    void ReadServerNode(const XML_Char** attributes) {
        auto node = std::make_unique<ServerNode>();
        // The number is taken before the address check, so a skipped node still uses one: three
        // nodes with the middle one invalid get indexes 0 and 2.
        node->index = counter_++;
        node->foreign = group_->foreign;
        // The group's code is a default that the node's own code attribute overrides.
        node->code = group_->code;
        Text(attributes, "ip", node->ip);
        Text(attributes, "name", node->name);
        Text(attributes, "comment", node->comment);
        Text(attributes, "code", node->code);
        Int(attributes, "load", node->load);
        Bool(attributes, "bridgeable", node->bridgeable);
        Int(attributes, "pingPort", node->pingPort);
        std::wstring pingHost;
        Text(attributes, "pingHost", pingHost);
        if (!IsValidNodeAddress(node->ip)) return;
        // A port above 65535 becomes 0 and so an ICMP ping; a negative port already means ICMP.
        if (node->pingPort > 65535) node->pingPort = 0;
        // A pingHost that fails the address check is dropped, and the node is then pinged at its
        // ip.
        if (!pingHost.empty() && IsValidNodeAddress(pingHost)) node->pingHost = plat::WideToUtf8(pingHost);
        ServerNode* raw = node.get();
        // A later node of the same address replaces the entry whole: the
        // key is a view of the node it names. Replacing one in this group
        // frees the earlier node, so its address entry goes first.
        const std::wstring_view ip = raw->ip;
        info_.nodesByIp.erase(ip);
        group_->nodes.erase(ip);
        group_->nodes.emplace(ip, std::move(node));
        // Across groups nodesByIp names the last node of an address; an earlier node of that
        // address in another group stays in its own group.
        info_.nodesByIp.emplace(ip, raw);
    }

    // The root's "private" and "list" children, a list's "server" children
    // and their "node" children are read; anything else is passed over
    // with what it holds.
    static void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* r = static_cast<ServerListReader*>(data);
        Kind kind = Kind::Other;
        // The first element opened, whatever its name, is treated as the root.
        if (r->open_.empty()) {
            kind = Kind::Root;
            r->ReadRoot(attributes);
        } else {
            switch (r->open_.back()) {
                case Kind::Root:
                    if (std::strcmp(name, "private") == 0) kind = Kind::Private;
                    else if (std::strcmp(name, "list") == 0) kind = Kind::List;
                    break;
                case Kind::Private:
                    if (std::strcmp(name, "node") == 0) r->ReadPrivateNode(attributes);
                    break;
                case Kind::List:
                    if (std::strcmp(name, "server") == 0) {
                        kind = Kind::Server;
                        r->StartGroup(attributes);
                    }
                    break;
                case Kind::Server:
                    if (std::strcmp(name, "node") == 0) r->ReadServerNode(attributes);
                    break;
                case Kind::Other:
                    break;
            }
        }
        // Every start pushes a kind, unrecognised ones as Other, so OnEnd's pop always matches;
        // node elements push Other too, so anything nested in a skipped element or a node is
        // ignored.
        r->open_.push_back(kind);
    }

    static void OnEnd(void* data, const XML_Char*) {
        auto* r = static_cast<ServerListReader*>(data);
        // A group is stored when its server element closes; a group never closed is not stored.
        if (r->open_.back() == Kind::Server) r->EndGroup();
        r->open_.pop_back();
        if (r->open_.empty()) {
            // The root is whole: what follows it is not part of the reply.
            r->rootDone_ = true;
            XML_StopParser(r->parser_.get(), XML_FALSE);
        }
    }

    // Replies have no document type; its entities could make a small reply
    // expand without end.
    static void OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* r = static_cast<ServerListReader*>(data);
        // A document type declaration makes the whole reply fail.
        r->refused_ = true;
        XML_StopParser(r->parser_.get(), XML_FALSE);
    }

    ServerListInfo& info_;
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser_;
    std::vector<Kind> open_;
    std::unique_ptr<ServerGroup> group_;
    int32_t counter_ = 0;
    bool rootDone_ = false;
    bool refused_ = false;
};

}  // namespace

bool ParseServerListReply(ServerListInfo& info, const std::string& text) {
    info.Clear();
    // Empty text yields npos, and npos makes the parse fail before the reader starts; otherwise
    // only the text up to end is fed.
    const size_t end = text.empty() ? std::string::npos : ReplyDocumentEnd(text);
    ServerListReader reader(info);
    bool ok = end != std::string::npos && reader.Start();
    // The text is fed in 1 MiB pieces, the last marked final: for an end of 2.5 MiB the pieces are
    // 1, 1 and 0.5 MiB. The loop stops early once the root closes.
    for (size_t at = 0; ok && !reader.Done() && at < end; at += kServerListPiece) {
        const size_t size = std::min(kServerListPiece, end - at);
        ok = reader.Feed(text.data() + at, size, at + size == end);
    }
    // Success needs a closed root, so a document cut short fails and info is emptied again.
    if (ok && reader.Done()) return true;
    info.Clear();
    return false;
}

bool ParseServerListReply(ServerListInfo& info, std::string&& text) {
    info.Clear();
    const size_t end = text.empty() ? std::string::npos : ReplyDocumentEnd(text);
    // The text is cut into pieces, each freed once read, so the records
    // grow while the text shrinks instead of on top of it.
    std::vector<std::string> pieces;
    if (end != std::string::npos) {
        // Rounds up to whole pieces: an end of 2.5 MiB reserves 3.
        pieces.reserve((end + kServerListPiece - 1) / kServerListPiece);
        for (size_t at = 0; at < end; at += kServerListPiece)
            pieces.emplace_back(text, at, std::min(kServerListPiece, end - at));
    }
    // Swapping with an empty string releases the buffer, which clear would keep; the caller's
    // string is left empty.
    std::string().swap(text);
    ServerListReader reader(info);
    bool ok = end != std::string::npos && reader.Start();
    for (size_t i = 0; ok && !reader.Done() && i < pieces.size(); ++i) {
        ok = reader.Feed(pieces[i].data(), pieces[i].size(), i + 1 == pieces.size());
        std::string().swap(pieces[i]);
    }
    if (ok && reader.Done()) return true;
    info.Clear();
    return false;
}

bool ParseServerPingReply(ServerPingInfo& info, const std::string& text) {
    ReplyDocument document;
    // Entries already in info.delays are kept; a ping without host or delay is skipped, and a
    // repeated host keeps its last delay.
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
    // traffic is read as a fractional number; an absent attribute leaves the field unchanged.
    if (root.GetAttribute(L"traffic", traffic)) info.traffic = ReplyDouble(traffic);
    ReadInt(root, L"duration", info.duration);
    ReadInt(root, L"billingType", info.billingType);
    return true;
}

bool ParseMakeConnectReply(ConnectConfig& config, const std::string& text) {
    // The lists are emptied before parsing, so a reply that fails leaves them empty.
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
    // Only the first bridge and confuse child is read, and both are checked before either is
    // stored, so one unfit endpoint leaves both lists empty and returns false, with result already
    // read.
    if ((bridgeNode && !ReadEndpoint(bridgeNode, bridge)) || (confuseNode && !ReadEndpoint(confuseNode, confuse)))
        return false;
    if (bridgeNode) config.bridges.push_back(std::move(bridge));
    if (confuseNode) config.confuses.push_back(std::move(confuse));

    // Only the first openvpn and shadowvpn child is read; their values pass no check here.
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
