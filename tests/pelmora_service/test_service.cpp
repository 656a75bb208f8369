/*
 * Serves the client's web API, file routes and control routes on loopback over HTTP, and over
 * HTTPS when a certificate is given, with one httplib server and one thread per listener; Install
 * puts the same routes on each server. An API request goes through HandleApi: it is recorded in
 * log_, waits while its name is held, passes the behaviour Gate, has its method, common fields and
 * family checked, gets a reply chosen by name, and leaves through SendReply, which enciphers or
 * damages it as options_.reply says. The options, log, accounts, hold sets and waiting counts are
 * shared by all handler threads under lock_, and wake_ rouses waiting handlers when /_test/mode
 * changes them or Stop runs. Stop sets stopping_, wakes the waiters, then stops each server and
 * joins its thread.
 */
#include "test_service.h"

#include <atomic>

#include "pelmora_cipher.h"

#include <httplib.h>
#include <tinyxml2.h>

#include <chrono>
#include <thread>

namespace pelmora_service {

// One server and the thread that runs its accept loop; done lets Stop tell a loop that has already
// returned from one that has not started yet.
struct TestService::Listener {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::atomic<bool> done = false;  // the accept loop has returned
};

// Matching is exact and case-sensitive, so "Slow" is unknown: ok becomes false and Normal is
// returned.
Behaviour ParseBehaviour(const std::string& text, bool& ok) {
    ok = true;
    if (text == "normal") return Behaviour::Normal;
    if (text == "slow") return Behaviour::Slow;
    if (text == "fail") return Behaviour::Fail;
    if (text == "silent") return Behaviour::Silent;
    ok = false;
    return Behaviour::Normal;
}

// Unknown text sets ok to false and returns Enciphered; "trailing" is the word for
// TrailingGarbage.
ReplyForm ParseReplyForm(const std::string& text, bool& ok) {
    ok = true;
    if (text == "enciphered") return ReplyForm::Enciphered;
    if (text == "clear") return ReplyForm::Clear;
    if (text == "badbase64") return ReplyForm::BadBase64;
    if (text == "badpadding") return ReplyForm::BadPadding;
    if (text == "notxml") return ReplyForm::NotXml;
    if (text == "trailing") return ReplyForm::TrailingGarbage;
    ok = false;
    return ReplyForm::Enciphered;
}

namespace {

// A reply document: an element with attributes in order and child elements.
class Reply {
public:
    explicit Reply(std::string name = "root") : name_(std::move(name)) {}
    Reply& Set(const char* name, const std::string& value) {
        attributes_.emplace_back(name, value);
        return *this;
    }
    // Adds a child with no children of its own, its attributes kept in the order given.
    Reply& Child(const std::string& name, std::vector<std::pair<std::string, std::string>> attributes) {
        Reply child(name);
        for (auto& [k, v] : attributes) child.attributes_.emplace_back(k, v);
        children_.push_back(std::move(child));
        return *this;
    }
    Reply& Child(Reply child) {
        children_.push_back(std::move(child));
        return *this;
    }
    // The printer is in compact mode, so the elements come out with no whitespace between them.
    std::string Print() const {
        tinyxml2::XMLPrinter printer(nullptr, true);
        PrintTo(printer);
        return printer.CStr();
    }

private:
    // Attributes come out in the order they were set, so setting one name twice prints it twice;
    // children are printed depth first.
    void PrintTo(tinyxml2::XMLPrinter& printer) const {
        printer.OpenElement(name_.c_str(), true);
        for (const auto& [k, v] : attributes_) printer.PushAttribute(k.c_str(), v.c_str());
        for (const auto& child : children_) child.PrintTo(printer);
        printer.CloseElement(true);
    }

