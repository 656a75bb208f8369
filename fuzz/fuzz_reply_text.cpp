// Replies of the service on their way to the windows: deciphered and parsed
// as the client does, then every text the views show of them (group, node
// and private node names, countries, comments, the domains and servers of
// the profile) measured and drawn as the node rows, the brief panel and the
// status line draw their text.
#include "FuzzInput.h"

#include "plat/gdi.h"
#include "services/api/ApiFrame.h"
#include "services/api/NodeRequests.h"
#include "services/api/ProfileRequests.h"
#include "services/api/ServerLists.h"
#include "velourui/StringHelper.h"

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

const std::string kKey = "0123456789abcdefghijklmn";

// One small row to draw into, with the client's kind of font.
struct Canvas {
    HDC dc{};
    Canvas() {
        BITMAPINFO info{};
        info.bmiHeader.biWidth = 240;
        info.bmiHeader.biHeight = -48;
        void* bits = nullptr;
        dc = CreateCompatibleDC(HDC());
        SelectObject(dc, CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits));
        LOGFONTW font{};
        font.lfHeight = -12;
        std::wcsncpy(font.lfFaceName, L"Sans", LF_FACESIZE - 1);
        SelectObject(dc, CreateFontIndirectW(&font));
    }
};

void Draw(const std::wstring& text) {
    static Canvas* canvas = new Canvas;  // kept: made once, like a window's
    for (UINT format : {DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS,
                        DT_WORDBREAK | DT_CALCRECT, DT_WORDBREAK | DT_END_ELLIPSIS,
                        DT_CENTER | DT_SINGLELINE}) {
        RECT rect{0, 0, 240, 48};
        DrawTextW(canvas->dc, text.c_str(), static_cast<int32_t>(text.size()), &rect, format);
    }
}

void DrawNode(const NodeInfo& node) {
    Draw(node.name);
    Draw(node.code);
    Draw(node.comment);
    Draw(node.ip);
}

void ShowAll(const std::string& text) {
    ServerListInfo list;
    if (ParseServerListReply(list, text)) {
        Draw(list.isocode);
        for (const auto& group : list.groups) {
            if (!group) continue;
            Draw(group->name);
            for (const auto& [ip, node] : group->nodes)
                if (node) DrawNode(*node);
        }
        for (const auto& node : list.privateNodes)
            if (node) DrawNode(*node);
    }
    ServerLists lists;
    if (ParseGetProfileReply(lists, text)) {
        for (const WebDomain& domain : lists.domains) Draw(domain.url);
        for (const WebServer& server : lists.servers) Draw(server.GetBaseUrl());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VELOUR_BACKEND", "headless", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t mode = in.Byte();
    const std::string rest = in.Rest();
    if (mode & 1) {
        // The body as it arrives.
        std::string text;
        if (DecipherReply(UI::CStringHelper::UTF8ToUnicode(rest), text, kKey)) ShowAll(text);
    } else {
        // The text after deciphering.
        ShowAll(rest);
    }
    return 0;
}
