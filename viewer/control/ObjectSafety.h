#pragma once

#include <cstdint>

#include "viewer/registry/ComInterfaces.h"

// The control's safety answers. The control declares itself safe for untrusted callers through
// IDispatch and for untrusted data through its four persistence interfaces, and for nothing else;
// an interface the object does not expose is never declared safe.
namespace vyra::viewer {

// Supported is always both options. Enabled is 1 for IDispatch, 2 for IPersistPropertyBag,
// IPersistStreamInit, IPersistStorage and IPersistMemory; any other interface, or one the object
// does not expose, gives E_NOINTERFACE with enabled 0. E_POINTER when an out pointer is missing.
com::HRESULT GetInterfaceSafetyOptions(com::IUnknown& object, const com::GUID& iid,
                                       std::uint32_t* supported, std::uint32_t* enabled);

// Succeeds at once for mask 0 and enabled 0. Otherwise only the options GetInterfaceSafetyOptions
// reports as enabled may be asked for, exactly: IDispatch with 1 and 1, the persistence
// interfaces with 2 and 2. Everything else, and any interface not exposed, gives E_FAIL.
com::HRESULT SetInterfaceSafetyOptions(com::IUnknown& object, const com::GUID& iid,
                                       std::uint32_t optionMask, std::uint32_t enabledOptions);

}  // namespace vyra::viewer
