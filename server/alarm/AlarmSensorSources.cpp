/*
 * Reads and writes the text file that says what signals each alarm sensor: nothing, an HTTP
 * request, an MQTT topic or a set of cameras. The file names no sensor numbers; the order of its
 * lines assigns them, blank lines and remarks left out. LoadAlarmSensorSources parses the file or,
 * when it can't be opened, writes the defaults in the same format and returns them.
 * SensorPayloadOn stands apart and turns a message's text into on or off. Nothing is kept between
 * calls.
 */
#include "server/alarm/AlarmSensorSources.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/log/Log.h"
#include "protocol/Cameras.h"

namespace vyra {
namespace {

// Counted from 0, while the log counts sensors from 1: this is the sensor the log calls 3.
constexpr int kFirstMotionSensor = 2;
// A line longer than this is no source line; it is not kept whole in the log either.
constexpr std::size_t kMaxLineLength = 512;

AlarmSensorSource CamerasSource(int first, int last) {
    AlarmSensorSource source;
    source.kind = AlarmSensorSource::Kind::Cameras;
    for (int camera = first; camera <= last; ++camera) {
        source.cameras.push_back(camera);
    }
    return source;
}

// The whole word must be a number from 1 to kCameraCount; "", "0", "3x" and "+3" give nothing.
std::optional<int> CameraNumber(std::string_view word) {
    int number = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
    if (error != std::errc() || end != word.data() + word.size() || number < 1 ||
        number > kCameraCount) {
        return std::nullopt;
    }
    return number;
}

// "3" or "1-8"; false for anything else.
bool AddCameras(std::string_view word, std::vector<int>& cameras) {
    // A word without a dash counts as a range of one camera. "-3" fails on its empty first half,
    // "1-2-3" on the rest "2-3", and "8-1" because it runs backwards. All this is checked before
    // anything is added, so a refused word leaves the list as it was.
    const auto dash = word.find('-');
    const auto first = CameraNumber(word.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : CameraNumber(word.substr(dash + 1));
    if (!first || !last || *last < *first) {
        return false;
    }
    for (int camera = *first; camera <= *last; ++camera) {
        // Ranges may overlap: "1-4 3-6" gives the cameras 1 to 6 once each, in the order they were
        // first named.
        if (std::find(cameras.begin(), cameras.end(), camera) == cameras.end()) {
            cameras.push_back(camera);
        }
    }
    return true;
}

// An empty result means a bad line, which differs from the valid source that "None" gives. The
// words may be split by any number of blanks or tabs.
std::optional<AlarmSensorSource> ParseLine(const std::string& line) {
    if (line.size() > kMaxLineLength) {
        return std::nullopt;
    }
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    AlarmSensorSource source;
    if (kind == "None" || kind == "none") {
        return source;
    }
    if (kind == "http") {
        source.kind = AlarmSensorSource::Kind::Http;
        std::string extra;
        // A further word makes the line invalid, so "http 3" is refused rather than half
        // understood.
        return words >> extra ? std::nullopt : std::optional(source);
    }
    if (kind == "mqtt") {
        source.kind = AlarmSensorSource::Kind::Mqtt;
        std::string extra;
        // A topic has no spaces here, and wildcards would let one sensor hear every other.
        if (!(words >> source.topic) || (words >> extra) ||
            source.topic.find_first_of("+#") != std::string::npos) {
            return std::nullopt;
        }
        return source;
    }
    if (kind == "cameras") {
        source.kind = AlarmSensorSource::Kind::Cameras;
        std::string word;
        while (words >> word) {
            if (!AddCameras(word, source.cameras)) {
                return std::nullopt;
            }
        }
        // The word "cameras" without a number would make a sensor that can never signal, so it
        // counts as a bad line.
        return source.cameras.empty() ? std::nullopt : std::optional(source);
    }
    return std::nullopt;
}

}  // namespace

// The whole payload must match, in upper or lower case: "Open" is on, but "on " with a blank is
// neither. The empty result lets the caller tell an unknown text from off.
std::optional<bool> SensorPayloadOn(std::string_view payload) {
    std::string word;
    for (char c : payload) {
        // tolower is undefined for negative values, which bytes above 127 have where char is
        // signed; hence the cast.
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const char* on : {"on", "1", "open", "true"}) {
        if (word == on) {
            return true;
        }
    }
    for (const char* off : {"off", "0", "closed", "false"}) {
        if (word == off) {
            return false;
        }
    }
    return std::nullopt;
}

AlarmSensorSources DefaultAlarmSensorSources() {
    AlarmSensorSources sources{};
    // The cameras are split in two halves: with 16 of them, one sensor gets 1 to 8 and the next 9
    // to 16. With an odd count the second half has one more.
    sources[kFirstMotionSensor] = CamerasSource(1, kCameraCount / 2);
    sources[kFirstMotionSensor + 1] = CamerasSource(kCameraCount / 2 + 1, kCameraCount);
    return sources;
}

AlarmSensorSources ParseAlarmSensorSources(std::string_view text) {
    AlarmSensorSources sources{};
    std::istringstream lines{std::string(text)};
    std::string line;
    int sensor = 0;
    int lineNumber = 0;
    // Lines after the last sensor's are not read, and sensors without a line keep no source.
    while (sensor < kAlarmSensorCount && std::getline(lines, line)) {
        ++lineNumber;
        // getline leaves the carriage return of a CR LF end. If it stayed, an empty line would
        // count as a bad one and take up a sensor.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto start = line.find_first_not_of(" \t");
        // Skipped before the sensor advances: a remark, "http", a blank line and "mqtt door" give
        // the first sensor HTTP and the second the topic.
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        if (const auto source = ParseLine(line.substr(start))) {
            sources[sensor] = *source;
        } else {
            log::Warning(log::Category::Alarm,
                         std::string(kAlarmSensorSourceFileName) + " line " +
                             std::to_string(lineNumber) + " names no source; sensor " +
                             std::to_string(sensor + 1) + " has none");
        }
        // A bad line uses up its sensor too; otherwise one typing error would move every later
        // source to the wrong sensor.
        ++sensor;
    }
    return sources;
}

// The text can be read back by ParseAlarmSensorSources. A sensor with nothing still gets its
// "None" line, since leaving it out would shift those after it. Ranges are written out, so "1-3"
// comes back as "cameras 1 2 3".
std::string FormatAlarmSensorSources(const AlarmSensorSources& sources) {
    std::string text;
    for (const AlarmSensorSource& source : sources) {
        switch (source.kind) {
            case AlarmSensorSource::Kind::None:
                text += "None";
                break;
            case AlarmSensorSource::Kind::Http:
                text += "http";
                break;
            case AlarmSensorSource::Kind::Mqtt:
                text += "mqtt " + source.topic;
                break;
            case AlarmSensorSource::Kind::Cameras:
                text += "cameras";
                for (int camera : source.cameras) {
                    text += " " + std::to_string(camera);
                }
                break;
        }
        text += "\r\n";
    }
    return text;
}

AlarmSensorSources LoadAlarmSensorSources(const std::filesystem::path& settingsFolder) {
    const std::filesystem::path file = settingsFolder / kAlarmSensorSourceFileName;
    std::ifstream in(file, std::ios::binary);
    // Only a failed opening leads to the defaults. A file that is there but empty is parsed and
    // leaves the sensors without a source.
    if (!in) {
        const AlarmSensorSources defaults = DefaultAlarmSensorSources();
        std::ofstream out(file, std::ios::binary);
        out << FormatAlarmSensorSources(defaults);
        if (!out) {
            log::Warning(log::Category::Alarm,
                         "cannot write " + file.string() + "; the default sensor sources apply");
        }
        // The defaults apply even if the file could not be written; the next start then tries
        // again.
        return defaults;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseAlarmSensorSources(text.str());
}

}  // namespace vyra
