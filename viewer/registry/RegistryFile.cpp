/*
 * Keeps registrations as a list in memory and as escaped, tab-separated lines on disk. Parse feeds
 * each well-formed line through Set, and Serialise writes the list back in its order.
 * RegistryFile::Update takes the lock, reads the file afresh, hands the data to the caller's
 * change and replaces the file before the lock is let go. Read takes no lock, since replacing the
 * file whole means it never shows a half-written state.
 */
#include "viewer/registry/RegistryFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>

#include "platform/files/TextFiles.h"
#include "protocol/TextCase.h"

namespace vyra::viewer {
namespace {

namespace fs = std::filesystem;

// AppendEscaped turns a tab inside a text into "%09", so a raw tab is always a separator and a
// written line has exactly two.
constexpr char kSeparator = '\t';
constexpr std::string_view kHeader =
    "# VyraClient registrations: key, value name (empty for the default) and value, tab "
    "separated\n";

// Taking the byte as unsigned leaves UTF-8 bytes from 0x80 up unescaped; as negative signed chars
// they would pass the test for c < 0x20.
bool NeedsEscape(unsigned char c) {
    return c < 0x20 || c == 0x7f || c == '%' || c == '#';
}

void AppendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (NeedsEscape(byte)) {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0f]);
        } else {
            out.push_back(c);
        }
    }
}

// Undoes AppendEscaped, so "%09" gives a tab. A "%" without two hex digits after it, as in "5%" or
// "%4G", makes the whole text invalid.
std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        unsigned char byte = 0;
        const char* digits = text.data() + i + 1;
        // The length test comes first so that from_chars never reads past the text: for "%4", i +
        // 2 and the size are both 2.
        if (i + 2 >= text.size() ||
            std::from_chars(digits, digits + 2, byte, 16).ptr != digits + 2) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(byte));
        i += 2;
    }
    return out;
}

// The key itself, or a key below it.
bool IsAtOrBelow(std::string_view candidate, std::string_view key) {
    if (candidate.size() < key.size() ||
        !EqualsIgnoringCase(candidate.substr(0, key.size()), key)) {
        return false;
    }
    // Asking for a backslash after the prefix keeps siblings apart: "CLSID\A\B" is below
    // "CLSID\A", but "CLSID\AB" is not.
    return candidate.size() == key.size() || candidate[key.size()] == '\\';
}

std::optional<fs::path> AbsoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0' || *value != '/') {
        return std::nullopt;
    }
    return fs::path(value);
}

fs::path HomeFolder() {
    if (auto home = AbsoluteFromEnvironment("HOME")) {
        return *home;
    }
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        // pw_dir points into buffer, so it is copied into a path before buffer goes away.
        return fs::path(found->pw_dir);
    }
    return {};
}

// Holds an exclusive lock on a lock file for as long as it lives.
class ExclusiveLock {
public:
    explicit ExclusiveLock(const fs::path& file)
        : m_fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (m_fd < 0) {
            return;
        }
        int result = 0;
        // A signal can break off the wait with EINTR, and the loop then waits again. After any
        // other error Locked stays false.
        while ((result = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        m_locked = result == 0;
    }
    // Closing the descriptor gives up the lock; the lock file itself stays for the next writer.
    ~ExclusiveLock() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

    bool Locked() const { return m_locked; }

private:
    int m_fd;
    bool m_locked = false;
};

}  // namespace

// A replaced value keeps its place in the list and the first spelling of its key and name.
void RegistryData::Set(std::string_view key, std::string_view name, std::string_view value) {
    for (RegistryValue& existing : m_values) {
        if (EqualsIgnoringCase(existing.key, key) && EqualsIgnoringCase(existing.name, name)) {
            existing.value = std::string(value);
            return;
        }
    }
    m_values.push_back({std::string(key), std::string(name), std::string(value)});
}

std::optional<std::string> RegistryData::Get(std::string_view key, std::string_view name) const {
    for (const RegistryValue& existing : m_values) {
        if (EqualsIgnoringCase(existing.key, key) && EqualsIgnoringCase(existing.name, name)) {
            return existing.value;
        }
    }
    return std::nullopt;
}

bool RegistryData::HasKey(std::string_view key) const {
    return std::any_of(m_values.begin(), m_values.end(),
                       [key](const RegistryValue& v) { return IsAtOrBelow(v.key, key); });
}