    std::string name_;
    std::vector<std::pair<std::string, std::string>> attributes_;
    std::vector<Reply> children_;
};

// A missing field and an empty one both give "", so the checks below treat them alike.
std::string Param(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

const char kTestPhone[] = "13800000000";

// Result(1) prints as <root result="1"/>.
std::string Result(int code) { return Reply().Set("result", std::to_string(code)).Print(); }

// Deterministic file content: byte i is (i * 7) mod 251.
std::string FileContent(size_t size) {
    // Byte 36 of a file is 36 * 7 = 252 mod 251 = 1; since 251 and 7 share no factor, the pattern
    // repeats every 251 bytes.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7) % 251);
    return bytes;
}

}  // namespace

TestService::TestService(Options options) : options_(std::move(options)) {
    // UserLogin, PhoneLogin and SetPassword all read this account; SetPassword and UserRegist
    // change the map at run time.
    passwords_["tester"] = "secret";
}

TestService::~TestService() { Stop(); }

bool TestService::Start() {
    auto http = std::make_unique<Listener>();
    http->server = std::make_unique<httplib::Server>();
    Install(*http->server);
    // bind_to_any_port returns the port it chose, or a value of zero or less when binding fails.
    httpPort_ = http->server->bind_to_any_port(options_.host.c_str());
    if (httpPort_ <= 0) return false;
    listeners_.push_back(std::move(http));
    if (!options_.certFile.empty()) {
        auto https = std::make_unique<Listener>();
        auto ssl = std::make_unique<httplib::SSLServer>(options_.certFile.c_str(), options_.keyFile.c_str());
        if (!ssl->is_valid()) return false;
        https->server = std::move(ssl);
        Install(*https->server);
        httpsPort_ = https->server->bind_to_any_port(options_.host.c_str());
        if (httpsPort_ <= 0) return false;
        listeners_.push_back(std::move(https));
    }
    // Threads start only after every bind has succeeded; the raw pointer stays valid because
    // listeners_ owns each Listener until Stop clears it after the join.
    for (auto& listener : listeners_) {
        Listener* l = listener.get();
        l->thread = std::thread([l] {
            l->server->listen_after_bind();
            l->done = true;
        });
    }
    return true;
}

void TestService::Stop() {
    {
        // stopping_ is set under the lock before the notify, so a handler in Gate or in a hold
        // wait cannot miss it between its check and its wait.
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& listener : listeners_) {
        // A stop before the accept loop runs would be lost and the loop would
        // never end: wait until it runs (or has ended) first.
        while (!listener->done && !listener->server->is_running()) std::this_thread::yield();
        listener->server->stop();
    }
    // All servers are told to stop before any join, so each loop ends on its own; clearing
    // listeners_ makes a later Stop, such as the destructor's, find nothing to stop.
    for (auto& listener : listeners_)
        if (listener->thread.joinable()) listener->thread.join();
    listeners_.clear();
}

bool TestService::Gate(httplib::Response& res) {
    std::unique_lock<std::mutex> guard(lock_);
    switch (options_.behaviour) {
    case Behaviour::Normal:
        return true;
    case Behaviour::Slow: {
        // With slowMs 1000 the handler answers about one second later; the lock is released while
        // waiting, so control routes still run, and a Stop during the wait leaves the reply
        // unsent.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.slowMs);
        wake_.wait_until(guard, until, [this] { return stopping_; });
        return !stopping_;
    }
    case Behaviour::Fail:
        // Fail answers at once, with no wait.
        res.status = 503;
        res.set_content("busy", "text/plain");
        return false;
    case Behaviour::Silent:
        // Holds the connection without a byte until the service stops (at
        // most two minutes): the client's own time-outs must end the wait.
        wake_.wait_for(guard, std::chrono::minutes(2), [this] { return stopping_; });
        res.status = 503;
        return false;
    }
    // Only reached for a value outside the four listed.
    return true;
}

// For a multipart request each file adds a "part" and a "filename" pair to params and replaces
// body, so the last file's content is what /_test/last reports.
void TestService::Record(const httplib::Request& req) {
    Received r;
    r.method = req.method;
    r.path = req.path;
    for (const auto& [k, v] : req.params) r.params.emplace_back(k, v);
    r.body = req.body;
    for (const auto& [name, file] : req.files) {
        r.params.emplace_back("part", name);
        r.params.emplace_back("filename", file.filename);
        r.body = file.content;
    }
    std::lock_guard<std::mutex> guard(lock_);
    log_.push_back(std::move(r));
}

void TestService::SendReply(httplib::Response& res, const std::string& xml) {
    // Form and key are copied under the lock, so a /_test/mode call during the reply cannot change
    // them halfway through.
    ReplyForm form;
    std::string key;
    {
        std::lock_guard<std::mutex> guard(lock_);
        form = options_.reply;
        key = options_.key;
    }
    std::string body;
    switch (form) {
    case ReplyForm::Enciphered:
        body = pelmora_test::EncipherReply(xml, key);
        break;
    case ReplyForm::Clear:
        body = xml;
        break;
    case ReplyForm::BadBase64:
        body = "%%%% not base64 ****";
        break;
    case ReplyForm::BadPadding:
        // The string is cut to exactly 16 bytes, one block, and goes through EncipherRawBlocks
        // rather than EncipherReply.
        body = pelmora_test::EncipherRawBlocks(std::string("<root r=\"1\"/>\x05\x05\x05", 16), key);
        break;
    case ReplyForm::NotXml:
        // The cipher layer is intact; only the XML inside is unclosed.
        body = pelmora_test::EncipherReply("<root result=\"0\"><open></root", key);
        break;
    case ReplyForm::TrailingGarbage:
        // A whole valid reply followed by a control byte and a fragment, all enciphered together.
        body = pelmora_test::EncipherReply(xml + "\x01garbage</ro", key);
        break;
    }
    res.set_content(body, "text/plain");
}

void TestService::HandleApi(const httplib::Request& req, httplib::Response& res, const std::string& family,
                            const std::string& name) {
    Record(req);
    {
        // A held request is answered once released (or the service stops).
        std::unique_lock<std::mutex> guard(lock_);
        // erase returns how many names it removed, so only the first request after holdOne=NAME is
        // marked once; the name moves to heldOne_ until a release removes it.
        const bool once = holdOne_.erase(name) > 0;
        if (once) heldOne_.insert(name);
        // Free when stopping, or when the name is not in held_ and, for a once request, no longer
        // in heldOne_; after hold=X two X requests both wait, and release=X frees both.
        auto free = [&] { return stopping_ || (!held_.count(name) && !(once && heldOne_.count(name))); };
        if (!free()) {
            // waiting_ is what /_test/held reports; after two minutes the request goes on even if
            // never released.
            ++waiting_[name];
            wake_.wait_for(guard, std::chrono::minutes(2), free);
            --waiting_[name];
        }
    }
    // Gate runs after the hold, so the behaviour in force at release time is the one applied.
    if (!Gate(res)) return;
    if (req.method != "POST") {
        res.status = 405;
        return;
    }
    // The frame: every request but ServerPing starts with the common fields.
    if (name != "ServerPing") {
        // Only the presence of rand is checked, not its value; version must match this exact text.
        bool frame = Param(req, "domain") == "Pelmora" && Param(req, "platform") == "1" &&
                     Param(req, "version") == "2.100000" &&
                     (Param(req, "language") == "en" || Param(req, "language") == "zh-Hans") && req.has_param("rand");
        if (!frame) {
            res.status = 400;
            res.set_content("bad frame", "text/plain");
            return;
        }
    }
    const bool aos = family == "AOS";
    const bool phoneRequest = name == "BindPhone" || name == "GetAuthCode" || name == "PhoneLogin";
    // Phone requests are answered only under /AOS/ and all others only under /Win/, so POST
    // .../AOS/1.0/UserLogin gets 404.
    if (aos != phoneRequest) {
        res.status = 404;
        return;
    }
    std::string account = Param(req, "account");
    // A request is taken as HTTPS when it arrived on the HTTPS port; GetProfile uses this for
    // useSSL and the domain scheme.
    const bool tls = req.local_port == httpsPort_;
    const int localPort = req.local_port;
    std::string xml;
    // NodeReply goes first, so a reply a test has set for any name replaces the built-in one
    // below.
    if (NodeReply(req, name, xml)) {
    } else if (name == "GetLocation") {
        xml = Reply().Set("result", "0").Set("yourip", req.remote_addr).Set("isocode", "CN").Set("telcode", "86").Print();
    } else if (name == "UserLogin") {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = passwords_.find(account);
        // An unknown account and a wrong password both give result 1.
        if (it == passwords_.end() || it->second != Param(req, "password")) {
            xml = Result(1);
        } else {
            xml = Reply()
                      .Set("version", "2.1")
                      .Set("result", "0")
                      .Set("session", "session-" + account)
                      .Set("lastLogin", "2026-01-01 00:00:00")
                      .Set("username", "vpn-" + account)
                      .Set("password", "vpn-secret")
                      .Set("yourip", req.remote_addr)
                      .Set("phoneNum", "")
                      .Set("isocode", "CN")
                      .Set("telcode", "86")
                      .Set("managedWeb", "0")
                      .Print();
        }
    } else if (name == "PhoneLogin") {
        std::lock_guard<std::mutex> guard(lock_);
        // Phone sign-in always signs in as tester: the number must equal kTestPhone and the
        // password must be tester's current one, which SetPassword may have changed.
        auto it = passwords_.find("tester");
        if (Param(req, "phoneNum") != kTestPhone || it == passwords_.end() || it->second != Param(req, "password")) {
            xml = Result(1);
        } else {
            xml = Reply()
                      .Set("version", "2.1")
                      .Set("result", "0")
                      .Set("session", "session-tester")
                      .Set("lastLogin", "2026-01-01 00:00:00")
                      .Set("password", it->second)
                      .Set("account", "tester")
                      .Set("vpnAccount", "vpn-tester")
                      .Set("vpnPassword", "vpn-secret")
                      .Set("yourip", req.remote_addr)
                      .Set("phoneNum", kTestPhone)
                      .Set("managedWeb", "0")
                      .Print();
        }
    } else if (name == "GetBilling") {
        // Any non-empty account gets the same fixed figures.
        xml = account.empty() ? Result(1)
                              : Reply().Set("result", "0").Set("traffic", "1536.5").Set("duration", "3600")
                                    .Set("billingType", "1").Print();
    } else if (name == "ServerList") {
        Reply list("list");
        // pingPort is the port this request came in on, so a client pinging the loopback node
        // reaches this service.
        list.Child(Reply("server")
                       .Set("type", "foreign").Set("name", "Test").Set("code", "US")
                       .Child("node", {{"ip", "127.0.0.1"}, {"name", "Loopback"}, {"comment", "test node"},
                                       {"code", "US"}, {"load", "10"}, {"bridgeable", "1"},
                                       {"pingPort", std::to_string(localPort)}, {"pingHost", ""}}));
        xml = Reply()
                  .Set("isocode", "CN")
                  .Set("route", "1")
                  .Child(Reply("private").Child("node", {{"ip", "127.0.0.2"}, {"name", "Own"}, {"type", "foreign"},
                                                         {"comment", ""}, {"code", "US"}, {"expire", "30"}}))
                  .Child(std::move(list))
                  .Print();
    } else if (name == "GetProfile") {
        // The service itself is the one API server and web domain it names,
        // unless a test set the reply.
        std::string host = "127.0.0.1";
        {
            std::lock_guard<std::mutex> guard(lock_);
            xml = profileXml_;
        }
        if (xml.empty()) xml = Reply()
                  .Child("mail", {{"protocal", "pop3"}, {"host", host}, {"port", "110"}, {"useSSL", "0"},
                                  {"account", "lists"}, {"password", "lists"}})
                  .Child("server", {{"server", host}, {"useSSL", tls ? "1" : "0"},
                                    {"httpPort", std::to_string(httpPort_)}, {"httpsPort", std::to_string(httpsPort_)},
                                    {"context", ""}})
                  .Child("domain", {{"url", std::string(tls ? "https://" : "http://") + host + ":" +
                                                std::to_string(localPort)}})
                  .Print();
    } else if (name == "Upgrade") {
        xml = Reply()
                  .Set("result", "0")
                  .Set("url", "http://127.0.0.1:" + std::to_string(httpPort_) + "/download/blob?size=1000")
                  .Set("force", "0")
                  .Set("version", "2.1")
                  .Print();
    } else if (name == "UserRegist") {
        std::lock_guard<std::mutex> guard(lock_);
        // Empty account gives 1, an existing one 4; otherwise the password is stored as sent, even
        // when empty.
        if (account.empty()) xml = Result(1);
        else if (passwords_.count(account)) xml = Result(4);
        else {
            passwords_[account] = Param(req, "password");
            xml = Result(0);
        }
    } else if (name == "SendActive" || name == "GetPassword" || name == "GetAuthCode" || name == "BindPhone") {
        // These succeed without checking any field.
        xml = Result(0);
    } else if (name == "SetPassword") {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = passwords_.find(account);
        // The account must exist and oldpwd must match before newpwd replaces it; otherwise result
        // 1.
        if (it == passwords_.end() || it->second != Param(req, "oldpwd")) xml = Result(1);
        else {
            it->second = Param(req, "newpwd");
            xml = Result(0);
        }
    } else if (name == "ServerPing") {
        Reply reply;
        reply.Set("result", "0");
        std::string hosts = Param(req, "hosts");
        size_t start = 0;
        int delay = 10;
        // hosts is split on single spaces and empty pieces are skipped; "a  b" gives a with delay
        // 10 and b with delay 11.
        while (start < hosts.size()) {
            size_t space = hosts.find(' ', start);
            std::string host = hosts.substr(start, space == std::string::npos ? std::string::npos : space - start);
            if (!host.empty()) reply.Child("ping", {{"host", host}, {"delay", std::to_string(delay++)}});
            if (space == std::string::npos) break;
            start = space + 1;
        }
        xml = reply.Print();
    } else if (name == "FreeConnect" || name == "UploadIcon") {
        xml = Result(0);
    } else {
        // An unknown name gets 404 with no body, after being recorded and gated.
        res.status = 404;
        return;
    }
    SendReply(res, xml);
}

void TestService::Install(httplib::Server& server) {
    server.set_keep_alive_max_count(10);
    // Reads and writes give up after ten seconds, so a stalled client cannot hold a handler thread
    // for long.
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);

