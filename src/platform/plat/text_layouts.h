// The drawing layer keeps the layouts of texts drawn lately, one cache per
// thread (see DrawTextW).
#pragma once

namespace plat {

// Drops the calling thread's laid-out texts: the next draw of each text
// shapes it again, as the first one did.
void ForgetTextLayouts();

}  // namespace plat
