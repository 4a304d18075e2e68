#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "viewer/registry/ComInterfaces.h"
#include "viewer/registry/RegistryFile.h"

namespace vyra::viewer {

inline constexpr std::string_view kControlLibraryName = "libVyraClient.so";

// A control library loaded into this process, with its four exports.
struct ControlLibrary {
    std::filesystem::path path;
    com::DllGetClassObjectFunction getClassObject = nullptr;
    com::DllCanUnloadNowFunction canUnloadNow = nullptr;
    com::DllRegisterServerFunction registerServer = nullptr;
    com::DllUnregisterServerFunction unregisterServer = nullptr;
};

// Loads the library by its absolute path and finds its exports. A loaded library is never
// unloaded: Qt keeps pointers into the code of widgets it has shown (meta objects, styles), so
// it stays until the process ends. Nothing, with a one-line reason, on failure.
std::optional<ControlLibrary> LoadControlLibrary(const std::filesystem::path& path,
                                                 std::string& error);

// The in-process server registered for the class; nothing when the class is not registered.
std::optional<std::filesystem::path> RegisteredLibrary(const RegistryData& registry,
                                                       const com::GUID& classId);

// The registrations a host looks the class up in: the user's own when they name it, else the
// machine's.
RegistryData RegistrationsFor(const com::GUID& classId,
                              const std::filesystem::path& user = DefaultRegistryPath(),
                              const std::filesystem::path& machine = SystemRegistryPath());

// libVyraClient.so beside the program, else in ../lib/vyra from it (an installed layout); empty
// when neither exists.
std::filesystem::path BundledControlLibrary(const std::filesystem::path& programFolder);

// Calls the library's own DllRegisterServer (or DllUnregisterServer) and says how it went, in
// one line on out or err. Returns the exit status: 0 on success, else 1.
int RunRegistration(const std::filesystem::path& library, bool unregister, std::ostream& out,
                    std::ostream& err);

}  // namespace vyra::viewer
