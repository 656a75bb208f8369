// The node records of the service's server list: what private and server
// nodes share, and what only server nodes carry.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

// What private and server nodes share.
struct NodeInfo {
    virtual ~NodeInfo() = default;

    int32_t delay = 65536;  // milliseconds; 65536 until measured, -1 after a failed TCP ping
    std::wstring name;
    bool foreign = true;  // false for the type "domestic" (any case)
    bool isPrivate = false;
    std::wstring ip;
    std::wstring code;  // country code
    std::wstring comment;
    int32_t load = 0;    // server node: load in percent
    int32_t expire = 0;  // private node: its expire attribute

protected:
    NodeInfo() = default;
};

struct PrivateNode : NodeInfo {
    PrivateNode() { isPrivate = true; }
};

struct ServerNode : NodeInfo {
    int32_t index = 0;  // running number among the reply's server nodes
    bool bridgeable = false;
    int32_t pingPort = 0;  // below 1: pinged with ICMP
    // UTF-8, as the pinger uses it (a checked host name or address): a long
    // list holds one per node. Empty: ping the node's address.
    std::string pingHost;
};

// Server nodes by address. Each key is a view of the named node's own
// address: a list of a hundred thousand nodes holds no second copy of its
// addresses. A table must not outlive its nodes, and a node that replaces
// another takes the entry anew (key and value), never only its value.
using ServerNodeTable = std::map<std::wstring_view, ServerNode*, std::less<>>;
