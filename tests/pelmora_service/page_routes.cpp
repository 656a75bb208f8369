// Routes of the test service for the web pages that the client opens: the
// Redirect address signs the browser in (a session cookie) and sends it on to
// the page; the pages are small and plain, with what the client's browser
// views must cope with (a drop-down list, a page alert, a picture).
#include "test_service.h"

#include <httplib.h>

namespace pelmora_service {

namespace {

// Gives an empty string both when the parameter is missing and when it is present but empty, so
// callers treat the two cases the same.
std::string Param(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

// Replaces the five HTML special characters so an account name can go into page text; for example
// a<b&c becomes a&lt;b&amp;c. Every other byte, including multibyte UTF-8, is copied unchanged.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// The account named by the session cookie, empty when none.
std::string SessionAccount(const httplib::Request& req) {
    const std::string cookies = req.get_header_value("Cookie");
    const std::string key = "pelmora_session=";
    // Takes the first match anywhere in the header, and the value runs to the next ';' or to the
    // end; "a=1; pelmora_session=tester; b=2" gives "tester". An empty value gives the same result
    // as no cookie.
    size_t at = cookies.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    size_t end = cookies.find(';', at);
    return cookies.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

const char kStyle[] =
    "body{margin:0;font:14px/1.5 sans-serif;color:#333;background:#fff}"
    "main{padding:16px 20px}h1{font-size:18px;margin:0 0 10px;color:#2172d6}"
    "table{border-collapse:collapse}td{padding:3px 14px 3px 0}"
    "label{display:block;margin:8px 0 2px}select,textarea{font:inherit;width:260px}"
    "button{font:inherit;margin-top:10px;padding:4px 16px;color:#fff;background:#2172d6;border:0;"
    "border-radius:3px}p.note{color:#888}";

// Wraps body, which is raw HTML, in a full document with the shared style; the title serves as
// both the window title and the heading.
std::string Page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
           "</title><style>" + kStyle + "</style></head><body><main><h1>" + title + "</h1>" + body +
           "</main></body></html>";
}

const char kSignIn[] = "<p class=\"note\">Sign in with the client to see your account here.</p>";

// A phone with a shield on its screen.
const char kPhonePicture[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"200\" viewBox=\"0 0 120 200\">"
    "<rect x=\"4\" y=\"4\" width=\"112\" height=\"192\" rx=\"16\" fill=\"#2b2f36\"/>"
    "<rect x=\"12\" y=\"24\" width=\"96\" height=\"148\" fill=\"#eaf2fc\"/>"
    "<circle cx=\"60\" cy=\"184\" r=\"6\" fill=\"#555\"/>"
    "<path d=\"M60 60l28 10v22c0 20-12 34-28 42-16-8-28-22-28-42V70z\" fill=\"#2172d6\"/>"
    "<path d=\"M48 96l9 9 17-19\" stroke=\"#fff\" stroke-width=\"6\" fill=\"none\"/></svg>";

}  // namespace

// Redirect is the only route that adds to sessions_; the pages only read it, through the account
// lambda below.
void TestService::InstallPageRoutes(httplib::Server& server) {
    // GET <base>/Win/1.0/Redirect?GoTo=P&<common fields>&account=A&password=W&rand=R:
    // with the right password the browser is signed in; any page name the
    // service knows goes on to the page, signed in or not.
    server.Get(R"((.*)/Win/1\.0/Redirect)", [this](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        if (!Gate(res)) return;
        // GoTo must match one of these names exactly, case included, because it is also used as
        // the redirect path.
        static const char* const kPages[] = {"Home", "Help", "AutoLogin", "Package", "Ticket", "Mobile", "Consult"};
        const std::string page = Param(req, "GoTo");
        bool known = false;
        for (const char* p : kPages) known = known || page == p;
        // The common fields are domain Pelmora, platform 1, a non-empty version and language, and
        // a rand parameter with any value, even an empty one.
        const bool frame = Param(req, "domain") == "Pelmora" && Param(req, "platform") == "1" &&
                           !Param(req, "version").empty() && !Param(req, "language").empty() && req.has_param("rand");
        // Either failure answers 400 with a page instead of a redirect and sets no cookie, so a
        // session the browser already holds stays in place.
        if (!known || !frame) {
            res.status = 400;
            res.set_content(Page("Unknown page", "<p>The address names no page of this service.</p>"), "text/html");
            return;
        }
        const std::string account = Param(req, "account");
        bool signedIn = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = passwords_.find(account);
            // An empty account, an unknown account or a wrong password all leave signedIn false;
            // an empty account never signs in, even if passwords_ had an empty key.
            signedIn = !account.empty() && it != passwords_.end() && it->second == Param(req, "password");
        }
        if (signedIn) {
            std::lock_guard<std::mutex> guard(lock_);
            // sessions_ is keyed by account name, so signing in twice adds nothing, and the cookie
            // value is that same name.
            sessions_.insert(account);
        }
        // Every accepted redirect sets the cookie; a failed sign-in sets pelmora_session to empty,
        // which replaces the browser's earlier cookie and so signs it out.
        res.set_header("Set-Cookie", "pelmora_session=" + std::string(signedIn ? account : "") +
                                         "; Path=/; HttpOnly; SameSite=Lax");
        // The base prefix matched by (.*) is dropped, so the pages are always served from /web at
        // the root.
        res.set_redirect("/web/" + page);
    });

    // Returns the cookie's account only if a sign-in through Redirect put it in sessions_; a
    // cookie naming any other account yields empty, the same as no cookie.
    auto account = [this](const httplib::Request& req) {
        std::string name = SessionAccount(req);
        std::lock_guard<std::mutex> guard(lock_);
        return sessions_.count(name) ? name : std::string();
    };

    server.Get("/web/Home", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Page("Pelmora", "<p>Fast, private connections to nodes around the world.</p>"
                                        "<p>Choose a node in the client and press Connect.</p>"),
                        "text/html");
    });
    server.Get("/web/Help", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Page("Help", "<ul><li>Connect: the round button of the main window.</li>"
                                     "<li>Nodes: the Nodes tab lists every group; double-click a node.</li>"
                                     "<li>Trouble: Settings, Network reset.</li></ul>"),
                        "text/html");
    });
    server.Get("/web/AutoLogin", [account](const httplib::Request& req, httplib::Response& res) {
        const std::string name = account(req);
        // The name comes from the cookie, so it is escaped before it goes into the page.
        res.set_content(Page("Your account", name.empty() ? kSignIn
                                                          : "<p>Signed in as <b>" + Escape(name) + "</b>.</p>"),
                        "text/html");
    });
    server.Get("/web/Package", [account](const httplib::Request& req, httplib::Response& res) {
        const std::string name = account(req);
        // The plan that GetBilling reports for every account.
        std::string body = name.empty() ? std::string(kSignIn)
                                        : "<table><tr><td>Account</td><td><b>" + Escape(name) +
                                              "</b></td></tr><tr><td>Plan</td><td>Time plan</td></tr>"
                                              "<tr><td>Time left</td><td>1 hour</td></tr>"
                                              "<tr><td>Traffic left</td><td>1.50 KB</td></tr></table>";
        // The price line shows whether the visitor is signed in or not.
        body += "<p>More time: 30 days for 5.00, 90 days for 12.00.</p>";
        res.set_content(Page("Package", body), "text/html");
    });
    server.Get("/web/Ticket", [account](const httplib::Request& req, httplib::Response& res) {
        const std::string name = account(req);
        // The form is shown to everyone, with the sign-in note above it for signed-out visitors.
        // Its script cancels the submit and shows an alert with the chosen topic, so the page
        // never navigates away.
        std::string body = name.empty() ? std::string(kSignIn) : std::string();
        body +=
            "<form id=\"ticket\"><label for=\"topic\">Topic</label><select id=\"topic\" name=\"topic\">"
            "<option>Cannot connect</option><option>Slow connection</option><option>Payment</option>"
            "<option>Other</option></select><label for=\"text\">Message</label>"
            "<textarea id=\"text\" name=\"text\" rows=\"3\"></textarea><br><button type=\"submit\">Send</button>"
            "</form><script>document.getElementById('ticket').addEventListener('submit',function(e){"
            "e.preventDefault();alert('Ticket sent: '+document.getElementById('topic').value);});</script>";
        res.set_content(Page("Ticket", body), "text/html");
    });
    server.Get("/web/Mobile", [](const httplib::Request&, httplib::Response& res) {
        // The picture is loaded from the /web/phone.svg route registered just below.
        res.set_content(Page("Mobile", "<table><tr><td><img src=\"/web/phone.svg\" width=\"120\" height=\"200\" "
                                       "alt=\"Pelmora on a phone\"></td><td>Pelmora for phones: the same "
                                       "account and nodes.<br>Sign in with your phone number.</td></tr></table>"),
                        "text/html");
    });
    server.Get("/web/phone.svg", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kPhonePicture, "image/svg+xml");
    });
    server.Get("/web/Consult", [account](const httplib::Request& req, httplib::Response& res) {
        const std::string name = account(req);
        // A signed-out visitor sees "Hello," and a signed-in one sees "Hello tester," with the
        // name escaped.
        res.set_content(Page("Live chat", "<p><b>Support:</b> Hello" + (name.empty() ? std::string() : " " + Escape(name)) +
                                              ", how can we help?</p><p class=\"note\">An agent answers within a few "
                                              "minutes.</p>"),
                        "text/html");
    });
}

}  // namespace pelmora_service
