#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "server/settings/AppEnvironment.h"

namespace vyra {

enum class ModemList { LineDevices, PlaybackDevices };

// The modem device lists are supplied from outside ("ModemLineDevice.ini",
// "ModemPlaybackDevice.ini" in the settings folder); the station only reads them. False, with an
// empty list, when the file cannot be opened.
bool ReadDeviceList(const std::filesystem::path& settingsFolder, ModemList list,
                    ProcessLocks& locks, std::vector<std::string>& lines);

}  // namespace vyra
