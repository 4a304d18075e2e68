/*
 * Reads one of the two modem device lists, holding the lock that belongs to that list.
 */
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
    // A device list has no entry count as settings groups have, hence the largest possible limit.
    return ReadTextLines(file, std::numeric_limits<std::size_t>::max(), lines);
}

}  // namespace vyra
