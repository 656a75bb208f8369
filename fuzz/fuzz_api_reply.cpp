// Replies of the service's web API: deciphered with a reply key given here
// (no settings database), then handed to every reply parser.
#include "FuzzInput.h"

#include "services/api/AccountRequests.h"
#include "services/api/ApiFrame.h"
#include "services/api/NodeRequests.h"
#include "services/api/ProfileRequests.h"
#include "services/api/ServerLists.h"
#include "velourui/StringHelper.h"

namespace {

const std::string kKey = "0123456789abcdefghijklmn";

void ParseAll(const std::string& text) {
    int result = 0;
    ParseResultReply(result, text);
    LoginInfo login;
    ParseUserLoginReply(text, login);
    LoginInfo phone;
    ParsePhoneLoginReply(text, phone);
    BindPhoneInfo bind;
    ParseBindPhoneReply(bind, text);
    LocationInfo location;
    ParseGetLocationReply(location, text);
    ServerListInfo list;
    ParseServerListReply(list, text);
    ServerPingInfo ping;
    ParseServerPingReply(ping, text);
    BillingInfo billing;
    ParseGetBillingReply(billing, text);
    ConnectConfig connect;
    ParseMakeConnectReply(connect, text);
    ServerLists lists;
    ParseGetProfileReply(lists, text);
    UpgradeInfo upgrade;
    ParseUpgradeReply(upgrade, text);
    CheckAppsInfo apps;
    ParseCheckAppsReply(apps, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t mode = in.Byte();
    const std::string rest = in.Rest();
    if (mode & 1) {
        // The enciphered body as it arrives.
        std::string text;
        if (DecipherReply(UI::CStringHelper::UTF8ToUnicode(rest), text, kKey)) ParseAll(text);
    } else {
        // The plain text after deciphering, and the value readers.
        ParseAll(rest);
        const std::wstring value = UI::CStringHelper::UTF8ToUnicode(rest);
        ReplyInt(value);
        ReplyBool(value);
        ReplyDouble(value);
    }
    return 0;
}
