// The one thread of the process that uses GSettings.
#pragma once

#include <functional>

namespace plat {

// Runs work on the settings thread and returns once it has run (at once when
// called there). GIO's keyfile backend keeps its keys without a lock and
// reloads them on the thread whose main context hears of a change of its
// file, so a second thread using GSettings loses keys; every use of
// GSettings in the process goes through here. The default backend is made on
// this thread, in a main context of its own, so its change reports arrive and
// its reloads run here too. The thread is ended and joined at exit. A forked
// child, which has no such thread, runs work on the calling thread.
void RunOnSettingsThread(const std::function<void()>& work);

}  // namespace plat
