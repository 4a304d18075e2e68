#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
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

// Lists the devices of the four categories and opens them by identity.
class DeviceLookup {
public:
    virtual ~DeviceLookup() = default;

    // Fills list (cleared first), "None"/"None" first, then the system's devices in enumeration
    // order. Returns false only when the category cannot be enumerated at all (list then holds
    // only "None").
    virtual bool List(DeviceCategory category, std::vector<DeviceEntry>& list) const = 0;
    // The first entry whose identity equals value exactly (byte-wise), or nothing.
    std::optional<DeviceEntry> Find(DeviceCategory category, std::string_view identity) const;
    // The identities of the list, "None" first: what the settings and the viewers name devices by.
    std::vector<std::string> Identities(DeviceCategory category) const;
    // Opens the listed device of the category with that identity: a capture source or an encoder.
    // Null when it is not listed (including "None") or cannot be made.
    virtual GstPtr<GstElement> CreateElement(DeviceCategory category,
                                             std::string_view identity) const = 0;
};

struct DeviceEnumeration;

// The devices as they were when first asked: each category is enumerated at most once, on its
// first use, and then kept, so that applying the settings of sixteen cameras asks the system once
// instead of for every selection. Safe to use from several threads.
class DeviceSnapshot : public DeviceLookup {
public:
    DeviceSnapshot(std::filesystem::path networkCameraList,
                   std::shared_ptr<std::atomic<std::uint64_t>> enumerations);
    ~DeviceSnapshot() override;

    bool List(DeviceCategory category, std::vector<DeviceEntry>& list) const override;
    GstPtr<GstElement> CreateElement(DeviceCategory category,
                                     std::string_view identity) const override;

private:
    const DeviceEnumeration& Enumerated(DeviceCategory category) const;

    const std::filesystem::path m_networkCameraList;
    std::shared_ptr<std::atomic<std::uint64_t>> m_enumerations;
    mutable std::mutex m_mutex;
    mutable std::array<std::unique_ptr<DeviceEnumeration>, 4> m_categories;
};

// The devices the station can choose from: capture sources from the system's device monitor
// plus the network camera list, and the encoders that can go into an AVI file. Nothing is
// cached: every call asks the system again (through a snapshot of its own), so devices plugged
// in later show up.
class DeviceCatalogue : public DeviceLookup {
public:
    // networkCameraList: the read-only file "NetworkCameraDevice.ini" in the settings folder. Each
    // non-empty line is a source address: test://PATTERN[/WIDTHxHEIGHT] (a test picture),
    // test://audio[/WAVE] (a test tone), rtsp://, http:// (MJPEG) or file://.
    explicit DeviceCatalogue(std::filesystem::path networkCameraList);

    // A snapshot that enumerates afresh.
    std::shared_ptr<const DeviceSnapshot> Snapshot() const;

    bool List(DeviceCategory category, std::vector<DeviceEntry>& list) const override;
    GstPtr<GstElement> CreateElement(DeviceCategory category,
                                     std::string_view identity) const override;

    const std::filesystem::path& NetworkCameraList() const { return m_networkCameraList; }
    // How many times a category was enumerated, by this catalogue and its snapshots.
    std::uint64_t Enumerations() const { return *m_enumerations; }

private:
    std::filesystem::path m_networkCameraList;
    std::shared_ptr<std::atomic<std::uint64_t>> m_enumerations;
};

}  // namespace vyra
