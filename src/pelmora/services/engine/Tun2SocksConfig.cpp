/*
 * Builds the text of the tun2socks configuration file and turns tun2socks output lines into engine
 * states. The interface name, SOCKS port and country code are checked before they go into the ini
 * text. A bad name or port gives no text at all, and a bad country leaves out only its line. The
 * output parser keeps no state: each line is matched against a fixed marker table and may give any
 * number of (state, reason) pairs.
 */
#include "services/engine/Tun2SocksConfig.h"

#include "plat/text.h"
#include "services/engine/ProxyEngine.h"
#include "services/system/TunNetwork.h"

namespace {

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

std::string WithPort53(const std::string& server) {
    return server.find(':') == std::string::npos ? server + ":53" : server;
}

}  // namespace

bool IsValidTunInterfaceName(const std::wstring& name) {
    // The length limit and the refusal of "." and ".." come before the character check, which
    // those two names would pass.
    if (name.empty() || name.size() > 15 || name == L"." || name == L"..") return false;
    for (wchar_t c : name) {
        bool ok = IsAsciiLetter(c) || (c >= L'0' && c <= L'9') || c == L'-' || c == L'_' || c == L'.' || c == L':';
        if (!ok) return false;
    }
    return true;
}

std::wstring ChooseRuleCountry(const std::wstring& serverListIsoCode, const std::wstring& loginIsoCode) {
    // The server list's code is chosen only when it has exactly two characters. So ("X", "DE")
    // falls back to "DE", while ("1A", "DE") chooses "1A", which then fails the letter check and
    // gives "".
    const std::wstring& code = serverListIsoCode.size() == 2 ? serverListIsoCode : loginIsoCode;
    // The code comes from the service and ends up on a line of its own.
    if (code.size() != 2 || !IsAsciiLetter(code[0]) || !IsAsciiLetter(code[1])) return std::wstring();
    return code;
}

std::string BuildTun2SocksConfig(const std::wstring& interfaceName, int32_t socksPort, bool ruleMode,
                                 const std::wstring& country) {
    if (!IsValidTunInterfaceName(interfaceName) || !IsValidEnginePort(socksPort)) return std::string();
    std::string text = "[general]\r\ninterface = \"" + plat::WideToUtf8(interfaceName) + "\"\r\n[pprof]\r\n";
    text += "[dns]\r\nnameserver = " + WithPort53("8.8.8.8") + "\r\nnameserver = " + WithPort53("8.8.4.4") + "\r\n";
    text += "dns-packet-size = 65535\r\ndns-read-timeout = 60\r\ndns-write-timeout = 60\r\n";
    text += "[route]\r\n";
    for (const std::wstring& network : TunRoutes()) text += "v = " + plat::WideToUtf8(network) + "\r\n";
    text += "[udp]\r\nproxy = default\r\n";
    text += "[proxy \"default\"]\r\nurl = socks5://127.0.0.1:" + std::to_string(socksPort) + "\r\ndefault = yes\r\n";
    text += "[pattern \"direct-country\"]\r\nscheme = IP-COUNTRY\r\n";
    // The caller's country is checked again with no fallback, so a bad code drops only the country
    // line and not the whole file.
    std::wstring code = ChooseRuleCountry(country, std::wstring());
    if (ruleMode && !code.empty()) text += "v = " + plat::WideToUtf8(code) + "\r\n";
    text += "[pattern \"internal-ip\"]\r\nscheme = IP-CIDR\r\nv = 10.0.0.0/8\r\nv = 172.16.0.0/12\r\nv = 192.168.0.0/16";
    text += "\r\n[rule]\r\npattern = direct-country\r\npattern = internal-ip\r\nfinal = default";
    return text;
}

std::vector<std::pair<int32_t, int32_t>> Tun2SocksOutputStates(const std::wstring& text) {
    struct Marker {
        const wchar_t* first;
        const wchar_t* second;
        int32_t state;
        int32_t reason;
    };
    static const Marker kMarkers[] = {
        {L"[proxies] default proxy:", nullptr, ENGINE_STARTING, 0},
        {L"[command] route add", nullptr, ENGINE_ROUTING, 0},
        {L"[app] config file path is", nullptr, ENGINE_CONFIGURED, 0},
        {L"[dns] listen on", L" success", ENGINE_CONNECTED, 0},
        {L"netsh.exe: Access is denied", L"setup your network interface", ENGINE_FAILED, REASON_SET_ROUTE},
        {L"Get default proxy failed", nullptr, ENGINE_FAILED, REASON_DEFAULT_PROXY},
        {L"Create tun interface failed", L"device attached to the system is not functioning", ENGINE_FAILED,
         REASON_TUN_FAILED},
        {L"illegal character", nullptr, ENGINE_FAILED, REASON_DEFAULT_PROXY},
    };
    std::vector<std::pair<int32_t, int32_t>> states;
    for (const Marker& m : kMarkers) {
        // Either string of a marker matches, and each marker adds at most one pair. A line holding
        // both "[dns] listen on" and " success" therefore gives one CONNECTED entry.
        if (text.find(m.first) != std::wstring::npos || (m.second && text.find(m.second) != std::wstring::npos))
            states.emplace_back(m.state, m.reason);
    }
    return states;
}
