#include "velourui/FontManager.h"

namespace UI {

CFontManager* CFontManager::GetInstance() {
    // Kept until the process ends, like every manager of the library.
    static CFontManager* instance = new CFontManager();
    return instance;
}

}  // namespace UI
