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

// A remote users line "192.0.2.4_51000 VIDEO 01" split for display: the user (the peer address)
// and the connection (port, a blank and the kind); no connection when the line ends after the
// user.
struct RemoteUserLine {
    std::string user;
    std::string connection;
};
RemoteUserLine SplitRemoteUsersLine(const std::string& line);

}  // namespace vyra
