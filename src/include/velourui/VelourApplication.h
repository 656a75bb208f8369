// The program's application object: a program defines one global object of
// its own subclass, which registers itself when it is constructed, and
// VelourUI::WinMain drives it through InitInstance, Run and ExitInstance.
#pragma once

#include <string>

#include "plat/types.h"
#include "velourui/ResourceManager.h"

namespace UI {

class CVelourApplication {
public:
    // Registers the object; a later application object replaces an earlier.
    CVelourApplication();
    // Unregisters the object when it is still the registered one, so the
    // holder never points at a destroyed object.
    virtual ~CVelourApplication();

    CVelourApplication(const CVelourApplication&) = delete;
    CVelourApplication& operator=(const CVelourApplication&) = delete;

    // The program's initialisation; FALSE ends the program at once.
    virtual BOOL InitInstance() = 0;
    // Where the program keeps its resources.
    virtual ResType GetResType() { return ResTypeFile; }
    // The program's main work, normally its main dialog's modal loop.
    virtual void Run(const std::wstring& commandLine, int showCommand) = 0;
    virtual void ExitInstance() {}
};

}  // namespace UI
