// Resolves a shipped picture, layout and string the way a program does, from
// the resource folder beside its executable, and prints what it found.
#include <cstdio>
#include <string>

#include "plat/image.h"
#include "plat/text.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringManager.h"

int main() {
    UI::CResourceManager* resources = UI::CResourceManager::GetInstance();
    const plat::Image* image = resources->GetImage(L"Close.png");
    const bool imageOk = image != nullptr && image->GetLastStatus() == plat::Status::Ok;
    const bool layoutOk = !resources->GetText(L"layout\\TipsWindow.xml", TRUE).empty();
    UI::CStringManager::GetInstance()->LoadLanguage(L"en");
    const std::wstring text = UI::CStringManager::GetInstance()->GetString(L"IDS_CANCEL");
    std::printf("folder=%s\nimage=%d\nlayout=%d\nstring=%s\n",
                plat::WideToUtf8(UI::CResourceManager::GetResourceFolder()).c_str(), imageOk ? 1 : 0,
                layoutOk ? 1 : 0, plat::WideToUtf8(text).c_str());
    return imageOk && layoutOk ? 0 : 1;
}
