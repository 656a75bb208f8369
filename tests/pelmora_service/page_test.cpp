// The pages that the client's browsers open on the local test service: the
// address the client forms signs the browser in and leads to a real page.
#include "service_fixture.h"

#include "plat/text.h"
#include "services/api/ProfileRequests.h"
#include "services/api/ServerLists.h"

#include <curl/curl.h>

namespace {

class PageTest : public pelmora_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_TRUE(service.Start({}));
        ServerDirectory::SetDomains({WebDomain{plat::Utf8ToWide(service.HttpBase()), 10}});
    }
    struct Page {
        long status = 0;
        std::string type, body, cookie;  // cookie: what the service set, name=value
    };
    // Gets the address as a browser would: redirects followed, cookies kept.
    static Page Get(const std::string& url, const std::string& cookie = "") {
        Page page;
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
        if (!cookie.empty()) curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &page.body);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* out) {
            static_cast<std::string*>(out)->append(data, n);
            return n;
        });
        if (curl_easy_perform(curl) == CURLE_OK) {
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &page.status);
            char* type = nullptr;
            curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
            if (type) page.type = type;
            curl_slist* cookies = nullptr;
            curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &cookies);
            for (curl_slist* c = cookies; c; c = c->next) {
                // Netscape form: the last two tab-separated fields are name and value.
                std::string line = c->data;
                size_t value = line.rfind('\t');
                size_t name = line.rfind('\t', value - 1);
                page.cookie = line.substr(name + 1, value - name - 1) + "=" + line.substr(value + 1);
            }
            curl_slist_free_all(cookies);
        }
        curl_easy_cleanup(curl);
        return page;
    }
    Page Open(const std::wstring& page, const std::wstring& account, const std::wstring& password) {
        return Get(plat::WideToUtf8(MakePageUrl(page, account, password)));
    }
    pelmora_test::ServiceProcess service;
};

TEST_F(PageTest, EveryPageTheClientOpensIsServedSignedIn) {
    const struct {
        const wchar_t* page;
        const char* shows;
    } kPages[] = {{L"Home", "press Connect"},       {L"Help", "Network reset"},
                  {L"AutoLogin", "Signed in as <b>tester"}, {L"Package", "1.50 KB"},
                  {L"Ticket", "<select"},           {L"Mobile", "<img src=\"/web/phone.svg\""},
                  {L"Consult", "Hello tester"}};
    for (const auto& p : kPages) {
        const Page res = Open(p.page, L"tester", L"secret");
        EXPECT_EQ(res.status, 200) << plat::WideToUtf8(p.page);
        EXPECT_NE(res.type.find("text/html"), std::string::npos);
        EXPECT_NE(res.body.find(p.shows), std::string::npos) << plat::WideToUtf8(p.page) << ": " << res.body;
    }
    // The ticket form alerts on submit; the mobile page's picture is served.
    EXPECT_NE(Open(L"Ticket", L"tester", L"secret").body.find("alert("), std::string::npos);
    const Page picture = Get(service.HttpBase() + "/web/phone.svg");
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.type, "image/svg+xml");
}

TEST_F(PageTest, AWrongPasswordOrNoAccountShowsThePageSignedOut) {
    for (const auto& [account, password] : {std::pair{L"tester", L"wrong"}, std::pair{L"", L""}}) {
        const Page res = Open(L"Package", account, password);
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.body.find("1.50 KB"), std::string::npos);
        EXPECT_NE(res.body.find("Sign in with the client"), std::string::npos);
        EXPECT_EQ(res.cookie, "pelmora_session=");
    }
    // A cookie that no sign-in issued opens nothing either.
    const Page forged = Get(service.HttpBase() + "/web/Package", "pelmora_session=someone");
    EXPECT_NE(forged.body.find("Sign in with the client"), std::string::npos);
}

TEST_F(PageTest, AnUnknownPageOrAnAddressWithoutTheCommonFieldsIsRefused) {
    EXPECT_EQ(Open(L"Nowhere", L"tester", L"secret").status, 400);
    EXPECT_EQ(Get(service.HttpBase() + "/Win/1.0/Redirect?GoTo=Package&account=tester&password=secret").status, 400);
    // The requests of the same form keep answering POST only.
    EXPECT_EQ(Get(service.HttpBase() + "/Win/1.0/GetBilling").status, 405);
}

}  // namespace
