/*
 * Pins the table of settings groups and the rules for their values. It walks the fifteen groups in
 * order, samples the default entries, compares the defaults used for reading with those used by
 * the editors, and checks limits, choices, keypad input and colour names. Entries are addressed by
 * index, so the order inside a group is part of what is fixed here.
 */
#include "protocol/SettingsCatalogue.h"

#include <gtest/gtest.h>

#include <set>

namespace vyra {
namespace {

TEST(SettingsCatalogue, FifteenGroupsWithTheirCountsAndNames) {
    const std::vector<std::tuple<std::string_view, std::string_view, int>> expected = {
        {"ALARMCALL", "AlarmCall", 10},
        {"ALARMDELAY", "AlarmDelay", 5},
        {"ALARMEMAIL", "AlarmEmail", 10},
        {"ALARMSENSOR", "AlarmSensor", 5},
        {"ALARMSIREN", "AlarmSiren", 1},
        {"ALARMSMS", "AlarmSMS", 10},
        {"ALARMSTATE", "AlarmState", 1},
        {"AUDIO", "Audio", 32},
        {"HISTORY", "History", 1},
        {"INTERNET", "Internet", 51},
        {"LAYOUT", "Layout", 5},
        {"MODEM", "Modem", 2},
        {"PASSWORD", "Password", 3},
        {"SHUTDOWN", "Shutdown", 1},
        {"VIDEO", "Video", 64}};
    // The loop below indexes both lists by the same number, so a different size has to end the
    // test here.
    ASSERT_EQ(AllGroups().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const GroupInfo& info = AllGroups()[i];
        EXPECT_EQ(info.upperKey, std::get<0>(expected[i]));
        EXPECT_EQ(info.mixedName, std::get<1>(expected[i]));
        EXPECT_EQ(info.entryCount, std::get<2>(expected[i]));
        // The lookup ignores case, as "alarmsms" shows further down, but takes whole names:
        // "VIDEOS" finds nothing although it begins with a group's name.
        EXPECT_EQ(FindGroupByName(info.mixedName), info.key);
        // The count in the table and the number of default entries are held separately and have to
        // agree.
        EXPECT_EQ(ReadDefaults(info.key, "1.2.3.4").Count(), info.entryCount);
    }
    EXPECT_EQ(FindGroupByName("alarmsms"), GroupKey::AlarmSms);
    EXPECT_EQ(FindGroupByName("VIDEOS"), std::nullopt);
}

struct DefaultEntry {
    GroupKey key;
    int index;
    std::string label;
    std::string value;
    std::string status;
};

// Holds no state of its own; it ties the table of entries to the parameterised test, which runs
// once for each row.
class ReadDefaultEntry : public testing::TestWithParam<DefaultEntry> {};

TEST_P(ReadDefaultEntry, HasItsLabelValueAndStatus) {
    const DefaultEntry& entry = GetParam();
    // The address passed in comes back as the value of Internet entry 0; the groups without an
    // address do not show it.
    const SettingsGroup group = ReadDefaults(entry.key, "203.0.113.9");
    EXPECT_EQ(group.labels.at(entry.index), entry.label);
    EXPECT_EQ(group.values.at(entry.index), entry.value);
    EXPECT_EQ(group.statuses.at(entry.index), entry.status);
}

// Rows sit mostly at the edges of the blocks inside a group. Internet has three single entries,
// then sixteen video ports from 3, sixteen frame rates from 19 and sixteen JPEG qualities from 35.
// The port of camera n is 2270 + n, so entry 18, camera 16, holds 2286. Video has four blocks of
// sixteen: capture sources, compressors, capture rates and display rates.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, ReadDefaultEntry,
    testing::Values(
        DefaultEntry{GroupKey::AlarmCall, 9, "", "", "ENABLED"},
        DefaultEntry{GroupKey::AlarmDelay, 4, "INTRUDER TO SMS EMAIL DELAY", "1", "ENABLED"},
        DefaultEntry{GroupKey::AlarmSensor, 4, "TELEPHONE BOX SENSOR", "1", "ENABLED"},
        DefaultEntry{GroupKey::AlarmSiren, 0, "SIREN", "", "ENABLED"},
        DefaultEntry{GroupKey::AlarmState, 0, "ALARM STATE", "", "ENABLED"},
        DefaultEntry{GroupKey::Audio, 15, "AUDIO CAPTURE SOURCE 16", "None", "ENABLED"},
        DefaultEntry{GroupKey::Audio, 16, "AUDIO COMPRESSOR 01", "None", "ENABLED"},
        DefaultEntry{GroupKey::History, 0, "USER HISTORY", "", "ENABLED"},
        DefaultEntry{GroupKey::Internet, 0, "INTERNET HOSTNAME", "203.0.113.9", "ENABLED"},
        DefaultEntry{GroupKey::Internet, 1, "INTERNET HTTP PORT", "2269", "ENABLED"},
        DefaultEntry{GroupKey::Internet, 2, "INTERNET CONTROL PORT", "2270", "ENABLED"},
        DefaultEntry{GroupKey::Internet, 3, "INTERNET VIDEO 01 PORT", "2271", "ENABLED"},
        DefaultEntry{GroupKey::Internet, 18, "INTERNET VIDEO 16 PORT", "2286", "ENABLED"},
        DefaultEntry{GroupKey::Internet, 19, "INTERNET VIDEO 01 FRAMERATE", "01", "ENABLED"},
        DefaultEntry{GroupKey::Internet, 50, "INTERNET VIDEO 16 JPEG QUALITY", "25", "ENABLED"},
        DefaultEntry{GroupKey::Layout, 0, "AUTO HIDE BUTTONS DELAY", "5", "DISABLED"},
        DefaultEntry{GroupKey::Layout, 1, "MENU BACKGROUND COLOR", "GRAY", "ENABLED"},
        DefaultEntry{GroupKey::Layout, 4, "BUTTON TEXT COLOR", "BLACK", "ENABLED"},
        DefaultEntry{GroupKey::Modem, 1, "MODEM PLAYBACK DEVICE", "None", "ENABLED"},
        DefaultEntry{GroupKey::Password, 0, "PASSWORD", "3172", "ENABLED"},
        DefaultEntry{GroupKey::Password, 2, "SETTINGS REQUIRES PASSWORD", "", "ENABLED"},
        DefaultEntry{GroupKey::Shutdown, 0, "SYSTEM", "", "ENABLED"},
        DefaultEntry{GroupKey::Video, 0, "LIVE CAPTURE SOURCE 01", "None", "ENABLED"},
        DefaultEntry{GroupKey::Video, 31, "LIVE COMPRESSOR 16",
                     std::string(kDefaultVideoCompressor), "ENABLED"},
        DefaultEntry{GroupKey::Video, 32, "LIVE CAPTURE FRAME RATE 01", "05", "ENABLED"},
        DefaultEntry{GroupKey::Video, 63, "DISPLAY FRAME RATE 16", "02", "ENABLED"}));

TEST(SettingsCatalogue, EditorDefaultsDifferOnlyWhereTheEditorsSaySo) {
    // With no devices to offer, the editors have nothing to fill in, so their defaults can be
    // compared directly with those used for reading.
    const std::vector<std::string> noDevices;
    for (const GroupInfo& info : AllGroups()) {
        if (info.key != GroupKey::Internet) {
            EXPECT_EQ(EditorDefaults(info.key, "1.2.3.4", noDevices),
                      ReadDefaults(info.key, "1.2.3.4"))
                << info.upperKey;
        }
    }
    const SettingsGroup readInternet = ReadDefaults(GroupKey::Internet, "1.2.3.4");
    const SettingsGroup editorInternet = EditorDefaults(GroupKey::Internet, "1.2.3.4", noDevices);
    EXPECT_EQ(editorInternet.values, readInternet.values);
    EXPECT_EQ(editorInternet.statuses, readInternet.statuses);
    EXPECT_EQ(editorInternet.labels[19], "VIDEO 01 INTERNET FRAMERATE");
    EXPECT_EQ(editorInternet.labels[50], "VIDEO 16 INTERNET JPEG QUALITY");
    int differentLabels = 0;
    for (int i = 0; i < 51; ++i) {
        // Each comparison adds 0 or 1. The expected 32 is the sixteen frame rate labels and
        // sixteen quality labels, entries 19 to 50.
        differentLabels += editorInternet.labels[i] != readInternet.labels[i];
    }
    EXPECT_EQ(differentLabels, 32);

    // Devices fill the capture sources in their given order. Three devices take entries 0 to 2,
    // entries 3 to 15 stay at "None", and the compressors from entry 16 are not touched.
    const SettingsGroup video =
        EditorDefaults(GroupKey::Video, "", {"/dev/video0", "/dev/video1", "test://ball"});
    EXPECT_EQ(video.values[0], "/dev/video0");
    EXPECT_EQ(video.values[2], "test://ball");
    EXPECT_EQ(video.values[3], "None");
    EXPECT_EQ(video.values[15], "None");
    EXPECT_EQ(video.values[16], kDefaultVideoCompressor);
}

TEST(SettingsCatalogue, HistoryAloneHasNoFactoryDefaults) {
    for (const GroupInfo& info : AllGroups()) {
        EXPECT_EQ(HasFactoryDefaults(info.key), info.key != GroupKey::History) << info.upperKey;
    }
    // Asking for these defaults throws instead of returning an empty group, so callers have to
    // check HasFactoryDefaults first.
    EXPECT_THROW(FactoryDefaults(GroupKey::History, ""), std::invalid_argument);
}

TEST(SettingsCatalogue, ValueKindsCarryTheirLimits) {
    struct Case {
        GroupKey key;
        int index;
        ValueKind::Type type;
        std::int64_t low, high;
    };
    using T = ValueKind::Type;
    // Both limits are 0 where the value is not a number. The ranges include their ends, as the
    // keypad test shows by storing 36000 for 99999.
    const Case cases[] = {
        {GroupKey::AlarmDelay, 0, T::Number, 1, 36000},
        {GroupKey::AlarmSensor, 4, T::Number, 1, 3600},
        {GroupKey::Internet, 1, T::Number, 0, 65535},
        {GroupKey::Internet, 18, T::Number, 0, 65535},
        {GroupKey::Password, 0, T::Number, 1, 2000000000},
        {GroupKey::Internet, 0, T::FreeText, 0, 0},
        {GroupKey::AlarmEmail, 3, T::FreeText, 0, 0},
        {GroupKey::Password, 1, T::None, 0, 0},
        {GroupKey::Shutdown, 0, T::None, 0, 0},
        {GroupKey::Modem, 0, T::ListFile, 0, 0},
    };
    for (const Case& c : cases) {
        const ValueKind kind = ValueKindOf(c.key, c.index);
        EXPECT_EQ(kind.type, c.type) << InfoOf(c.key).upperKey << " " << c.index;
        EXPECT_EQ(kind.low, c.low);
        EXPECT_EQ(kind.high, c.high);
    }
    // Frame rates and qualities are picked from a list. Their choices are text in which the
    // leading zero counts, "01" and not "1", to match the stored form.
    EXPECT_EQ(ValueKindOf(GroupKey::Internet, 19).choices,
              (std::vector<std::string>{"01", "02", "03", "04"}));
    EXPECT_EQ(ValueKindOf(GroupKey::Internet, 35).choices,
              (std::vector<std::string>{"25", "50", "75", "100"}));
    EXPECT_EQ(ValueKindOf(GroupKey::Video, 63).choices.back(), "30");
    // Entry 16 begins the compressor block of Video, while entry 15 of Audio is still the last of
    // its capture sources.
    EXPECT_EQ(ValueKindOf(GroupKey::Video, 16).device, DeviceCategory::VideoCompressor);
    EXPECT_EQ(ValueKindOf(GroupKey::Audio, 15).device, DeviceCategory::AudioCaptureSource);
    EXPECT_EQ(ValueKindOf(GroupKey::Modem, 1).listFile, "ModemPlaybackDevice.ini");
}

TEST(SettingsCatalogue, KeypadNumberTakesLeadingDigitsAndClamps) {
    struct Case {
        std::string typed;
        std::int64_t low, high;
        std::string stored;
    };
    // Reading stops at the first character that is not a digit, so "12a34" gives 12, and "-5"
    // gives 0 because no digit leads. No digits count as 0, which the lower limit may then raise
    // to 1. The long run of nines does not fit into 64 bits and has to end at the upper limit
    // without wrapping round. The result is written back without leading zeros.
    const Case cases[] = {{"0", 1, 36000, "1"},
                          {"", 1, 36000, "1"},
                          {"99999", 1, 36000, "36000"},
                          {"4000", 1, 3600, "3600"},
                          {"0", 0, 65535, "0"},
                          {"70000", 0, 65535, "65535"},
                          {"007", 0, 65535, "7"},
                          {"12a34", 0, 65535, "12"},
                          {"-5", 0, 65535, "0"},
                          {"99999999999999999999999", 1, 2000000000, "2000000000"},
                          {"03172", 1, 2000000000, "3172"}};
    for (const Case& c : cases) {
        EXPECT_EQ(KeypadNumber(c.typed, c.low, c.high), c.stored) << '"' << c.typed << '"';
    }
}

TEST(SettingsCatalogue, ColourNamesAreExactAndEverythingElseIsBlack) {
    EXPECT_EQ(ColourByName("GRAY"), (Rgb{80, 80, 80}));
    EXPECT_EQ(ColourByName("ORANGE"), (Rgb{255, 128, 0}));
    EXPECT_EQ(ColourByName("PURPLE"), (Rgb{255, 0, 255}));
    EXPECT_EQ(ColourByName("WHITE"), (Rgb{255, 255, 255}));
    // Another case or a trailing space is enough to miss the name. The result is then Rgb{},
    // black, and not an error.
    for (const char* unknown : {"gray", "Gray", "CYAN", "", "GRAY "}) {
        EXPECT_EQ(ColourByName(unknown), Rgb{}) << unknown;
    }
}

}  // namespace
}  // namespace vyra
