// Test side of the local service: test certificates made with the openssl
// program, the service started as a child process, and a fixture that points
// the client's settings at a temporary database.
#pragma once

#include "pelmora_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace UI {
class CXMLNode;
}

namespace pelmora_test {

// Runs a program with an argument vector; true when it exits with 0.
bool RunProgram(const std::vector<std::string>& argv);

struct Certificates {
    std::string caCert, caKey;          // the test authority
    std::string serverCert, serverKey;  // 127.0.0.1 and localhost, signed by it
    std::string wrongCert, wrongKey;    // wrong.example only, signed by it
    std::string otherCaCert;            // an authority that signed nothing here
    bool Make(const std::string& folder);
};

class ServiceProcess {
public:
    ServiceProcess() = default;
    ~ServiceProcess() { Stop(); }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool Start(const std::vector<std::string>& args);
    void Stop();
    int HttpPort() const { return httpPort_; }
    int HttpsPort() const { return httpsPort_; }
    std::string HttpBase() const { return "http://127.0.0.1:" + std::to_string(httpPort_); }
    std::string HttpsBase(const char* host = "127.0.0.1") const {
        return std::string("https://") + host + ":" + std::to_string(httpsPort_);
    }
    // Changes the behaviour at run time ("behaviour=fail", "reply=clear", ...).
    bool Control(const std::string& query) const;
    // What the service last received on a path ending with the name.
    bool Last(const std::string& name, UI::CXMLNode& request) const;
    // How many requests of that name the service holds now (-1: no answer).
    int Held(const std::string& name) const;

private:
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int httpPort_ = 0;
    int httpsPort_ = 0;
};

// A temporary settings database; HTTPS trusts the test authority; short
// time-outs so that silent servers end tests quickly.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const Certificates& Certs();

    TempFolder temp;

private:
    Certificates certs_;
    bool certsMade_ = false;
};

}  // namespace pelmora_test
