// The texts of the connection codes and which states end a connection.
#include "services/engine/ConnectReasonText.h"
#include "services/engine/EngineCodes.h"

#include <gtest/gtest.h>

namespace {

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
    ConnectReasonText proxy = GetConnectReasonText(REASON_SYSTEM_PROXY);
    EXPECT_EQ(proxy.prefix, L"IDS_CONNECTED");
    EXPECT_EQ(proxy.message, L"IDS_SET_PROXY_FAILED");
    EXPECT_EQ(proxy.action, L"IDS_AUTO_RESET");
    EXPECT_EQ(proxy.second, L"IDS_MANUAL_SET");
    EXPECT_FALSE(proxy.balloon);

    ConnectReasonText inactive = GetConnectReasonText(RESULT_NOT_ACTIVATED);
    EXPECT_TRUE(inactive.activation);
    EXPECT_TRUE(inactive.message.empty());

    EXPECT_EQ(ComposeConnectReasonLine(L"Disconnected", L", ", L"node busy"), L"Disconnected, node busy");
}

TEST(EngineCodes, OnlyFailureAndDisconnectEndTheConnection) {
    for (int32_t state = ENGINE_CONNECT; state <= ENGINE_DISCONNECT; ++state)
        EXPECT_EQ(EngineStateEndsConnection(state), state == ENGINE_FAILED || state == ENGINE_DISCONNECT) << state;
    EXPECT_EQ(WM_CLIENT_ENGINE_STATE, 101029u);
}

}  // namespace
