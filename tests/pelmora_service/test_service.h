// A local stand-in for the client's web service: the API frame over HTTP and
// HTTPS on loopback, replies enciphered with the reply key, HEAD /Ping, files
// to download and a multipart receiver. It can be told to be slow, to fail
// with 503 or not to answer, and to send damaged replies, so that the
// client's server walk and reply handling meet a real server.
//
// Requests answered (POST <base>/Win/1.0/<Name>, phone requests on /AOS/1.0/;
// every request but ServerPing must carry the common fields, else 400):
// GetLocation, UserLogin and PhoneLogin (account "tester", phone 13800000000,
// password "secret"), UserRegist, SendActive, GetPassword, SetPassword,
// GetAuthCode, BindPhone, ServerPing, GetBilling, ServerList, GetProfile,
// Upgrade, FreeConnect, UploadIcon (multipart). Unknown names: 404.
// Fixture routes: GET /files/blob?size=N (byte i = i*7 mod 251, ranges
// honoured), /files/status?code=N, /redirect?to=URL; POST /_test/mode
// (behaviour=, reply=, slowMs=, hold=NAME / release=NAME: requests of that
// name wait for the release; holdOne=NAME: only the next one waits), GET
// /_test/held?name=X (how many requests of that name wait now), GET
// /_test/last?name=X (what a path ending in X last received, in clear XML),
// GET /_test/count.
// Discovery routes (discovery_routes.cpp): GET or POST /files/resolver?url=U
// (the resolver list naming U, enciphered, after pad=N spaces) or ?raw=T (T
// as it stands); POST
// /_test/profile (xml=X: GetProfile replies with X, enciphered; empty: the
// built-in reply).
// Node routes (node_routes.cpp): MakeConnect, CheckApps; POST /_test/reply
// (name=N, xml=X: request N answered with X; empty: the built-in answer);
// POST /_test/nodes (set=groups: ServerList answers with the grouped list
// below, set=default: the one-node list). The grouped list: home country CN;
// nine private nodes 127.0.1.1-9; a domestic group CN ("East-North-1",
// "East-North-2", "Plain"); foreign JP ("Tokyo-1" answers, "Tokyo-2" pings a
// closed port, "Tokyo-3" answers too), US ("Loopback" 127.0.0.1, "US-2"),
// and DE, FR, GB, KR, SG, CA with one node each. Every answering node is
// pinged by a TCP connect to the service's own port on 127.0.0.1.
// Package routes (package_routes.cpp): GET /download/NAME and NAME.sig (a
// file posted to POST /_test/file?name=N with the file as the request's
// body of any size, or content=C for a small one; or blob?size=N), each
// with its detached signature made with the test key; damage=flip|truncate|
// nosig|otherkey serves a damaged variant.
// Page routes (page_routes.cpp): GET <base>/Win/1.0/Redirect?GoTo=P&<common
// fields>&account=A&password=W&rand=R signs the browser in when the password
// is right (a session cookie) and redirects to /web/P; the pages Home, Help,
// AutoLogin, Package (the account's plan), Ticket (a form with a drop-down
// list whose submit alerts), Mobile (with a picture) and Consult (live chat).
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace pelmora_service {

enum class Behaviour { Normal, Slow, Fail, Silent };
enum class ReplyForm { Enciphered, Clear, BadBase64, BadPadding, NotXml, TrailingGarbage };

struct Options {
    std::string host = "127.0.0.1";
    std::string key;       // the reply key
    std::string certFile;  // with keyFile: serve HTTPS too
    std::string keyFile;
    Behaviour behaviour = Behaviour::Normal;
    int slowMs = 1000;
    ReplyForm reply = ReplyForm::Enciphered;
};

// One request as the service received it (form values decoded).
struct Received {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> params;
    std::string body;
};

class TestService {
public:
    explicit TestService(Options options);
    ~TestService();

    // Binds port 0 on the host for HTTP (and HTTPS when a certificate is
    // given) and serves on background threads. False when binding fails.
    bool Start();
    void Stop();
    int HttpPort() const { return httpPort_; }
    int HttpsPort() const { return httpsPort_; }

private:
    struct Listener;
    void Install(httplib::Server& server);
    void InstallDiscoveryRoutes(httplib::Server& server);
    void InstallNodeRoutes(httplib::Server& server);
    void InstallPackageRoutes(httplib::Server& server);
    void InstallPageRoutes(httplib::Server& server);
    // A reply chosen by the test, or MakeConnect and CheckApps; false for others.
    bool NodeReply(const httplib::Request& req, const std::string& name, std::string& xml);
    // The behaviour gate: false when the request must not be answered normally.
    bool Gate(httplib::Response& res);
    void HandleApi(const httplib::Request& req, httplib::Response& res, const std::string& family,
                   const std::string& name);
    void SendReply(httplib::Response& res, const std::string& xml);
    void Record(const httplib::Request& req);

    Options options_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<Received> log_;
    std::map<std::string, std::string> passwords_;  // account -> password
    std::string profileXml_;                        // GetProfile reply set by a test
    std::map<std::string, std::string> cannedReplies_;  // request name -> reply set by a test
    bool groupedNodes_ = false;                          // ServerList answers with the grouped list
    std::map<std::string, std::string> files_;           // name -> content posted by a test
    std::set<std::string> held_;                         // request names not answered until released
    std::set<std::string> holdOne_;                      // names whose next request is held
    std::set<std::string> heldOne_;                      // names with such a request waiting for release
    std::map<std::string, int> waiting_;                 // requests held now, by name
    std::set<std::string> sessions_;                     // accounts signed in through Redirect
    std::vector<std::unique_ptr<Listener>> listeners_;
    int httpPort_ = 0;
    int httpsPort_ = 0;
};

// Packages are signed with a fixed test key (Ed25519): its public half in
// base64, and a detached signature with it (or with a key nobody trusts).
std::string TestSigningKey();
std::string SignAsService(const std::string& data, bool otherKey = false);

Behaviour ParseBehaviour(const std::string& text, bool& ok);
ReplyForm ParseReplyForm(const std::string& text, bool& ok);

}  // namespace pelmora_service
