// libVyraClient.so: the module object and the four exports a host looks for.

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <system_error>

#include "viewer/control/CVyraClientModule.h"
#include "viewer/control/Registration.h"
#include "viewer/registry/RegistryFile.h"

namespace {

using namespace vyra;
using namespace vyra::com;

// The one place the library keeps global state: made when the library is loaded, gone when the
// process ends.
viewer::CVyraClientModule theModule;

// Any object of this library tells dladdr which file the library was loaded from.
const char kAnchor = 0;

// The library's own file, absolute and without links; empty when it cannot be told.
std::string LibraryPath() {
    Dl_info info{};
    if (dladdr(&kAnchor, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    std::error_code error;
    const std::filesystem::path path = std::filesystem::canonical(info.dli_fname, error);
    return error ? std::string() : path.string();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    try {
        viewer::RegistryFile registry;
        return viewer::RegisterServer(registry, LibraryPath(), std::cerr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    try {
        viewer::RegistryFile registry;
        return viewer::UnregisterServer(registry);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

__attribute__((visibility("default"))) HRESULT DllGetClassObject(const GUID* classId,
                                                                 const GUID* iid, void** object) {
    return theModule.GetClassObject(classId, iid, object);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return theModule.CanUnloadNow();
}

}  // extern "C"
