/*
 * Finds a control library, loads it and runs its registration exports. The path comes from a
 * class's registration or, through BundledControlLibrary, from the program's folder, and
 * LoadControlLibrary turns it into a filled ControlLibrary or a reason for the user.
 */
#include "viewer/host/ControlLibrary.h"

#include <dlfcn.h>

#include <system_error>

namespace vyra::viewer {
namespace {

namespace fs = std::filesystem;

// Function is deduced from the field passed in, so dlsym's untyped address gets that field's type.
// The error is written only when the name is absent.
template <class Function>
bool FindExport(void* handle, const char* name, Function& function, std::string& error) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (function == nullptr) {
        error = std::string("it has no ") + name;
    }
    return function != nullptr;
}

bool IsRegularFile(const fs::path& path) {
    // With an error code, a missing or unreachable file gives false instead of an exception.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

std::optional<ControlLibrary> LoadControlLibrary(const fs::path& path, std::string& error) {
    const std::string prefix = "cannot load the control library " + path.string() + ": ";
    // A relative name would be looked up along the loader's search path, so only the file the
    // registration names is ever loaded.
    if (!path.is_absolute()) {
        error = prefix + "the registered path is not absolute";
        return std::nullopt;
    }
    // RTLD_NOW resolves functions at load, so an undefined one fails here and not in a later call;
    // RTLD_LOCAL keeps the library's symbols from those loaded after it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* reason = dlerror();
        error = prefix + (reason != nullptr ? reason : "unknown error");
        return std::nullopt;
    }
    ControlLibrary library;
    library.path = path;
    std::string missing;
    // The tests stop at the first absent export, and missing names that one.
    if (!FindExport(handle, "DllGetClassObject", library.getClassObject, missing) ||
        !FindExport(handle, "DllCanUnloadNow", library.canUnloadNow, missing) ||
        !FindExport(handle, "DllRegisterServer", library.registerServer, missing) ||
        !FindExport(handle, "DllUnregisterServer", library.unregisterServer, missing)) {
        error = prefix + missing;
        return std::nullopt;
    }
    return library;
}

std::optional<fs::path> RegisteredLibrary(const RegistryData& registry, const com::GUID& classId) {
    std::optional<std::string> path = registry.Get(InprocServerKey(classId));
    if (!path || path->empty()) {
        return std::nullopt;
    }
    return fs::path(*path);
}

RegistryData RegistrationsFor(const com::GUID& classId, const fs::path& user,
                              const fs::path& machine) {
    RegistryData own = RegistryFile(user).Read();
    // The choice is between whole files, not a merge: when the user's names the class, the
    // machine's is not read.
    if (RegisteredLibrary(own, classId)) {
        return own;
    }
    return RegistryFile(machine).Read();
}

fs::path BundledControlLibrary(const fs::path& programFolder) {
    for (const fs::path& candidate :
         {programFolder / kControlLibraryName,
          programFolder / ".." / "lib" / "vyra" / kControlLibraryName}) {
        if (IsRegularFile(candidate)) {
            // Folds the ".." away: from /opt/vyra/bin the second candidate becomes
            // /opt/vyra/lib/vyra/libVyraClient.so.
            return candidate.lexically_normal();
        }
    }
    return {};
}

int RunRegistration(const fs::path& library, bool unregister, std::ostream& out,
                    std::ostream& err) {
    std::string error;
    const std::optional<ControlLibrary> loaded = LoadControlLibrary(library, error);
    if (!loaded) {
        err << "VyraViewer: " << error << "\n";
        return 1;
    }
    const com::HRESULT result = unregister ? loaded->unregisterServer() : loaded->registerServer();
    const std::string registry = DefaultRegistryPath().string();
    if (com::Failed(result)) {
        err << "VyraViewer: " << (unregister ? "unregistering " : "registering ")
            << library.string() << " failed (" << com::FormatResult(result) << ") in " << registry
            << "\n";
        return 1;
    }
    out << "VyraViewer: " << (unregister ? "unregistered " : "registered ") << library.string()
        << " in " << registry << "\n";
    return 0;
}

}  // namespace vyra::viewer
