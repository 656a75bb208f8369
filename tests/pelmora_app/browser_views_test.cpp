// The client's browser views: which page a request loads, how values reach
// page script, and which pages may ask for what.
#include "app/browser/BrowserViews.h"
#include "app/flow/LoginRecord.h"

#include "services/api/ServerLists.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PageScript, ValuesStayInsideTheirStrings) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"tester", L"'tester'"},
        {L"it's", L"'it\\'s'"},
        {L"a\\b", L"'a\\\\b'"},
        {L"x\ny", L"'x\\u000ay'"},
        {L"</script><script>", L"'\\u003c/script\\u003e\\u003cscript\\u003e'"},
        {std::wstring(L"a") + wchar_t(0x2028) + L"b", L"'a\\u2028b'"},
        {L"\"&", L"'\\u0022\\u0026'"},
        {L"", L"''"},
    };
    for (const auto& [value, script] : cases) EXPECT_EQ(ScriptString(value), script);
}

TEST(PageScript, TheSignInAnswerCallsTheCallbackWithFourValues) {
    // The callback gets 'Pelmora' first, then the three given values in order, each quoted as
    // above; the apostrophe in the secret comes out escaped.
    EXPECT_EQ(UserLoginScript(L"onLogin", L"tester", L"sec'ret", L""),
              L"onLogin('Pelmora', 'tester', 'sec\\'ret', '');");
}

// OriginOf lowercases the scheme and host and drops the path, query and fragment. It also drops
// the scheme's default port (80, 443) but keeps any other, such as 8080. User info, a scheme other
// than http or https, or a missing host gives an empty string.
TEST(PageOrigins, OriginsOfAddresses) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"https://Service.Example/Win/1.0/Redirect?GoTo=Package", L"https://service.example"},
        {L"http://127.0.0.1:8080", L"http://127.0.0.1:8080"},
        {L"http://host:80/", L"http://host"},
        {L"https://host:443#x", L"https://host"},
        {L"https://user@host/", L""},
        {L"file:///etc/passwd", L""},
        {L"javascript:alert(1)", L""},
        {L"https://", L""},
        {L"ftp://host/", L""},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(OriginOf(url), origin) << url;
    // An https page is openable; file and mailto addresses are refused.
    EXPECT_TRUE(IsOpenableUrl(L"https://example.org/help"));
    EXPECT_FALSE(IsOpenableUrl(L"file:///etc/passwd"));
    EXPECT_FALSE(IsOpenableUrl(L"mailto:a@b.c"));
}

// Each test runs with these two known domains in the server directory, and the process's own list
// is put back afterwards.
class ServicePages : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before SetUp overwrites it, so TearDown can restore whatever the process had.
        saved_ = ServerDirectory::GetDomains(false);
        ServerDirectory::SetDomains({{L"https://pages.example", 10}, {L"http://127.0.0.1:8080/base", 20}});
    }
    void TearDown() override { ServerDirectory::SetDomains(saved_); }
    std::vector<WebDomain> saved_;
};

// After normalising, an origin must equal a configured domain's origin. Case and an explicit
// default port do not matter, but a scheme, host suffix or port that differs is refused, and so is
// an empty origin.
TEST_F(ServicePages, OnlyTheServicesOwnOriginsCount) {
    EXPECT_TRUE(IsServiceOrigin(L"https://pages.example"));
    EXPECT_TRUE(IsServiceOrigin(L"https://PAGES.example:443"));
    EXPECT_TRUE(IsServiceOrigin(L"http://127.0.0.1:8080"));
    EXPECT_FALSE(IsServiceOrigin(L"http://pages.example"));
    EXPECT_FALSE(IsServiceOrigin(L"https://pages.example.evil.test"));
    EXPECT_FALSE(IsServiceOrigin(L"http://127.0.0.1:8081"));
    EXPECT_FALSE(IsServiceOrigin(L""));
}

// A view whose loads and scripts are recorded instead of sent to a browser.
class RecordingBrowser : public CCefBrowser {
public:
    RecordingBrowser() : CCefBrowser(nullptr) {}
    std::vector<std::wstring> loads, scripts;
    int purchases = 0;

protected:
    void Load(const std::wstring& url) override { loads.push_back(url); }
    void RunScript(const std::wstring& script) override { scripts.push_back(script); }
    void OpenPurchase() override { ++purchases; }
};

