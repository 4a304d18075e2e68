/*
 * Gives safety answers in two steps: the object is asked whether it exposes the interface, then a
 * fixed rule tells which single option fits that interface. The getter reports this option and the
 * setter accepts exactly it; they agree because both go through Exposes and SafeOptions. Nothing
 * is stored, so setting options changes no state.
 */
#include "viewer/control/ObjectSafety.h"

#include "viewer/registry/ComPtr.h"

namespace vyra::viewer {
namespace {

using namespace com;

constexpr std::uint32_t kSupported =
    INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

// Asks by a real query; the reference it yields is held by found only until the return.
bool Exposes(IUnknown& object, const GUID& iid) {
    ComPtr<IUnknown> found;
    return Succeeded(found.Fill([&](void** out) { return object.QueryInterface(iid, out); }));
}

bool IsPersistence(const GUID& iid) {
    return iid == IID_IPersistPropertyBag || iid == IID_IPersistStreamInit ||
           iid == IID_IPersistStorage || iid == IID_IPersistMemory;
}

// The options an exposed interface is safe for; 0 for none.
std::uint32_t SafeOptions(const GUID& iid) {
    if (iid == IID_IDispatch) {
        return INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    }
    if (IsPersistence(iid)) {
        return INTERFACESAFE_FOR_UNTRUSTED_DATA;
    }
    return 0;
}

}  // namespace

HRESULT GetInterfaceSafetyOptions(IUnknown& object, const GUID& iid, std::uint32_t* supported,
                                  std::uint32_t* enabled) {
    if (supported == nullptr || enabled == nullptr) {
        return E_POINTER;
    }
    *supported = kSupported;
    *enabled = Exposes(object, iid) ? SafeOptions(iid) : 0;
    return *enabled != 0 ? S_OK : E_NOINTERFACE;
}

HRESULT SetInterfaceSafetyOptions(IUnknown& object, const GUID& iid, std::uint32_t optionMask,
                                  std::uint32_t enabledOptions) {
    if (optionMask == 0 && enabledOptions == 0) {
        return S_OK;
    }
    if (!Exposes(object, iid)) {
        return E_FAIL;
    }
    const std::uint32_t safe = SafeOptions(iid);
    // For IDispatch safe is 1: mask 1 with enabled 1 succeeds, while mask 3 with enabled 1 fails.
    return safe != 0 && optionMask == safe && enabledOptions == safe ? S_OK : E_FAIL;
}

}  // namespace vyra::viewer
