#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/GstPtr.h"
#include "protocol/SettingsCatalogue.h"

namespace vyra {

struct DeviceEntry {
    std::string name;
    std::string identity;
    bool operator==(const DeviceEntry&) const = default;
};

inline constexpr std::string_view kNoDevice = "None";

// Lines of the network camera list that begin with this are audio test sources, not cameras.
inline constexpr std::string_view kAudioTestPrefix = "test://audio";

// The devices the station can choose from: capture sources from the system's device monitor
// plus the network camera list, and the encoders that can go into an AVI file. Nothing is
// cached; every call asks the system again, so devices plugged in later show up.
class DeviceCatalogue {
public:
    // networkCameraList: the read-only file "NetworkCameraDevice.ini" in the settings folder. Each
    // non-empty line is a source address: test://PATTERN[/WIDTHxHEIGHT] (a test picture),
    // test://audio[/WAVE] (a test tone), rtsp://, http:// (MJPEG) or file://.
    explicit DeviceCatalogue(std::filesystem::path networkCameraList);

    // Fills list (cleared first), "None"/"None" first, then the system's devices in enumeration
    // order. Returns false only when the category cannot be enumerated at all (list then holds
    // only "None").
    bool List(DeviceCategory category, std::vector<DeviceEntry>& list) const;
    // The first entry whose identity equals value exactly (byte-wise), or nothing.
    std::optional<DeviceEntry> Find(DeviceCategory category, std::string_view identity) const;

    // Opens the listed device of the category with that identity: a capture source or an encoder.
    // Null when it is not listed (including "None") or cannot be made.
    GstPtr<GstElement> CreateElement(DeviceCategory category, std::string_view identity) const;

    const std::filesystem::path& NetworkCameraList() const { return m_networkCameraList; }

private:
    std::filesystem::path m_networkCameraList;
};

}  // namespace vyra
