// The gtk backend: real X11 windows through GDK 3.
#include "state.h"

namespace plat::user {

std::unique_ptr<Backend> MakeGtkBackend() { return nullptr; }

}  // namespace plat::user
