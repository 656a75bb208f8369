// Routes of the test service that server discovery meets: the resolver list
// file and a GetProfile reply chosen by the test.
#include "test_service.h"

#include "pelmora_cipher.h"

#include <httplib.h>

namespace pelmora_service {

void TestService::InstallDiscoveryRoutes(httplib::Server& server) {
    // The resolver list: the enciphered URL in Base64 lines, padded with
    // spaces as a hand-edited file may be.
    // Served to GET and to POST: the client fetches the file in the API's
    // request mode, which posts whatever follows a '?'.
    auto resolver = [this](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        if (!Gate(res)) return;
        if (req.has_param("raw")) {
            res.set_content(req.get_param_value("raw"), "text/plain");
            return;
        }
        std::string key;
        {
            std::lock_guard<std::mutex> guard(lock_);
            key = options_.key;
        }
        std::string pad(req.has_param("pad") ? std::stoul("0" + req.get_param_value("pad")) : 2, ' ');
        res.set_content(pad + pelmora_test::EncipherReply(req.get_param_value("url"), key) + "  ", "text/plain");
    };
    server.Get("/files/resolver", resolver);
    server.Post("/files/resolver", resolver);
    server.Post("/_test/profile", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(lock_);
        profileXml_ = req.has_param("xml") ? req.get_param_value("xml") : std::string();
        res.status = 200;
    });
}

}  // namespace pelmora_service
