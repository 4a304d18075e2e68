/*
 * Builds the label, value and status texts of a settings group and describes how each entry may be
 * edited. ReadDefaults, FactoryDefaults and EditorDefaults all start from BuildDefaults, which
 * sizes the group from the table and fills it by key; they differ in label wording, in the video
 * sources laid over the result and in refusing HISTORY. ValueKindOf splits the entries by the same
 * index ranges that BuildDefaults fills, so a change to a group's arrangement has to be made in
 * both.
 */
#include "protocol/SettingsCatalogue.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "protocol/Cameras.h"
#include "protocol/TextCase.h"

namespace vyra {
namespace {

// InfoOf indexes this table by the enum's numeric value, so the rows must stay in the order of
// GroupKey. The counts must cover each index BuildDefaults writes: INTERNET's 51 is 3 general
// entries plus 16 ports, 16 frame rates and 16 qualities.
constexpr std::array<GroupInfo, kGroupCount> kGroups = {{
    {GroupKey::AlarmCall, "ALARMCALL", "AlarmCall", 10},
    {GroupKey::AlarmDelay, "ALARMDELAY", "AlarmDelay", 5},
    {GroupKey::AlarmEmail, "ALARMEMAIL", "AlarmEmail", 10},
    {GroupKey::AlarmSensor, "ALARMSENSOR", "AlarmSensor", 5},
    {GroupKey::AlarmSiren, "ALARMSIREN", "AlarmSiren", 1},
    {GroupKey::AlarmSms, "ALARMSMS", "AlarmSMS", 10},
    {GroupKey::AlarmState, "ALARMSTATE", "AlarmState", 1},
    {GroupKey::Audio, "AUDIO", "Audio", 32},
    {GroupKey::History, "HISTORY", "History", 1},
    {GroupKey::Internet, "INTERNET", "Internet", 51},
    {GroupKey::Layout, "LAYOUT", "Layout", 5},
    {GroupKey::Modem, "MODEM", "Modem", 2},
    {GroupKey::Password, "PASSWORD", "Password", 3},
    {GroupKey::Shutdown, "SHUTDOWN", "Shutdown", 1},
    {GroupKey::Video, "VIDEO", "Video", 64},
}};

// printf-style label with one camera number, e.g. ("INTERNET VIDEO %02d PORT", 3).
std::string CameraLabel(const char* pattern, int camera) {
    char text[96];
    // The pattern must take exactly one int; a text longer than 95 characters is cut, not written
    // past the buffer.
    std::snprintf(text, sizeof text, pattern, camera);
    return text;
}

std::string TwoDigits(int number) {
    return CameraLabel("%02d", number);
}

// Both ends are included, so (1, 4) gives 01, 02, 03 and 04.
std::vector<std::string> NumberedChoices(int first, int last) {
    std::vector<std::string> choices;
    for (int i = first; i <= last; ++i) {
        choices.push_back(TwoDigits(i));
    }
    return choices;
}

// Fills entries [first, first + 16) with a per-camera label and one value.
void FillCameraEntries(SettingsGroup& group, int first, const char* labelPattern,
                       const std::string& value) {
    // Cameras count from 1 and entries from 0: with first 16, camera 1 lands on entry 16 and
    // camera 16 on entry 31. The indexing is unchecked, so the group must already have its full
    // size.
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        group.labels[first + camera - 1] = CameraLabel(labelPattern, camera);
        group.values[first + camera - 1] = value;
    }
}

// Fills from entry 0 and leaves later labels alone, so INTERNET can name its three general entries
// here and its cameras separately. The list must not be longer than the group.
void SetLabels(SettingsGroup& group, std::initializer_list<const char*> labels) {
    int i = 0;
    for (const char* label : labels) {
        group.labels[i++] = label;
    }
}

void SetAllValues(SettingsGroup& group, const std::string& value) {
    std::fill(group.values.begin(), group.values.end(), value);
}

// Starts with empty labels and values and with each status ENABLED, then the case for the key
// overwrites what differs. The switch names each key and has no default, so that a compiler can
// warn when a new group is left out.
SettingsGroup BuildDefaults(GroupKey key, std::string_view externalAddress,
                            bool internetEditorLabels) {
    SettingsGroup group(InfoOf(key).entryCount);
    std::fill(group.statuses.begin(), group.statuses.end(), std::string(kStatusEnabled));
    switch (key) {
        case GroupKey::AlarmCall:
        case GroupKey::AlarmEmail:
        case GroupKey::AlarmSms:
            break;
        case GroupKey::AlarmDelay:
            SetLabels(group,
                      {"ALARM SET DELAY", "INTRUDER TO SIREN DELAY", "INTRUDER TO CALL DELAY",
                       "INTRUDER TO EMAIL DELAY", "INTRUDER TO SMS EMAIL DELAY"});
            SetAllValues(group, "1");
            break;
        case GroupKey::AlarmSensor:
            SetLabels(group, {"WINDOW SENSOR", "DOOR SENSOR", "MOTION SENSOR 1", "MOTION SENSOR 2",
                              "TELEPHONE BOX SENSOR"});
            SetAllValues(group, "1");
            break;
        case GroupKey::AlarmSiren:
            SetLabels(group, {"SIREN"});
            break;
        case GroupKey::AlarmState:
            SetLabels(group, {"ALARM STATE"});
            break;
        case GroupKey::Audio:
            FillCameraEntries(group, 0, "AUDIO CAPTURE SOURCE %02d", "None");
            FillCameraEntries(group, 16, "AUDIO COMPRESSOR %02d", "None");
            break;
        case GroupKey::History:
            SetLabels(group, {"USER HISTORY"});
            break;
        case GroupKey::Internet:
            SetLabels(group, {"INTERNET HOSTNAME", "INTERNET HTTP PORT", "INTERNET CONTROL PORT"});
            group.values[0] = std::string(externalAddress);
            group.values[1] = "2269";
            group.values[2] = "2270";
            // Camera ports follow the control port without a gap: camera 1 takes entry 3 and port
            // 2271, camera 16 entry 18 and port 2286.
            for (int camera = 1; camera <= kCameraCount; ++camera) {
                group.labels[2 + camera] = CameraLabel("INTERNET VIDEO %02d PORT", camera);
                group.values[2 + camera] = std::to_string(2270 + camera);
            }
            // The flag changes only the wording of the labels. Rates take entries 19 to 34 and
            // qualities 35 to 50, the last of the group.
            FillCameraEntries(group, 19,
                              internetEditorLabels ? "VIDEO %02d INTERNET FRAMERATE"
                                                   : "INTERNET VIDEO %02d FRAMERATE",
                              "01");
            FillCameraEntries(group, 35,
                              internetEditorLabels ? "VIDEO %02d INTERNET JPEG QUALITY"
                                                   : "INTERNET VIDEO %02d JPEG QUALITY",
                              "25");
            break;
        case GroupKey::Layout:
            SetLabels(group, {"AUTO HIDE BUTTONS DELAY", "MENU BACKGROUND COLOR", "MENU TEXT COLOR",
                              "BUTTON BACKGROUND COLOR", "BUTTON TEXT COLOR"});
            // This replaces the whole list, so it must give exactly as many values as the group
            // has entries, or the three parallel lists fall out of step.
            group.values = {"5", "GRAY", "WHITE", "WHITE", "BLACK"};
            group.statuses[0] = kStatusDisabled;
            break;
        case GroupKey::Modem:
            SetLabels(group, {"MODEM LINE DEVICE", "MODEM PLAYBACK DEVICE"});
            SetAllValues(group, "None");
            break;
        case GroupKey::Password:
            SetLabels(group, {"PASSWORD", "VIDEO REQUIRES PASSWORD", "SETTINGS REQUIRES PASSWORD"});
            // The two entries after this one keep empty values: they are switches, for which
            // ValueKindOf answers Type::None.
            group.values[0] = "3172";
            break;
        case GroupKey::Shutdown:
            SetLabels(group, {"SYSTEM"});
            break;
        case GroupKey::Video:
            FillCameraEntries(group, 0, "LIVE CAPTURE SOURCE %02d", "None");
            FillCameraEntries(group, 16, "LIVE COMPRESSOR %02d",
                              std::string(kDefaultVideoCompressor));
            FillCameraEntries(group, 32, "LIVE CAPTURE FRAME RATE %02d", "05");
            FillCameraEntries(group, 48, "DISPLAY FRAME RATE %02d", "02");
            break;
    }
    return group;
}

}  // namespace

