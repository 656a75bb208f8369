// Routes of the test service for the connection requests and the app box:
// MakeConnect and CheckApps answers, and replies chosen by the test for any
// request name.
#include "test_service.h"

#include <httplib.h>

#include <regex>

namespace pelmora_service {

void TestService::InstallNodeRoutes(httplib::Server& server) {
    // POST /_test/reply?name=N&xml=X: request N is answered with X
    // (enciphered as usual); an empty xml restores the built-in answer.
    server.Post("/_test/reply", [this](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.get_param_value("name");
        std::string xml = req.get_param_value("xml");
        std::lock_guard<std::mutex> guard(lock_);
        if (xml.empty()) cannedReplies_.erase(name);
        else cannedReplies_[name] = xml;
        res.status = 200;
    });
}

bool TestService::NodeReply(const httplib::Request& req, const std::string& name, std::string& xml) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = cannedReplies_.find(name);
        if (it != cannedReplies_.end()) {
            xml = it->second;
            return true;
        }
    }
    if (name == "MakeConnect") {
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
        static const std::regex app(R"re(\{"id":"([0-9a-f]*)"([^{}]*)\})re");
        for (auto it = std::sregex_iterator(json.begin(), json.end(), app); it != std::sregex_iterator(); ++it) {
            std::string rest = (*it)[2].str();
            int members = 0;
            for (size_t p = rest.find(",\""); p != std::string::npos; p = rest.find(",\"", p + 1)) ++members;
            reply += "<app id=\"" + (*it)[1].str() + "\" status=\"" + std::to_string(members) + "\"/>";
        }
        xml = reply + "</root>";
        return true;
    }
    return false;
}

}  // namespace pelmora_service
