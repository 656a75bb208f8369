// The browser half of the page queries: every text a page of the browser
// passes to cefQuery goes to the UI as a query notice with the view id. The
// host never answers a query itself; the UI answers, if at all, with a
// script that calls back into the page.
#pragma once

#include <cstdint>
#include <string>

class CWebMessageHandler {
public:
    explicit CWebMessageHandler(int32_t id) : m_nId(id) {}

    // The request text as the page gave it (UTF-8). Always taken.
    bool OnQuery(const std::string& request);

private:
    int32_t m_nId;
};
