// What a client that ended without stopping (a crash, kill -9, a power cut)
// can leave behind: engine programs still running, the desktop's proxy
// pointing at a proxy nobody answers, and the whole-system mode's routes,
// DNS settings and IPv6 block.
#pragma once

#include <string>

// The record of the engine programs this run starts: beside the saved proxy
// settings.
std::string GetChildRecordPath();

// Run first at start: keeps the record of this run's engine programs, ends
// those an earlier run left running (known by recorded id, start time and
// program file, never by name), puts the user's proxy settings back while
// the desktop still has the earlier run's, and puts the network back as
// the whole-system engine's Stop does. True when nothing is left behind.
bool UndoEarlierRun();
