// The browser half of the page queries: every text the main frame's page
// passes to cefQuery goes to the UI as a query notice with the view id, the
// text and, after it, the page's origin, so that the UI can refuse queries
// of pages that are not its own (older readers stop after the text). The
// host never answers a query itself; the UI answers, if at all, with a
// script that calls back into the page.
#pragma once

#include <cstdint>
#include <string>

class CWebMessageHandler {
public:
    explicit CWebMessageHandler(int32_t id) : m_nId(id) {}

    // The request text as the page gave it (UTF-8) and the page's origin.
    // Always taken.
    bool OnQuery(const std::string& request, const std::string& origin);

private:
    int32_t m_nId;
};
