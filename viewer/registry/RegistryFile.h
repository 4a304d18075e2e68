#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/registry/Guid.h"

// The registration of control classes: what DllRegisterServer writes and what a host reads to
// find a control by its class identifier. It stands in for the platform's registry and keeps its
// shape: keys are paths with "\" between levels, each holding named text values.
namespace vyra::viewer {

struct RegistryValue {
    std::string key;
    std::string name;  // empty for the key's default value
    std::string value;
};

// Keys and value names compare without regard to ASCII case, as the platform registry's do.
class RegistryData {
public:
    // Replaces the value of that key and name, or adds it.
    void Set(std::string_view key, std::string_view name, std::string_view value);
    std::optional<std::string> Get(std::string_view key, std::string_view name = {}) const;
    // Whether the key or any key below it holds a value.
    bool HasKey(std::string_view key) const;
    // Removes the key and every key below it.
    void RemoveKey(std::string_view key);

    const std::vector<RegistryValue>& Values() const { return m_values; }

    // One value a line: key, value name and value separated by tabs. Control characters, "%" and
    // "#" are written as "%XX", so that any text survives and no line reads as a comment.
    std::string Serialise() const;
    // Skips empty lines, lines starting with "#" and malformed lines.
    static RegistryData Parse(std::string_view text);

private:
    std::vector<RegistryValue> m_values;
};

// Where registrations are kept; a seam so that the steps of registration can be tested one by
// one.
class RegistryStore {
public:
    virtual ~RegistryStore() = default;
    // Missing, unreadable or oversized registrations read as none.
    virtual RegistryData Read() const = 0;
    // Reads, lets change alter what was read and writes it back, with no other writer in
    // between. False when nothing was written.
    virtual bool Update(const std::function<void(RegistryData&)>& change) = 0;
};

// "CLSID\{...}", a class's key, and the key below it that names its in-process server, the library
// a host loads to create the class.
std::string ClassKey(const com::GUID& classId);
std::string InprocServerKey(const com::GUID& classId);

// Only this much of a registry file is read.
inline constexpr std::size_t kRegistryFileLimit = 4 * 1024 * 1024;

// $XDG_DATA_HOME/VyraClient/registry, with ~/.local/share when XDG_DATA_HOME is unset or not an
// absolute path; empty when no home folder can be found.
std::filesystem::path DefaultRegistryPath();

// The machine's registrations, which the viewer's package makes for every user:
// /var/lib/VyraClient/registry, the default path with XDG_DATA_HOME set to kSystemDataFolder.
inline constexpr const char* kSystemDataFolder = "/var/lib";
std::filesystem::path SystemRegistryPath();

// The registry as a text file. A write goes to a temporary file that then replaces the old one,
// so a reader sees either the old or the new registrations; writers in different processes take
// turns through a lock file beside it.
class RegistryFile final : public RegistryStore {
public:
    explicit RegistryFile(std::filesystem::path file = DefaultRegistryPath());

    const std::filesystem::path& Path() const { return m_file; }

    RegistryData Read() const override;
    // Creates the folder when it is missing. Refuses to rewrite a file it cannot read whole,
    // so that registrations it could not see are never lost.
    bool Update(const std::function<void(RegistryData&)>& change) override;

private:
    // Nothing when the file exists but could not be read whole; a missing file is empty.
    std::optional<RegistryData> ReadWhole() const;

    std::filesystem::path m_file;
};

}  // namespace vyra::viewer
