// Routes of the test service for the connection requests and the app box:
// MakeConnect and CheckApps answers, and replies chosen by the test for any
// request name.
#include "test_service.h"

#include <httplib.h>

#include <regex>

namespace pelmora_service {

// Adds the control routes that tests call to steer NodeReply; both write fields that NodeReply
// reads under the same lock_.
void TestService::InstallNodeRoutes(httplib::Server& server) {
    // POST /_test/reply?name=N&xml=X: request N is answered with X
    // (enciphered as usual); an empty xml restores the built-in answer.
    server.Post("/_test/reply", [this](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.get_param_value("name");
        std::string xml = req.get_param_value("xml");
        std::lock_guard<std::mutex> guard(lock_);
        // An empty xml erases the entry so NodeReply falls back to its built-in answers; posting
        // the same name again replaces the earlier reply.
        if (xml.empty()) cannedReplies_.erase(name);
        else cannedReplies_[name] = xml;
        res.status = 200;
    });
    server.Post("/_test/nodes", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string set = req.get_param_value("set");
        std::lock_guard<std::mutex> guard(lock_);
        // set=groups makes ServerList answer with the grouped list, and set=default clears the
        // flag again; any other value, including none, gets 400 and leaves the flag as it was.
        if (set == "groups") groupedNodes_ = true;
        else if (set == "default") groupedNodes_ = false;
        else {
            res.status = 400;
            return;
        }
        res.status = 200;
    });
}

namespace {

// The grouped node list; answering nodes are pinged at the service's port.
std::string GroupedServerList(int port) {
    // Most nodes use this port as pingPort so their pings reach the service itself; Tokyo-2 uses
    // port 1 instead, and Loopback has an empty pingHost.
    const std::string live = std::to_string(port);
    auto node = [](const std::string& ip, const std::string& name, const std::string& load, const std::string& pingPort,
                   const std::string& pingHost) {
        return "<node ip=\"" + ip + "\" name=\"" + name + "\" comment=\"" + name + " comment\" load=\"" + load +
               "\" bridgeable=\"1\" pingPort=\"" + pingPort + "\" pingHost=\"" + pingHost + "\"/>";
    };
    std::string xml = "<root isocode=\"CN\" route=\"1\"><private>";
    for (int i = 1; i <= 9; ++i)
        xml += "<node ip=\"127.0.1." + std::to_string(i) + "\" name=\"Own-" + std::to_string(i) +
               "\" type=\"foreign\" comment=\"\" code=\"US\" expire=\"90000\"/>";
    xml += "</private><list>";
    xml += "<server type=\"domestic\" name=\"China\" code=\"CN\">" +
           node("127.0.0.11", "East-North-1", "20", live, "127.0.0.1") +
           node("127.0.0.12", "East-North-2", "30", live, "127.0.0.1") + node("127.0.0.13", "Plain", "10", live, "127.0.0.1") +
           "</server>";
    xml += "<server type=\"foreign\" name=\"Japan\" code=\"JP\">" + node("127.0.0.21", "Tokyo-1", "20", live, "127.0.0.1") +
           node("127.0.0.22", "Tokyo-2", "20", "1", "127.0.0.1") + node("127.0.0.23", "Tokyo-3", "60", live, "127.0.0.1") +
           "</server>";
    xml += "<server type=\"foreign\" name=\"United States\" code=\"US\">" +
           node("127.0.0.1", "Loopback", "10", live, "") + node("127.0.0.31", "US-2", "50", live, "127.0.0.1") + "</server>";
    const char* more[][2] = {{"DE", "Germany"}, {"FR", "France"}, {"GB", "United Kingdom"},
                             {"KR", "Korea"},   {"SG", "Singapore"}, {"CA", "Canada"}};
    int host = 40;
    for (const auto& [code, name] : more)
        xml += std::string("<server type=\"foreign\" name=\"") + name + "\" code=\"" + code + "\">" +
               node("127.0.0." + std::to_string(host++), std::string(code) + "-1", "40", live, "127.0.0.1") + "</server>";
    return xml + "</list></root>";
}

}  // namespace

// Puts the answer for the named request into xml and returns true; returning false leaves xml
// untouched so the caller uses its own default. A reply posted by a test wins over every built-in
// answer, including ServerList.
bool TestService::NodeReply(const httplib::Request& req, const std::string& name, std::string& xml) {
    {
        // The lock covers only this lookup and is released before the built-in cases, which take
        // it again where they need it.
        std::lock_guard<std::mutex> guard(lock_);
        auto it = cannedReplies_.find(name);
        if (it != cannedReplies_.end()) {
            xml = it->second;
            return true;
        }
    }
    if (name == "ServerList") {
        std::lock_guard<std::mutex> guard(lock_);
        if (!groupedNodes_) return false;
        // local_port is the port this request arrived on, so the ping ports point back at the same
        // listener.
        xml = GroupedServerList(req.local_port);
        return true;
    }
    if (name == "MakeConnect") {
        // A missing or empty account parameter gets result 1; any non-empty account gets result 0
        // with every section.
        if (req.get_param_value("account").empty()) {
            xml = "<root result=\"1\"/>";
            return true;
        }
        // "dGxz" is "tls" in Base64.
        xml = "<root result=\"0\">"
              "<bridge obfProt=\"8389\" timeout=\"60\" method=\"chacha20-ietf\" obfSecret=\"bridge-secret\"/>"
              "<confuse obfProt=\"8388\" method=\"aes-256-cfb\" obfSecret=\"node-secret\" protocol=\"auth_sha1\""
              " obfs=\"dGxz\"/>"
              "<openvpn port=\"1194\" cipher=\"AES-256-CBC\" compact=\"lzo\" connect=\"udp\" forward=\"1\"/>"
              "<shadowvpn port=\"1123\" secret=\"sv\" forward=\"0\"/>"
              "</root>";
        return true;
    }
    if (name == "CheckApps") {
        // Each program's status is the number of its members beyond the id.
        std::string json = req.get_param_value("appjson");
        std::string reply = "<root result=\"0\">";
        // Group 1 is the id (lowercase hex digits only), and group 2 is the rest of a flat object
        // up to its closing brace; an object that holds braces inside it does not match and gets
        // no app element.
        static const std::regex app(R"re(\{"id":"([0-9a-f]*)"([^{}]*)\})re");
        for (auto it = std::sregex_iterator(json.begin(), json.end(), app); it != std::sregex_iterator(); ++it) {
            std::string rest = (*it)[2].str();
            int members = 0;
            // Counts each occurrence of a comma followed by a quote; for
            // {"id":"ab","name":"x","ver":"1"} the rest is ,"name":"x","ver":"1", so members is 2.
            for (size_t p = rest.find(",\""); p != std::string::npos; p = rest.find(",\"", p + 1)) ++members;
            reply += "<app id=\"" + (*it)[1].str() + "\" status=\"" + std::to_string(members) + "\"/>";
        }
        xml = reply + "</root>";
        return true;
    }
    // Any other name is left to the caller.
    return false;
}

}  // namespace pelmora_service
