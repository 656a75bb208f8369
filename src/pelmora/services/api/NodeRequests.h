// The requests of a connection's life: the node list, the service-side ping
// of bridge candidates, the balance check, the connection settings for the
// engines and the notice that a connection ended; with the records their
// replies fill. Node addresses, ports, ciphers and secrets come from the
// service and later reach command lines and files: the parsers admit only
// values of their proper form.
#pragma once

#include "services/api/HttpTransfer.h"
#include "services/api/NodeHeap.h"
#include "services/api/NodeRecords.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct ServerGroup {
    std::wstring name;
    bool foreign = true;
    std::wstring code;
    // The group owns its nodes, keyed by views of their own addresses; a
    // later node with the same address replaces the earlier one.
    std::map<std::wstring_view, std::unique_ptr<ServerNode>, std::less<>> nodes;
    // The group's nodes by delay, for the per-application mode's chooser.
    GroupNodeHeap bestNodes;
};

// The node list. The process keeps one instance behind its own lock; views
// and heaps hold pointers into it until the next parse empties it.
struct ServerListInfo {
    std::wstring isocode;  // two letters, else empty
    int32_t route = 0;
    std::vector<std::unique_ptr<PrivateNode>> privateNodes;
    std::vector<std::unique_ptr<ServerGroup>> groups;
    std::map<std::wstring, ServerGroup*> groupsByCode;  // a later group with the same code wins
    ServerNodeTable nodesByIp;                          // a later node with the same address wins

    void Clear();
};

struct ServerPingInfo {
    int32_t result = 0;
    std::map<std::wstring, int32_t> delays;  // host -> milliseconds
};

struct BillingInfo {
    int32_t result = -1;
    double traffic = 0.0;  // bytes left
    int32_t duration = 0;  // seconds left
    int32_t billingType = 1;  // 1 traffic, 2 time
};

// One endpoint of the SOCKS client on a node.
struct ObfsConfig {
    int32_t obfProt = 0;  // the endpoint's port on the node
    int32_t timeout = 120;
    std::wstring method = L"aes-256-cfb";
    std::wstring obfSecret;
    std::wstring protocol = L"origin";
    std::wstring proParam;
    std::wstring obfs = L"plain";
    std::wstring obfsParam;
    std::wstring redirect;
    bool dnsIpV6 = false;
    bool direct = false;

    // An obfuscation client is needed.
    bool UsesObfuscation() const;
};

struct OpenVpnConfig {
    int32_t port = 0;
    std::wstring cipher;
    std::wstring compact;
    std::wstring connect;
    std::wstring forward;
};

struct ShadowVpnConfig {
    int32_t port = 0;
    std::wstring secret;
    std::wstring forward;
};

// The settings of one connection. The nodes are not owned: the connect flow
// sets them before the requests and the parser leaves them alone.
struct ConnectConfig {
    std::vector<ObfsConfig> bridges;
    std::vector<ObfsConfig> confuses;
    std::vector<OpenVpnConfig> openvpns;
    std::vector<ShadowVpnConfig> shadowvpns;
    int32_t result = -1;
    NodeInfo* node = nullptr;
    NodeInfo* bridgeNode = nullptr;

    // At the end of every connection: the lists emptied, no nodes.
    void Clear();
};

// Each returns false without a transfer when a required field is empty or no
// API server is known; otherwise the server walk, true when one answered 200.
bool ApiServerList(const std::wstring& account, ApiResponse& response);
// remote = the node a bridge is sought for; hosts = the candidate bridges.
bool ApiServerPing(const std::wstring& remote, const std::vector<std::wstring>& hosts, ApiResponse& response);
bool ApiGetBilling(const std::wstring& account, const std::wstring& password, const std::wstring& session,
                   const std::wstring& deviceId, const std::wstring& clientIp, const std::wstring& remoteIp,
                   const std::wstring& bridgeIp, int connected, int protocol, ApiResponse& response);
bool ApiMakeConnect(const std::wstring& account, const std::wstring& password, const std::wstring& appid,
                    int protocol, const std::wstring& session, const std::wstring& deviceId,
                    const std::wstring& clientIp, const std::wstring& remoteIp, const std::wstring& bridgeIp,
                    int obscure, ApiResponse& response);
// Gives up on a server after 10 seconds; the reply is not read.
bool ApiFreeConnect(const std::wstring& account, const std::wstring& session, ApiResponse& response);

// Empties the record first (so a reply that does not parse leaves it empty).
// Nodes whose address is not an IP address or host name are left out; a bad
// ping host or ping port falls back to the node's address and ICMP. The
// caller holds the record's lock.
bool ParseServerListReply(ServerListInfo& info, const std::string& text);
// The same with the text handed over: it is freed a piece at a time as it is
// read, so the text and the records it becomes are not held whole together.
bool ParseServerListReply(ServerListInfo& info, std::string&& text);
bool ParseServerPingReply(ServerPingInfo& info, const std::string& text);
bool ParseGetBillingReply(BillingInfo& info, const std::string& text);
// Empties the four lists first. False, with the lists left empty, when the
// reply does not parse or an endpoint's port, cipher or secret is unfit for
// the engines.
bool ParseMakeConnectReply(ConnectConfig& config, const std::string& text);

// Checks on values from the service before they reach a command line or a
// file: an IPv4/IPv6 address or a DNS host name; a port 1..65535; a cipher
// name (lower-case letters, digits and '-', starting with a letter); text
// without control characters.
bool IsValidNodeAddress(const std::wstring& address);
bool IsValidPort(int32_t port);
bool IsValidCipherName(const std::wstring& method);
bool HasNoControlCharacters(const std::wstring& text);