void RegistryData::RemoveKey(std::string_view key) {
    std::erase_if(m_values, [key](const RegistryValue& v) { return IsAtOrBelow(v.key, key); });
}

std::string RegistryData::Serialise() const {
    std::string text(kHeader);
    for (const RegistryValue& v : m_values) {
        AppendEscaped(text, v.key);
        text.push_back(kSeparator);
        AppendEscaped(text, v.name);
        text.push_back(kSeparator);
        AppendEscaped(text, v.value);
        text.push_back('\n');
    }
    return text;
}

RegistryData RegistryData::Parse(std::string_view text) {
    RegistryData data;
    while (!text.empty()) {
        // Without a final newline, find gives npos; the two min calls then take the rest as the
        // last line and leave text empty, which ends the loop.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // Serialise writes a carriage return as "%0D", so a raw one here belongs to the line
        // ending, not to the value.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t first = line.find(kSeparator);
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(kSeparator, first + 1);
        if (second == std::string_view::npos ||
            line.find(kSeparator, second + 1) != std::string_view::npos) {
            continue;
        }
        auto key = Unescape(line.substr(0, first));
        auto name = Unescape(line.substr(first + 1, second - first - 1));
        auto value = Unescape(line.substr(second + 1));
        if (!key || key->empty() || !name || !value) {
            continue;
        }
        // Going through Set means that the last of several lines for the same key and name wins.
        data.Set(*key, *name, *value);
    }
    return data;
}

std::string ClassKey(const com::GUID& classId) {
    return "CLSID\\" + com::FormatGuid(classId);
}

std::string InprocServerKey(const com::GUID& classId) {
    return ClassKey(classId) + "\\InprocServer32";
}

fs::path DefaultRegistryPath() {
    fs::path dataHome;
    if (auto fromEnvironment = AbsoluteFromEnvironment("XDG_DATA_HOME")) {
        dataHome = *fromEnvironment;
    } else if (fs::path home = HomeFolder(); !home.empty()) {
        dataHome = home / ".local" / "share";
    } else {
        return {};
    }
    return dataHome / "VyraClient" / "registry";
}

fs::path SystemRegistryPath() {
    return fs::path(kSystemDataFolder) / "VyraClient" / "registry";
}

RegistryFile::RegistryFile(fs::path file) : m_file(std::move(file)) {}

std::optional<RegistryData> RegistryFile::ReadWhole() const {
    std::ifstream in(m_file, std::ios::binary);
    if (!in) {
        std::error_code error;
        // Only a file known to be missing counts as empty. One that exists but will not open, or
        // whose state cannot be found out, gives nothing, which stops Update from overwriting it.
        const bool missing = !fs::exists(m_file, error) && !error;
        return missing ? std::optional<RegistryData>(RegistryData{}) : std::nullopt;
    }
    // The extra byte tells a file of exactly 4194304 bytes, which is accepted, from a longer one,
    // which is refused rather than cut short.
    std::string text(kRegistryFileLimit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets eof and fail, which is normal here; bad means a real
    // read error.
    if (in.bad()) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kRegistryFileLimit) {
        return std::nullopt;
    }
    return RegistryData::Parse(text);
}

RegistryData RegistryFile::Read() const {
    return ReadWhole().value_or(RegistryData{});
}

bool RegistryFile::Update(const std::function<void(RegistryData&)>& change) {
    // Also catches the empty path that DefaultRegistryPath gives when there is no home folder.
    if (m_file.empty() || !m_file.has_parent_path()) {
        return false;
    }
    std::error_code error;
    fs::create_directories(m_file.parent_path(), error);
    if (error) {
        return false;
    }
    // The lock sits on a file of its own because each write replaces the registry file: a lock on
    // the old file would not hold off a writer that opens the new one. change must not call Update
    // for the same file, since flock would wait for the lock held here.
    const ExclusiveLock lock(m_file.parent_path() / (m_file.filename().string() + ".lock"));
    if (!lock.Locked()) {
        return false;
    }
    std::optional<RegistryData> data = ReadWhole();
    if (!data) {
        return false;
    }
    change(*data);
    // Registrations are no secret, and the machine's are read by every user.
    return ReplaceFileAtomically(m_file, data->Serialise(), 0644);
}

}  // namespace vyra::viewer
