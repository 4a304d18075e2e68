#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyra {

inline constexpr char kMqttSettingsFileName[] = "Mqtt.ini";
inline constexpr char kDefaultMqttPrefix[] = "vyra";
inline constexpr int kDefaultMqttPort = 1883;

// How the station reaches its broker, as Settings/Mqtt.ini says:
//   broker=mqtt://host:port   (port 1883 unless given)
//   user=, password=          (no user: no login)
//   prefix=                   (the first level of every topic, "vyra" unless given)
//   station=                  (the level naming this station, its host name unless given)
struct MqttSettings {
    std::string host;
    int port = kDefaultMqttPort;
    std::string user;
    std::string password;
    std::string prefix = kDefaultMqttPrefix;
    std::string station;
};

// The settings the lines give, or nothing without a usable broker. Every line that cannot be
// used goes to problems, named by its number and key only: a line may carry the password.
std::optional<MqttSettings> ParseMqttSettings(const std::vector<std::string>& lines,
                                              std::vector<std::string>& problems);

// Reads Mqtt.ini from the settings folder; nothing when it is missing (the station then has no
// link) or names no usable broker, which is logged. A file others may read is made the owner's
// alone first, as it holds a password.
std::optional<MqttSettings> ReadMqttSettings(const std::filesystem::path& settingsFolder);

// One level of a topic made from a name: the characters that would split it or act as
// wildcards ('/', '+', '#', blanks and control characters) become '_'; empty stays empty.
std::string TopicLevel(std::string_view name);

// The host name of this machine as a topic level, "station" when it has none.
std::string HostStationName();

// What an mqtt sensor's payload says: on (ON, 1, OPEN, TRUE, TRIGGERED), off (OFF, 0, CLOSED,
// FALSE, CLEAR), in any case and with blanks around; nothing for anything else.
std::optional<bool> ParseSensorPayload(std::string_view payload);

}  // namespace vyra
