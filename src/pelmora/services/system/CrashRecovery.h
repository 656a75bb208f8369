// What a client that ended without stopping (a crash, kill -9, a power cut)
// can leave behind: engine programs still running, the desktop's proxy
// pointing at a proxy nobody answers, and the whole-system mode's routes,
// DNS settings and IPv6 block.
#pragma once

#include "services/system/NetSettings.h"

#include <string>
#include <sys/types.h>

// The record of the engine programs this run starts: beside the saved proxy
// settings.
std::string GetChildRecordPath();
// The record of the client whose run the records beside it belong to: its
// process id and start time.
std::string GetRunRecordPath();
// The client named in the run record still runs (same id, same start time)
// and is not this process.
bool EarlierRunLives();

// Run first at start: unless the client of the earlier run still lives
// (then nothing is touched and the result is false), keeps the record of
// this run's engine programs, ends those an earlier run left running (known
// by recorded id, start time and program file, never by name), removes the
// temporary files of its records' writes that a kill cut short, puts the
// user's proxy settings back while the desktop still has the earlier run's,
// puts the network back as the whole-system engine's Stop does, and names
// this process in the run record. True when nothing is left behind; how the
// proxy went, for the user to hear of, in proxyResult.
bool UndoEarlierRun(ProxyRestore* proxyResult = nullptr);
