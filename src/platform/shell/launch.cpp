// Opening addresses and files with the desktop's handler, through GIO: the
// handler is started with an argument vector, never through a shell.
#include <gio/gio.h>

#include <cstdio>

#include "plat/shell.h"
#include "plat/text.h"

namespace plat {

namespace {

bool Launch(const char* uri) {
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    if (error) g_error_free(error);
    return ok != FALSE;
}

}  // namespace

bool LaunchDefaultForUri(std::wstring_view uri) {
    if (uri.empty() || uri.find(L'\0') != std::wstring_view::npos) return false;
    const std::string utf8 = WideToUtf8(uri);
    // Only a well-formed address with a scheme; a bare path is not an address.
    gchar* scheme = g_uri_parse_scheme(utf8.c_str());
    if (!scheme) return false;
    g_free(scheme);
    return Launch(utf8.c_str());
}

bool LaunchDefaultForFile(std::wstring_view path) {
    if (path.empty() || path[0] != L'/' || path.find(L'\0') != std::wstring_view::npos) return false;
    const std::string utf8 = WideToUtf8(path);
    if (!g_file_test(utf8.c_str(), G_FILE_TEST_EXISTS)) return false;
    gchar* uri = g_filename_to_uri(utf8.c_str(), nullptr, nullptr);
    if (!uri) return false;
    const bool ok = Launch(uri);
    g_free(uri);
    return ok;
}

}  // namespace plat