const std::array<GroupInfo, kGroupCount>& AllGroups() {
    return kGroups;
}

const GroupInfo& InfoOf(GroupKey key) {
    // at() throws std::out_of_range for a key cast from a number outside the table.
    return kGroups.at(static_cast<std::size_t>(key));
}

std::optional<GroupKey> FindGroupByName(std::string_view name) {
    for (const GroupInfo& info : kGroups) {
        // Comparing with upperKey alone also finds the mixed names, which differ from it only in
        // case: AlarmSMS matches ALARMSMS.
        if (EqualsIgnoringCase(name, info.upperKey)) {
            return info.key;
        }
    }
    return std::nullopt;
}

SettingsGroup::SettingsGroup(int entryCount) {
    Resize(entryCount);
}

void SettingsGroup::Resize(int entryCount) {
    // A negative count becomes 0 before the cast; cast first, -1 would turn into an enormous size.
    const auto n = static_cast<std::size_t>(std::max(entryCount, 0));
    labels.resize(n);
    values.resize(n);
    statuses.resize(n);
}

// Unlike FactoryDefaults this accepts HISTORY, which reads as one labelled entry with an empty
// value.
SettingsGroup ReadDefaults(GroupKey key, std::string_view externalAddress) {
    return BuildDefaults(key, externalAddress, false);
}

bool HasFactoryDefaults(GroupKey key) {
    return key != GroupKey::History;
}

SettingsGroup FactoryDefaults(GroupKey key, std::string_view externalAddress) {
    // A loop over AllGroups has to ask HasFactoryDefaults first, or it ends here with an
    // exception.
    if (!HasFactoryDefaults(key)) {
        throw std::invalid_argument("the HISTORY group has no factory defaults");
    }
    return BuildDefaults(key, externalAddress, false);
}

