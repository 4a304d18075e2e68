#include "server/settings/DeviceLists.h"

#include <limits>
#include <mutex>

#include "platform/files/TextFiles.h"

namespace vyra {

bool ReadDeviceList(const std::filesystem::path& settingsFolder, ModemList list,
                    ProcessLocks& locks, std::vector<std::string>& lines) {
    const bool lineDevices = list == ModemList::LineDevices;
    std::lock_guard guard(locks.Of(lineDevices ? LockId::ModemLine : LockId::ModemPlayback));
    const auto file =
        settingsFolder / (lineDevices ? "ModemLineDevice.ini" : "ModemPlaybackDevice.ini");
    return ReadTextLines(file, std::numeric_limits<std::size_t>::max(), lines);
}

RemoteUserLine SplitRemoteUsersLine(const std::string& line) {
    const auto userEnd = line.find('_');
    if (userEnd == std::string::npos) {
        return {line, {}};
    }
    const auto connectionEnd = line.find('_', userEnd + 1);
    return {line.substr(0, userEnd), line.substr(userEnd + 1, connectionEnd == std::string::npos
                                                                  ? std::string::npos
                                                                  : connectionEnd - userEnd - 1)};
}

}  // namespace vyra
