// The client's process-wide state as a fresh program finds it. The program
// makes one client core and one main window for its whole run; the tests of
// one binary make many, one after another, and each leaves the login record,
// the node list, the mode flags and the loaded texts behind.
#pragma once

#include "service_fixture.h"

namespace pelmora_app_test {

// The globals of the flow, the login record and the resources back to their
// start values. No worker of an earlier test may still run.
void ResetClientState();

// The service fixture, each test starting from a fresh program's state.
class ClientServiceTest : public pelmora_test::ServiceTest {
protected:
    void SetUp() override {
        ResetClientState();
        ServiceTest::SetUp();
    }
};

}  // namespace pelmora_app_test
