// The texts of the connection codes and which states end a connection.
#include "services/engine/ConnectReasonText.h"
#include "services/engine/EngineCodes.h"

#include <gtest/gtest.h>

namespace {

// Every case shares the same second button and prefix and has activation off. Codes with no text
// of their own, including 0, -1 and 5000, fall back to the generic connect failure text with a
// balloon.
TEST(ConnectReasonText, CodesGetTheirTextsActionsAndBalloons) {
    struct Case {
        int32_t code;
        const wchar_t* message;
        const wchar_t* action;
        bool balloon;
    } cases[] = {
        {1, L"IDS_ALERT_AUTH_FAILED", L"IDS_RELOGIN", false},
        {4, L"IDS_ALERT_ACCOUNT_ABNORMAL", L"IDS_CONTACT_CS", true},
        {9, L"IDS_SERVER_MAINTAIN", L"", true},
        {29, L"IDS_BRIDGE_EXPIRED", L"IDS_NOW_RECHARGE", false},
        {39, L"IDS_UNVERIFIED_PHONE", L"IDS_BIND_MOBILE", false},
        {1003, L"IDS_DRIVER_BREAK", L"IDS_APP_RELOAD", false},  // shares the driver text
        {1006, L"IDS_PROGRESS_KILLED", L"", false},
        {1011, L"IDS_SET_ROUTE_FAILED", L"", false},
        {1018, L"IDS_DRIVER_DISABLED", L"", false},
        {1022, L"IDS_OBSCURE_BREAK", L"IDS_APP_RELOAD", false},
        {1023, L"IDS_OBSCURE_FAILED", L"IDS_OBF_DISABLE", false},
        {1024, L"IDS_PROGRAM_FAILED", L"", false},  // a program that did not come up, named by the prompt
        // Codes without texts of their own.
        {0, L"IDS_ERROR_CONNECT_FAIL", L"", true},
        {2, L"IDS_ERROR_CONNECT_FAIL", L"", true},
        {17, L"IDS_ERROR_CONNECT_FAIL", L"", true},
        {38, L"IDS_ERROR_CONNECT_FAIL", L"", true},
        {40, L"IDS_ERROR_CONNECT_FAIL", L"", true},
        {1008, L"IDS_ERROR_CONNECT_FAIL", L"", true},
        {1019, L"IDS_ERROR_CONNECT_FAIL", L"", true},
        {5000, L"IDS_ERROR_CONNECT_FAIL", L"", true},
        {-1, L"IDS_ERROR_CONNECT_FAIL", L"", true},
    };
    for (const Case& c : cases) {
        ConnectReasonText t = GetConnectReasonText(c.code);
        EXPECT_EQ(t.message, c.message) << c.code;
        EXPECT_EQ(t.action, c.action) << c.code;
        EXPECT_EQ(t.balloon, c.balloon) << c.code;
        EXPECT_EQ(t.second, L"IDS_IGNORE_PROMPT") << c.code;
        EXPECT_EQ(t.prefix, L"IDS_DISCONNECTED") << c.code;
        EXPECT_FALSE(t.activation) << c.code;
    }
}

TEST(ConnectReasonText, ProxyNoticeKeepsTheConnectionAndNotActivatedPromptsInstead) {
    // The proxy notice is the one case here whose prefix says the connection is still up, and its
    // second button differs.
    ConnectReasonText proxy = GetConnectReasonText(REASON_SYSTEM_PROXY);
    EXPECT_EQ(proxy.prefix, L"IDS_CONNECTED");
    EXPECT_EQ(proxy.message, L"IDS_SET_PROXY_FAILED");
    EXPECT_EQ(proxy.action, L"IDS_AUTO_RESET");
    EXPECT_EQ(proxy.second, L"IDS_MANUAL_SET");
    EXPECT_FALSE(proxy.balloon);

    // Not activated is signalled through the activation flag with an empty message, rather than
    // through a text.
    ConnectReasonText inactive = GetConnectReasonText(RESULT_NOT_ACTIVATED);
    EXPECT_TRUE(inactive.activation);
    EXPECT_TRUE(inactive.message.empty());

    // The three parts are concatenated in order with nothing added between them.
    EXPECT_EQ(ComposeConnectReasonLine(L"Disconnected", L", ", L"node busy"), L"Disconnected, node busy");
}

// A full stop is added only when the first part lacks one. A first part ending in a question mark
// and a space is joined as it stands. The wide-script cases use U+3002 and no space. When either
// part is empty, the other is returned unchanged, without any full stop.
TEST(ConnectReasonText, JoinedSentencesEachEndWithAFullStop) {
    const struct {
        const wchar_t* first;
        const wchar_t* second;
        const wchar_t* line;
    } cases[] = {
        {L"Disconnected, the network driver is missing", L"The tun module is not loaded.",
         L"Disconnected, the network driver is missing. The tun module is not loaded."},
        {L"Missing: ss-local (Debian package shadowsocks-libev).", L"Install it with: apt install x",
         L"Missing: ss-local (Debian package shadowsocks-libev). Install it with: apt install x"},
        {L"Is it there? ", L"No.", L"Is it there? No."},
        {L"\u7F51\u7EDC\u9A71\u52A8\u7F3A\u5931", L"\u8BF7\u8FD0\u884C", L"\u7F51\u7EDC\u9A71\u52A8\u7F3A\u5931\u3002\u8BF7\u8FD0\u884C"},
        {L"\u7F3A\u5C11\u3002", L"\u8BF7", L"\u7F3A\u5C11\u3002\u8BF7"},
        {L"", L"Only this.", L"Only this."},
        {L"Only this", L"", L"Only this"},
    };
    for (const auto& c : cases) EXPECT_EQ(JoinSentences(c.first, c.second), c.line) << c.first;
}

TEST(EngineCodes, OnlyFailureAndDisconnectEndTheConnection) {
    // The loop covers every state value from ENGINE_CONNECT to ENGINE_DISCONNECT, on the
    // assumption that the states are numbered in a contiguous range.
    for (int32_t state = ENGINE_CONNECT; state <= ENGINE_DISCONNECT; ++state)
        EXPECT_EQ(EngineStateEndsConnection(state), state == ENGINE_FAILED || state == ENGINE_DISCONNECT) << state;
    // The message id is fixed at 101029.
    EXPECT_EQ(WM_CLIENT_ENGINE_STATE, 101029u);
}

}  // namespace
