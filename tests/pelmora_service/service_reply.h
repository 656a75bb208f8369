// Sets the local test service's answer to a request of that name, through
// curl (for tests whose process runs no part of the client's transfers).
#pragma once

#include <curl/curl.h>
#include <string>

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

}  // namespace pelmora_test
