/*
 * Backs the layout fixtures: Sized makes a child view of fixed layout size under a parent, and
 * ResourceTest points the resource manager at a temporary res folder for one test and resets it
 * afterwards.
 */
#include "layouts_support.h"

#include "plat/text.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringManager.h"

namespace layouts_test {

UI::CVelourView* Sized(UI::CVelourView* parent, int32_t width, int32_t height, int32_t id) {
    auto* view = new UI::CVelourView(parent);
    view->SetLayoutWidth(width);
    view->SetLayoutHeight(height);
    view->SetId(id);
    return view;
}

ResourceTest::ResourceTest() : m_res(m_tmp, plat::WideToUtf8(UI::CResourceManager::GetModuleName())) {
    UI::CResourceManager::SetResourceFolder(velour_test::W(m_tmp / "res"));
    // The string manager instance is released here and again on tear-down, so none made under
    // another folder carries over into this test.
    UI::CStringManager::ReleaseInstance();
}

ResourceTest::~ResourceTest() {
    UI::CStringManager::ReleaseInstance();
    UI::CResourceManager::SetResourceFolder(L"");
}

void ResourceTest::Layout(const std::string& name, const std::string& xml, bool library) {
    Write("layout\\" + name, xml, library);
}

void ResourceTest::Write(const std::string& id, const std::string& bytes, bool library) {
    velour_test::WriteFile(library ? m_res.Library(id) : m_res.Application(id), bytes);
}

}  // namespace layouts_test
