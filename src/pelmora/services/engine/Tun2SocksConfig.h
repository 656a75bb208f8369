// What the whole-system engine gives its tun2socks program and reads from it:
// the configuration file text and the states that its output lines report.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// An interface name fit for the configuration file: 1-15 characters of
// letters, digits, '-', '_', '.' and ':' (no quotes, spaces or line breaks).
bool IsValidTunInterfaceName(const std::wstring& name);

// The country for the direct-country rule: the server list's code when it
// has exactly two characters, else the login record's; "" when the chosen
// code is not two ASCII letters (the rule line is then left out).
std::wstring ChooseRuleCountry(const std::wstring& serverListIsoCode, const std::wstring& loginIsoCode);

// The text of tun2socks.ini ("\r\n" line ends, none after the last line);
// "" when the interface name or the SOCKS port does not pass the checks.
// The country line is written only in rule mode with a valid country.
std::string BuildTun2SocksConfig(const std::wstring& interfaceName, int32_t socksPort, bool ruleMode,
                                 const std::wstring& country);

// The (state, reason) pairs one output line of tun2socks reports, in the
// order of the marker table; one line can report several.
std::vector<std::pair<int32_t, int32_t>> Tun2SocksOutputStates(const std::wstring& text);