    auto api = [this](const httplib::Request& req, httplib::Response& res) {
        // Group 1 is any base prefix, group 2 the family, group 3 the request name.
        HandleApi(req, res, req.matches[2], req.matches[3]);
    };
    // The pages first: their Redirect address has the form of a request.
    InstallPageRoutes(server);
    // GET uses the same handler, so a GET request reaches HandleApi and gets 405 after the hold
    // and Gate instead of no route at all.
    server.Post(R"((.*)/(Win|AOS)/1\.0/([A-Za-z]+))", api);
    server.Get(R"((.*)/(Win|AOS)/1\.0/([A-Za-z]+))", api);

    // HEAD is served by the GET route without a body.
    server.Get(R"((.*)/Ping)", [this](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        if (!Gate(res)) return;
        res.status = 200;
    });

    // Files: byte i of a file is (i * 7) mod 251; ranges are answered with 206.
    server.Get("/files/blob", [this](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        if (!Gate(res)) return;
        // The "0" prefix turns a missing size into 0, an empty file, rather than an empty string
        // for stoul.
        res.set_content(FileContent(std::stoul("0" + Param(req, "size"))), "application/octet-stream");
    });
    server.Get("/files/status", [this](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        int code = std::stoi("0" + Param(req, "code"));
        // Codes outside 200 to 599 become 500, so code=700 gives status 500; this route skips
        // Gate.
        res.status = code >= 200 && code < 600 ? code : 500;
        res.set_content("status " + std::to_string(res.status), "text/plain");
    });
    server.Get("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        // A missing "to" gives an empty redirect address.
        res.set_redirect(Param(req, "to"));
    });

