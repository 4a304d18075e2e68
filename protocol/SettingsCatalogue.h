#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The fifteen settings groups: keys, entry counts, labels, the three sets of defaults and the kind
// of value each entry holds. Both the station and the viewer use this table.
namespace vyra {

inline constexpr std::string_view kProductName = "Vyra Server 16.0.0.1";
inline constexpr std::string_view kProductTitle = "Vyra Server 16.0.0.1 Freeware";

inline constexpr std::string_view kStatusEnabled = "ENABLED";
inline constexpr std::string_view kStatusDisabled = "DISABLED";

// The user name of changes made at the station's own screen.
inline constexpr std::string_view kTouchscreenUser = "TOUCHSCREEN";

// Compressor names are the encoders' listed names; this one ships with the libav plugins.
inline constexpr std::string_view kDefaultVideoCompressor = "libav MPEG-4 part 2 encoder";

enum class GroupKey {
    AlarmCall,
    AlarmDelay,
    AlarmEmail,
    AlarmSensor,
    AlarmSiren,
    AlarmSms,
    AlarmState,
    Audio,
    History,
    Internet,
    Layout,
    Modem,
    Password,
    Shutdown,
    Video,
};

struct GroupInfo {
    GroupKey key;
    std::string_view upperKey;   // file names and history entries carry this
    std::string_view mixedName;  // what writers and the wire name the group by
    int entryCount;
};

inline constexpr int kGroupCount = 15;
const std::array<GroupInfo, kGroupCount>& AllGroups();
const GroupInfo& InfoOf(GroupKey key);
// Any spelling of a group's name, in any case ("video", "AlarmSMS", "INTERNET").
std::optional<GroupKey> FindGroupByName(std::string_view name);

// One group in memory: three parallel lists of N texts.
struct SettingsGroup {
    std::vector<std::string> labels;
    std::vector<std::string> values;
    std::vector<std::string> statuses;

    SettingsGroup() = default;
    explicit SettingsGroup(int entryCount);
    int Count() const { return static_cast<int>(labels.size()); }
    // Pads with empty strings or cuts, so that all three lists hold exactly entryCount texts.
    void Resize(int entryCount);
    bool operator==(const SettingsGroup&) const = default;
};

// What a read substitutes when a group's files are missing. The INTERNET host name default is
// the discovered public address, which the caller finds and passes in.
SettingsGroup ReadDefaults(GroupKey key, std::string_view externalAddress);
// What a factory restore writes; HISTORY is never restored.
bool HasFactoryDefaults(GroupKey key);
SettingsGroup FactoryDefaults(GroupKey key, std::string_view externalAddress);
// What an editor's DEFAULTS button fills in. INTERNET labels its per-camera rate and quality
// entries in another word order; VIDEO gives camera k the k-th video capture source.
SettingsGroup EditorDefaults(GroupKey key, std::string_view externalAddress,
                             const std::vector<std::string>& videoCaptureSources);

enum class DeviceCategory {
    VideoCaptureSource,
    VideoCompressor,
    AudioCaptureSource,
    AudioCompressor,
};

struct ValueKind {
    enum class Type {
        None,      // the entry has no editable value; only its status matters
        FreeText,  // whatever the on-screen keyboard produces
        Number,    // typed on the keypad, clamped to low..high
        Choice,    // one of choices
        Device,    // a device identifier of the category, or "None"
        ListFile,  // one line of a read-only list file in the settings folder
    };
    Type type = Type::None;
    std::int64_t low = 0;
    std::int64_t high = 0;
    std::vector<std::string> choices{};
    DeviceCategory device = DeviceCategory::VideoCaptureSource;
    std::string listFile{};
};

ValueKind ValueKindOf(GroupKey key, int index);

// The read-only modem list files of the settings folder, which the MODEM values come from.
inline constexpr std::string_view kModemLineDeviceList = "ModemLineDevice.ini";
inline constexpr std::string_view kModemPlaybackDeviceList = "ModemPlaybackDevice.ini";

// The keypad's text becomes a number by its leading decimal digits (no digits give 0), clamped
// to low..high and written back in decimal without leading zeros.
std::string KeypadNumber(std::string_view typed, std::int64_t low, std::int64_t high);

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

// The LAYOUT colour names, matched exactly; any other name is black.
Rgb ColourByName(std::string_view name);
const std::vector<std::string>& ColourNames();

}  // namespace vyra
