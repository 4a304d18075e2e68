#pragma once

#include <ostream>
#include <string>

#include "viewer/registry/ComInterfaces.h"
#include "viewer/registry/RegistryFile.h"

// What DllRegisterServer and DllUnregisterServer do, on any registry store.
namespace vyra::viewer {

// Registers the type library, the control and its property page (libraryPath, which must be
// absolute, as their in-process server), the two component categories and the control as
// implementing both. A failure of the first two steps ends the registration with
// SELFREG_E_TYPELIB or SELFREG_E_CLASS; a failure of a category step writes a line to debug and
// goes on. The result is that of the last step.
com::HRESULT RegisterServer(RegistryStore& store, const std::string& libraryPath,
                            std::ostream& debug);

// Removes the type library, both classes and the control's category marks; the categories stay
// registered, other controls may use them. Absent registrations count as removed.
com::HRESULT UnregisterServer(RegistryStore& store);

}  // namespace vyra::viewer