    InstallDiscoveryRoutes(server);
    InstallNodeRoutes(server);
    InstallPackageRoutes(server);

    // Control of the fixture itself, never gated.
    server.Post("/_test/mode", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(lock_);
        bool ok = true;
        // reply is parsed only when behaviour was valid; any unknown text gives 400, though slowMs
        // and the hold fields are still applied.
        if (req.has_param("behaviour")) options_.behaviour = ParseBehaviour(Param(req, "behaviour"), ok);
        if (ok && req.has_param("reply")) options_.reply = ParseReplyForm(Param(req, "reply"), ok);
        if (req.has_param("slowMs")) options_.slowMs = std::stoi("0" + Param(req, "slowMs"));
        if (req.has_param("hold")) held_.insert(Param(req, "hold"));
        if (req.has_param("holdOne")) holdOne_.insert(Param(req, "holdOne"));
        // A release clears all three hold sets for the name, so a held request and a pending
        // holdOne are both let go.
        if (req.has_param("release")) {
            held_.erase(Param(req, "release"));
            holdOne_.erase(Param(req, "release"));
            heldOne_.erase(Param(req, "release"));
        }
        res.status = ok ? 200 : 400;
        // Wakes every waiting handler so held requests and slow waits check their conditions
        // again.
        wake_.notify_all();
    });
    server.Get("/_test/held", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = waiting_.find(Param(req, "name"));
        // A name never held answers 0.
        res.set_content(std::to_string(it == waiting_.end() ? 0 : it->second), "text/plain");
    });
    // The last request whose path ends with the name, in clear XML.
    server.Get("/_test/last", [this](const httplib::Request& req, httplib::Response& res) {
        std::string name = Param(req, "name");
        std::lock_guard<std::mutex> guard(lock_);
        // The log is searched newest first by path suffix, so name UserLogin matches
        // .../Win/1.0/UserLogin; no match gives 404.
        for (auto it = log_.rbegin(); it != log_.rend(); ++it) {
            if (it->path.size() < name.size() || it->path.compare(it->path.size() - name.size(), name.size(), name) != 0)
                continue;
            tinyxml2::XMLPrinter printer(nullptr, true);
            printer.OpenElement("request", true);
            printer.PushAttribute("method", it->method.c_str());
            printer.PushAttribute("path", it->path.c_str());
            printer.PushAttribute("body", it->body.c_str());
            for (const auto& [k, v] : it->params) {
                printer.OpenElement("param", true);
                printer.PushAttribute("name", k.c_str());
                printer.PushAttribute("value", v.c_str());
                printer.CloseElement(true);
            }
            printer.CloseElement(true);
            res.set_content(printer.CStr(), "text/xml");
            return;
        }
        res.status = 404;
    });
    server.Get("/_test/count", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(lock_);
        // Counts every recorded request, including files, Ping and redirects; the control routes
        // record nothing.
        res.set_content(std::to_string(log_.size()), "text/plain");
    });
}

}  // namespace pelmora_service
