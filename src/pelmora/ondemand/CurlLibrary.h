// libcurl's functions, from the client's on-demand module (plat/ondemand.h):
// the library and its TLS stack load with the first transfer, initialised
// once (curl_global_init) as the module hands them out.
#pragma once

#include <curl/curl.h>

struct CurlLibrary {
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_mime_init) mime_init;
    decltype(&::curl_mime_free) mime_free;
    decltype(&::curl_mime_addpart) mime_addpart;
    decltype(&::curl_mime_name) mime_name;
    decltype(&::curl_mime_filedata) mime_filedata;
    decltype(&::curl_global_cleanup) global_cleanup;
};

inline constexpr const char* kCurlLibraryEntry = "pelmora_ondemand_curl_v1";

// The functions; nullptr when the module cannot be loaded (every transfer
// then fails as one without an answer).
const CurlLibrary* Curl();

// A new easy handle; nullptr when libcurl cannot be had.
inline CURL* NewCurlHandle() {
    const CurlLibrary* curl = Curl();
    return curl ? curl->easy_init() : nullptr;
}

// curl_global_cleanup at the program's end, when a transfer loaded libcurl.
void ReleaseCurl();
