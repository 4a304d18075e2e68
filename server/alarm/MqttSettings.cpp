/*
 * Turns the key=value lines of a small text file into the address, login and topic names of an
 * MQTT link, and reads the words a sensor sends. ReadMqttSettings finds the file, narrows its
 * permissions before reading it and passes its lines to ParseMqttSettings, which gathers problems
 * as it goes instead of stopping at the first. Those problems are then logged, and the lack of a
 * usable broker alone turns the parsed result into nothing. The functions share no state.
 */
#include "server/alarm/MqttSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>

#include "platform/files/TextFiles.h"
#include "platform/log/Log.h"

namespace vyra {
namespace {

// A settings file of a few lines; anything past this is not ours.
constexpr std::size_t kMaxLines = 64;
constexpr std::size_t kMaxValueLength = 512;

// Returns a view into the caller's text, so the result lives no longer than that text; a text of
// blanks only gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string Lowered(std::string_view text) {
    std::string lowered(text);
    // Taken as unsigned char, since std::tolower is undefined for a negative char, which a byte of
    // UTF-8 text can be.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

// "mqtt://host", "mqtt://host:port", "mqtt://[v6]:port"; the reason it is not, or "".
std::string ParseBroker(std::string_view url, MqttSettings& settings) {
    constexpr std::string_view scheme = "mqtt://";
    // A url shorter than the scheme fails here, which keeps the substr below from starting past
    // the end and throwing.
    if (Lowered(url.substr(0, scheme.size())) != scheme) {
        return "is not mqtt://host:port";
    }
    std::string_view rest = url.substr(scheme.size());
    if (rest.find('@') != std::string_view::npos) {
        return "carries a login: it belongs in user= and password=";
    }
    if (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
    }
    std::string_view host = rest;
    std::string_view port;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            return "has an unclosed [";
        }
        // "[::1]:1884" gives the host "::1" without its brackets and the port "1884"; the colons
        // within the brackets are not taken for the port's.
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return "has text after its address";
            }
            port = after.substr(1);
        }
    } else if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (host.empty() || host.find_first_of("/ ") != std::string_view::npos) {
        return "names no host";
    }
    int number = kDefaultMqttPort;
    if (!port.empty()) {
        // from_chars stops at the first character that does not fit a number, so the end has to be
        // compared too: "1883x" is refused by that, "70000" by the range and a number past int by
        // the error.
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (error != std::errc{} || end != port.data() + port.size() || number < 1 ||
            number > 65535) {
            return "has no port from 1 to 65535";
        }
    }
    // Written only after every check has passed, so a refused broker line leaves the values of an
    // earlier good one as they were.
    settings.host = std::string(host);
    settings.port = number;
    return "";
}

// A prefix of one or more levels, without wildcards or empty levels.
bool IsUsablePrefix(std::string_view prefix) {
    if (prefix.empty() || prefix.front() == '/' || prefix.back() == '/' ||
        prefix.find("//") != std::string_view::npos) {
        return false;
    }
    // Bytes from 0x80 up pass, so UTF-8 names are kept, and so do blanks inside, which TopicLevel
    // would replace.
    return std::none_of(prefix.begin(), prefix.end(), [](unsigned char c) {
        return c == '+' || c == '#' || c < 0x20 || c == 0x7f;
    });
}

}  // namespace

