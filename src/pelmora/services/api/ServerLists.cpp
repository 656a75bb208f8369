#include "services/api/ServerLists.h"

#include <algorithm>
#include <mutex>

namespace {

std::mutex g_listLock;
std::vector<WebServer> g_servers;
std::vector<WebDomain> g_domains;

}  // namespace

void SortWebServersByDelay(std::vector<WebServer>& servers) {
    if (servers.size() < 2) return;
    std::stable_sort(servers.begin(), servers.end(),
                     [](const WebServer& a, const WebServer& b) { return a.delay < b.delay; });
}

void SortWebDomainsByDelay(std::vector<WebDomain>& domains) {
    if (domains.size() < 2) return;
    std::stable_sort(domains.begin(), domains.end(),
                     [](const WebDomain& a, const WebDomain& b) { return a.delay < b.delay; });
}

std::vector<WebServer> ServerDirectory::GetServers() {
    std::lock_guard<std::mutex> guard(g_listLock);
    SortWebServersByDelay(g_servers);
    return g_servers;
}

std::vector<WebDomain> ServerDirectory::GetDomains(bool sorted) {
    std::lock_guard<std::mutex> guard(g_listLock);
    if (sorted) SortWebDomainsByDelay(g_domains);
    return g_domains;
}

void ServerDirectory::SetServers(std::vector<WebServer> servers) {
    std::lock_guard<std::mutex> guard(g_listLock);
    g_servers = std::move(servers);
}

void ServerDirectory::SetDomains(std::vector<WebDomain> domains) {
    std::lock_guard<std::mutex> guard(g_listLock);
    g_domains = std::move(domains);
}

void ServerDirectory::AddServer(const WebServer& server) {
    std::lock_guard<std::mutex> guard(g_listLock);
    g_servers.push_back(server);
}

void ServerDirectory::AddDomain(const WebDomain& domain) {
    std::lock_guard<std::mutex> guard(g_listLock);
    g_domains.push_back(domain);
}

void ServerDirectory::UpdateServerDelay(const std::wstring& baseUrl, int32_t delay) {
    std::lock_guard<std::mutex> guard(g_listLock);
    for (auto& server : g_servers)
        if (server.GetBaseUrl() == baseUrl) server.delay = delay;
}

void ServerDirectory::UpdateDomainDelay(const std::wstring& url, int32_t delay) {
    std::lock_guard<std::mutex> guard(g_listLock);
    for (auto& domain : g_domains)
        if (domain.url == url) domain.delay = delay;
}