// The loads go 1, 1, 2, 3, 4. The first Package loads; the second in a row opens the purchase
// window instead and clears the page name. That lets the third Package load again, while Ticket
// loads every time.
TEST_F(ServicePages, PackageTwiceInARowOpensThePurchaseWindowOnce) {
    RecordingBrowser view;
    view.OpenPage(L"Package", 1);
    view.OpenPage(L"Package", 2);
    EXPECT_EQ(view.loads.size(), 1u);
    EXPECT_EQ(view.purchases, 1);
    EXPECT_TRUE(view.PageName().empty());
    view.OpenPage(L"Package", 3);
    EXPECT_EQ(view.loads.size(), 2u);
    view.OpenPage(L"Ticket", 4);
    view.OpenPage(L"Ticket", 5);
    EXPECT_EQ(view.loads.size(), 4u);
    EXPECT_EQ(view.purchases, 1);
    // The page comes from the ranked-first domain (10 against 20) and names itself in GoTo.
    EXPECT_EQ(view.loads.back().rfind(L"https://pages.example/", 0), 0u) << view.loads.back();
    EXPECT_NE(view.loads.back().find(L"GoTo=Ticket"), std::wstring::npos);
}

TEST_F(ServicePages, PagesComeFromTheFastestDomain) {
    // The unmeasured domain has no rank and does not win; 15 beats 300.
    ServerDirectory::SetDomains(
        {{L"https://slow.example", 300}, {L"https://unmeasured.example"}, {L"https://fast.example", 15}});
    RecordingBrowser view;
    view.OpenPage(L"Ticket", 1);
    ASSERT_EQ(view.loads.size(), 1u);
    EXPECT_EQ(view.loads[0].rfind(L"https://fast.example/", 0), 0u) << view.loads[0];
    // PageUrl reports the address of the last load.
    EXPECT_EQ(view.PageUrl(), view.loads[0]);
}

// The in-process kind: its page window stands in for the recording.
class RecordingWebBrowser : public CWebBrowser {
public:
    RecordingWebBrowser() : CWebBrowser(nullptr) {}
    std::vector<std::wstring> loads, scripts;
    int purchases = 0;

protected:
    void Load(const std::wstring& url) override { loads.push_back(url); }
    void RunScript(const std::wstring& script) override { scripts.push_back(script); }
    void OpenPurchase() override { ++purchases; }
};

// The in-process view has the same page logic but a different base: its query map chains to the IE
// view's map and finds both handlers.
TEST_F(ServicePages, TheInProcessViewAnswersThePagesQueriesOnItsOwnBase) {
    RecordingWebBrowser view;
    UI::CVelourIEView* base = &view;
    EXPECT_EQ(base->GetClassNameW(), L"CWebBrowser");
    UI::CVelourExtensionMsgMap* queries = view.GetExtensionMessageMap();
    EXPECT_EQ(queries->GetBaseMap(), &UI::CVelourIEView::extensionMessageMap);
    EXPECT_TRUE(queries->FindHandle(L"OpenUrl"));
    EXPECT_TRUE(queries->FindHandle(L"UserLogin"));

    view.OpenPage(L"Package", 1);
    view.OpenPage(L"Package", 2);
    EXPECT_EQ(view.loads.size(), 1u);
    EXPECT_EQ(view.purchases, 1);

    // Without its page window a callback has nowhere to run.
    UI::JsonObject data;
    // The handler is reached through the map, not called directly as in the next test.
    queries->FindHandle(L"OpenUrl")(view, data, L"done()");
    EXPECT_TRUE(view.scripts.empty());
}

// Only the callbacks are checked. The two calls with "done()" each run it, whether or not the
// address was openable; the last call has no callback, so three calls give two scripts.
TEST_F(ServicePages, OpenUrlRunsTheCallbackAndOpensNoFileOrScript) {
    RecordingBrowser view;
    UI::JsonObject data;
    data.SetString(L"Target", L"sys");
    view.OnOpenUrl(data, L"done()");  // no "Url": nothing opens
    data.SetString(L"Url", L"file:///etc/passwd");
    view.OnOpenUrl(data, L"done()");
    data.SetString(L"Url", L"javascript:alert(1)");
    view.OnOpenUrl(data, L"");
    EXPECT_EQ(view.scripts, (std::vector<std::wstring>{L"done()", L"done()"}));
}

// Each scope names the origin the request claims. Empty, foreign and http-for-https origins are
// all refused, so the sign-in callback never runs.
TEST_F(ServicePages, AForeignPageIsNotAskedToSignIn) {
    RecordingBrowser view;
    for (const wchar_t* origin : {L"", L"https://evil.example", L"http://pages.example"}) {
        const UI::CVelourExtensionMsgMap::OriginScope scope(origin);
        view.OnUserLogin(UI::JsonObject(), L"onLogin");
    }
    EXPECT_TRUE(view.scripts.empty());
}

}  // namespace