std::optional<MqttSettings> ParseMqttSettings(const std::vector<std::string>& lines,
                                              std::vector<std::string>& problems) {
    MqttSettings settings;
    bool haveBroker = false;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = Trimmed(lines[index]);
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            continue;
        }
        const std::string where = "line " + std::to_string(index + 1);
        // The first '=' parts the line, so a value may hold more of them: "password=a=b" gives
        // "a=b".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            problems.push_back(where + ": not key=value");
            continue;
        }
        const std::string key = Lowered(Trimmed(line.substr(0, equals)));
        const std::string_view value = Trimmed(line.substr(equals + 1));
        const std::string said = where + " (" + log::OneLine(key, 32) + ")";
        if (value.size() > kMaxValueLength) {
            problems.push_back(said + ": longer than " + std::to_string(kMaxValueLength));
        } else if (key == "broker") {
            if (const std::string why = ParseBroker(value, settings); !why.empty()) {
                problems.push_back(said + ": " + why);
            } else {
                haveBroker = true;
            }
        } else if (key == "user") {
            settings.user = std::string(value);
        } else if (key == "password") {
            settings.password = std::string(value);
        } else if (key == "prefix") {
            std::string_view prefix = value;
            while (prefix.ends_with('/')) {
                prefix.remove_suffix(1);
            }
            if (IsUsablePrefix(prefix)) {
                settings.prefix = std::string(prefix);
            } else {
                problems.push_back(said + ": not a topic without wildcards; \"" +
                                   kDefaultMqttPrefix + "\" is used");
            }
        } else if (key == "station") {
            settings.station = TopicLevel(value);
        } else {
            problems.push_back(said + ": unknown key");
        }
    }
    if (!haveBroker) {
        problems.push_back("no usable broker= line");
        return std::nullopt;
    }
    // Checked after the loop, since user= may stand below password= in the file.
    if (settings.user.empty() && !settings.password.empty()) {
        problems.push_back("a password without a user is not used");
        settings.password.clear();
    }
    return settings;
}

std::optional<MqttSettings> ReadMqttSettings(const std::filesystem::path& settingsFolder) {
    const std::optional<std::filesystem::path> file =
        FindFileIgnoringCase(settingsFolder, kMqttSettingsFileName);
    if (!file) {
        return std::nullopt;
    }
    const std::string name = file->filename().string();
    struct stat status {};
    // The mask covers the group's and the others' bits: 0640 leaves 040 and is changed, 0600
    // leaves 0 and passes.
    if (::stat(file->c_str(), &status) == 0 && (status.st_mode & 077) != 0) {
        if (::chmod(file->c_str(), 0600) == 0) {
            log::Warning(log::Category::Alarm, name + " could be read by others; made 0600");
        } else {
            log::Error(log::Category::Alarm,
                       name + " can be read by others and cannot be made 0600; not used");
            return std::nullopt;
        }
    }
    std::vector<std::string> lines;
    if (!ReadTextLines(*file, kMaxLines, lines)) {
        log::Error(log::Category::Alarm, name + " cannot be read; no MQTT link");
        return std::nullopt;
    }
    std::vector<std::string> problems;
    std::optional<MqttSettings> settings = ParseMqttSettings(lines, problems);
    // Logged for a usable result as well: a line with an unknown key, say, is reported while the
    // settings are still returned.
    for (const std::string& problem : problems) {
        log::Warning(log::Category::Alarm, name + ": " + problem);
    }
    if (!settings) {
        log::Error(log::Category::Alarm, name + " names no usable broker; no MQTT link");
    }
    return settings;
}

std::string TopicLevel(std::string_view name) {
    std::string level(Trimmed(name));
    // Works on the trimmed name, so " front door " becomes "front_door" with no '_' at its ends;
    // bytes from 0x80 up stay.
    for (char& c : level) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '+' || c == '#' || c == ' ' || byte < 0x20 || byte == 0x7f) {
            c = '_';
        }
    }
    return level;
}

std::string HostStationName() {
    // Zeroed and passed one byte short: gethostname need not end a name it had to cut, and the
    // last byte then ends it.
    std::array<char, HOST_NAME_MAX + 1> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') {
        return "station";
    }
    return TopicLevel(name.data());
}

std::optional<bool> ParseSensorPayload(std::string_view payload) {
    // The whole word has to match: " Open " becomes "open" and is on, while "open now" says
    // nothing.
    const std::string word = Lowered(Trimmed(payload));
    for (const char* on : {"on", "1", "open", "true", "triggered"}) {
        if (word == on) {
            return true;
        }
    }
    for (const char* off : {"off", "0", "closed", "false", "clear"}) {
        if (word == off) {
            return false;
        }
    }
    return std::nullopt;
}

}  // namespace vyra
