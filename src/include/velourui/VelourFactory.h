// The view factory: element names of layout files to the functions that
// create those views under a parent.
#pragma once

#include "plat/types.h"

#include <map>
#include <string>

namespace UI {

class CVelourView;

// Allocates a view under the parent (which lists it at once) and returns it.
using CreateViewFunc = CVelourView* (*)(CVelourView* parent);

class CVelourFactory {
public:
    // Created on first use.
    static CVelourFactory* GetInstance();
    // Deletes the factory; a later GetInstance starts an empty one.
    static void ReleaseInstance();

    // Registers under the class name without its first character
    // ("CVelourButton" -> "VelourButton"); a name already registered keeps
    // its first function.
    void Register(const std::string& className, CreateViewFunc create);
    // The new view, or null (debug assertion) for a name not registered.
    // Names are compared exactly, case included.
    CVelourView* Create(const std::wstring& name, CVelourView* parent);

    CVelourFactory(const CVelourFactory&) = delete;
    CVelourFactory& operator=(const CVelourFactory&) = delete;

private:
    CVelourFactory() = default;
    ~CVelourFactory() = default;

    std::map<std::wstring, CreateViewFunc> m_mapCreate;
    static CVelourFactory* s_pInstance;
};

}  // namespace UI
