// Auto-config for the system proxy while the proxy engine runs. The engine
// writes a copy with the marker of the last return replaced by its
// local HTTP proxy.
function FindProxyForURL(url, host) {
    if (isPlainHostName(host) || host == "localhost" || shExpMatch(host, "127.*") || host == "[::1]" || host == "::1")
        return "DIRECT";
    return "__PROXY__";
}
