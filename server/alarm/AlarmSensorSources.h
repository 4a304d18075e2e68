#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "server/alarm/AlarmTypes.h"

namespace vyra {

// The sources as the factory has them: MOTION SENSOR 1 watches cameras 1 to 8, MOTION SENSOR 2
// cameras 9 to 16, the other sensors nothing.
AlarmSensorSources DefaultAlarmSensorSources();

// One line a sensor in entry order: "cameras 1 2 3" (or "cameras 1-8"), "mqtt <topic>", "http",
// "None". Blank lines and lines starting with '#' are no entry. A line that says nothing this
// reader knows leaves its sensor without a source and is logged, so the lines after it keep their
// sensors.
AlarmSensorSources ParseAlarmSensorSources(std::string_view text);
std::string FormatAlarmSensorSources(const AlarmSensorSources& sources);

// A sensor's payload: "ON", "1", "open", "true" are a signal, "OFF", "0", "closed", "false" its
// end, in any case; nothing for anything else.
std::optional<bool> SensorPayloadOn(std::string_view payload);

// Reads the file in the settings folder; writes the defaults there first when it is missing.
AlarmSensorSources LoadAlarmSensorSources(const std::filesystem::path& settingsFolder);

}  // namespace vyra