SettingsGroup EditorDefaults(GroupKey key, std::string_view externalAddress,
                             const std::vector<std::string>& videoCaptureSources) {
    SettingsGroup group = BuildDefaults(key, externalAddress, key == GroupKey::Internet);
    if (key == GroupKey::Video) {
        // At most one source per camera is copied: with three sources, cameras 1 to 3 get them and
        // the others keep None; sources beyond the last camera are ignored.
        const auto cameras = std::min<std::size_t>(videoCaptureSources.size(), kCameraCount);
        std::copy_n(videoCaptureSources.begin(), cameras, group.values.begin());
    }
    return group;
}

// The index is taken as valid for the group and is not checked: AUDIO with index 40 would still
// answer AudioCompressor.
ValueKind ValueKindOf(GroupKey key, int index) {
    using Type = ValueKind::Type;
    auto number = [](std::int64_t low, std::int64_t high) {
        return ValueKind{.type = Type::Number, .low = low, .high = high};
    };
    auto choice = [](std::vector<std::string> choices) {
        return ValueKind{.type = Type::Choice, .choices = std::move(choices)};
    };
    auto device = [](DeviceCategory category) {
        return ValueKind{.type = Type::Device, .device = category};
    };
    switch (key) {
        case GroupKey::AlarmCall:
        case GroupKey::AlarmEmail:
        case GroupKey::AlarmSms:
            return ValueKind{.type = Type::FreeText};
        case GroupKey::AlarmDelay:
            return number(1, 36000);
        case GroupKey::AlarmSensor:
            return number(1, 3600);
        case GroupKey::Audio:
            return device(index < 16 ? DeviceCategory::AudioCaptureSource
                                     : DeviceCategory::AudioCompressor);
        case GroupKey::Internet:
            if (index == 0) {
                return ValueKind{.type = Type::FreeText};
            }
            // Entries 1 to 18 are ports: HTTP, control and the sixteen cameras.
            if (index <= 18) {
                return number(0, 65535);
            }
            // Entries 19 to 34 are frame rates, the rest qualities. The two-digit choices contain
            // the default 01 in the same spelling; a plain 1 would be a different text.
            return index <= 34 ? choice(NumberedChoices(1, 4)) : choice({"25", "50", "75", "100"});
        case GroupKey::Layout:
            return index == 0 ? number(1, 3600) : choice(ColourNames());
        case GroupKey::Modem:
            return ValueKind{.type = Type::ListFile,
                             .listFile = std::string(index == 0 ? kModemLineDeviceList
                                                                : kModemPlaybackDeviceList)};
        case GroupKey::Password:
            return index == 0 ? number(1, 2000000000) : ValueKind{};
        case GroupKey::Video:
            if (index < 32) {
                return device(index < 16 ? DeviceCategory::VideoCaptureSource
                                         : DeviceCategory::VideoCompressor);
            }
            // Capture rates (32 to 47) and display rates (48 to 63) share the choices 01 to 30.
            return choice(NumberedChoices(1, 30));
        case GroupKey::AlarmSiren:
        case GroupKey::AlarmState:
        case GroupKey::History:
        case GroupKey::Shutdown:
            break;
    }
    return ValueKind{};
}

// With bounds 1 and 3600, 12a7 gives 12, no digits give 1, and 99999 is held at 3601 while reading
// and comes back as 3600. low must not exceed high, and (high + 1) * 10 + 9 must fit 64 bits, or
// the step itself would overflow.
std::string KeypadNumber(std::string_view typed, std::int64_t low, std::int64_t high) {
    std::int64_t number = 0;
    for (char c : typed) {
        if (c < '0' || c > '9') {
            break;
        }
        // Past the upper bound the exact number no longer matters; stop before it overflows.
        number = std::min<std::int64_t>(number * 10 + (c - '0'), high + 1);
    }
    return std::to_string(std::clamp(number, low, high));
}

// ColourByName uses a name's position here as the index into its colours, so a name and its colour
// must be added at the same place in both. The list is built on first use and lives until the
// program ends, so the reference stays valid.
const std::vector<std::string>& ColourNames() {
    static const std::vector<std::string> names = {"BLACK",  "WHITE", "GRAY", "RED",   "ORANGE",
                                                   "YELLOW", "GREEN", "BLUE", "PURPLE"};
    return names;
}

Rgb ColourByName(std::string_view name) {
    static constexpr std::array<Rgb, 9> colours = {{{0, 0, 0},
                                                    {255, 255, 255},
                                                    {80, 80, 80},
                                                    {255, 0, 0},
                                                    {255, 128, 0},
                                                    {255, 255, 0},
                                                    {0, 255, 0},
                                                    {0, 0, 255},
                                                    {255, 0, 255}}};
    const auto& names = ColourNames();
    const auto found = std::find(names.begin(), names.end(), name);
    // GRAY is the third name, so offset 2 picks 80, 80, 80.
    return found == names.end() ? Rgb{} : colours[found - names.begin()];
}

}  // namespace vyra
