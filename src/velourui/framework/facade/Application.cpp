// The application object's registration.
#include "velourui/VelourApplication.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {

// Created on first use, so a global application object of any source file
// finds it whatever the order of static initialisation.
CVelourApplication*& Holder() {
    static CVelourApplication* application = nullptr;
    return application;
}

}  // namespace

CVelourApplication::CVelourApplication() { Holder() = this; }

CVelourApplication::~CVelourApplication() {
    if (Holder() == this) Holder() = nullptr;
}

CVelourApplication* CVelourUIHelper::GetApplication() { return Holder(); }

}  // namespace UI
