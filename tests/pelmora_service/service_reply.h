// The local test service's answers, set through curl (for tests whose
// process runs no part of the client's transfers), and a real node behind it.
#pragma once

#include "server_program.h"
#include "service_fixture.h"

#include <curl/curl.h>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace pelmora_test {

inline bool SetServiceReply(const std::string& httpBase, const std::string& name, const std::string& xml) {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    char* escaped = curl_easy_escape(curl, xml.c_str(), static_cast<int>(xml.size()));
    const std::string url = httpBase + "/_test/reply", form = "name=" + name + "&xml=" + escaped;
    curl_free(escaped);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    long code = 0;
    const bool sent = curl_easy_perform(curl) == CURLE_OK &&
                      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK;
    curl_easy_cleanup(curl);
    return sent && code == 200;
}

// A real ss-server on a free loopback port as the node, the service started
// and naming it for the connect (and offering no newer version). The
// caller ends ssServer.
inline bool StartServiceWithNode(ServiceProcess& service, pid_t& ssServer) {
    const int ssPort = FreePort();
    std::vector<std::string> args = {"ss-server", "-s", "127.0.0.1", "-p", std::to_string(ssPort),
                                     "-k",        "node-secret", "-m", "aes-256-gcm"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&ssServer, "/usr/bin/ss-server", nullptr, nullptr, argv.data(), environ) != 0) return false;
    return service.Start({}) &&
           SetServiceReply(service.HttpBase(), "MakeConnect",
                           "<root result=\"0\"><confuse obfProt=\"" + std::to_string(ssPort) +
                               "\" method=\"aes-256-gcm\" obfSecret=\"node-secret\" protocol=\"origin\" obfs=\"plain\"/></root>") &&
           SetServiceReply(service.HttpBase(), "Upgrade", "<root result=\"0\" version=\"2.1\" force=\"0\"/>");
}

}  // namespace pelmora_test
