/*
 * Pins down the text lines of the control protocol with tables of input and expected result. The
 * recognising functions look for a known word at any position in the line, and their own list
 * order settles which one wins. The parsing functions are stricter: the command word must be the
 * first token, so a line can be recognised and still yield no arguments. Settings groups travel as
 * plain blocks of lines, tested in both directions, and times are compared as the text the station
 * would send.
 */
#include "protocol/ControlProtocol.h"

#include <gtest/gtest.h>

#include <limits>

#include "protocol/StateTexts.h"

namespace vyra {
namespace {

using Command = ServerCommand;

// The second part of expected names a group for ReadGroup and stays empty for the other commands.
struct WordCase {
    std::string_view word;
    RecognisedLine expected;
};

// None of these words contains another, so a search inside the line finds exactly one of them in
// each test line below.
const WordCase kEveryCommandWord[] = {
    {"GetServerState", {Command::GetServerState, {}}},
    {"SetNewPlaybackTime", {Command::SetNewPlaybackTime, {}}},
    {"PressButton", {Command::PressButton, {}}},
    {"GetVideoCaptureSourceOCArray", {Command::GetVideoCaptureSourceOCArray, {}}},
    {"GetVideoCompressorOCArray", {Command::GetVideoCompressorOCArray, {}}},
    {"ReadAlarmCallFile", {Command::ReadGroup, GroupKey::AlarmCall}},
    {"ReadAlarmDelayFile", {Command::ReadGroup, GroupKey::AlarmDelay}},
    {"ReadAlarmEmailFile", {Command::ReadGroup, GroupKey::AlarmEmail}},
    {"ReadAlarmSensorFile", {Command::ReadGroup, GroupKey::AlarmSensor}},
    {"ReadAlarmSirenFile", {Command::ReadGroup, GroupKey::AlarmSiren}},
    {"ReadAlarmSMSFile", {Command::ReadGroup, GroupKey::AlarmSms}},
    {"ReadAlarmStateFile", {Command::ReadGroup, GroupKey::AlarmState}},
    {"ReadAudioFile", {Command::ReadGroup, GroupKey::Audio}},
    {"ReadAvailableAudioCaptureSourceFile", {Command::ReadAvailableAudioCaptureSourceFile, {}}},
    {"ReadAvailableAudioCompressorFile", {Command::ReadAvailableAudioCompressorFile, {}}},
    {"ReadAvailableVideoCaptureSourceFile", {Command::ReadAvailableVideoCaptureSourceFile, {}}},
    {"ReadAvailableVideoCompressorFile", {Command::ReadAvailableVideoCompressorFile, {}}},
    {"GetUserHistoryFileNames", {Command::GetUserHistoryFileNames, {}}},
    {"ReadFromUserHistoryFile", {Command::ReadFromUserHistoryFile, {}}},
    {"ReadInternetFile", {Command::ReadGroup, GroupKey::Internet}},
    {"ReadLayoutFile", {Command::ReadGroup, GroupKey::Layout}},
    {"ReadModemFile", {Command::ReadGroup, GroupKey::Modem}},
    {"ReadModemLineDeviceFile", {Command::ReadModemLineDeviceFile, {}}},
    {"ReadModemPlaybackDeviceFile", {Command::ReadModemPlaybackDeviceFile, {}}},
    {"ReadPasswordFile", {Command::ReadGroup, GroupKey::Password}},
    {"ReadRemoteUsersFile", {Command::ReadRemoteUsersFile, {}}},
    {"ReadShutdownFile", {Command::ReadGroup, GroupKey::Shutdown}},
    {"ReadVideoArchiveFile", {Command::ReadVideoArchiveFile, {}}},
    {"ReadVideoFile", {Command::ReadGroup, GroupKey::Video}},
    {"VideoSwap", {Command::VideoSwap, {}}},
};

TEST(RecogniseServerLine, EveryCommandWordAloneOrAmidOtherText) {
    for (const auto& [word, expected] : kEveryCommandWord) {
        const std::string w(word);
        // The last form has letters touching the word on both sides: a match needs no blanks or
        // word boundaries.
        for (const std::string& line : {w, w + " ", "  " + w + " 1 2", "x" + w + "y"}) {
            EXPECT_EQ(RecogniseServerLine(line), expected) << '"' << line << '"';
        }
    }
}

TEST(RecogniseServerLine, TheEarlierWordInTheListWinsWherePositionDoesNot) {
    // The first two lines swap the same two words and give the same command, so position plays no
    // part. Case and inner blanks do matter: "getserverstate" and "GetServer State" give the empty
    // result. "VideoSwapX" is still recognised here, although ParseVideoSwap reads no cameras from
    // it.
    const std::pair<std::string_view, RecognisedLine> cases[] = {
        {"ReadVideoFile GetServerState", {Command::GetServerState, {}}},
        {"GetServerState ReadVideoFile", {Command::GetServerState, {}}},
        {"ReadModemFile ReadAlarmCallFile", {Command::ReadGroup, GroupKey::AlarmCall}},
        {"VideoSwap 01 02 PressButton", {Command::PressButton, {}}},
        {"VideoSwapX 01 02", {Command::VideoSwap, {}}},
        {"ReadHistoryFile", {}},
        {"WriteVideoFile", {}},
        {"getserverstate", {}},
        {"GetServer State", {}},
        {"", {}},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(RecogniseServerLine(line), expected) << '"' << line << '"';
    }
}

TEST(RecogniseUploadHeader, EveryGroupByItsWriteWord) {
    // History appears here but has no read word: "ReadHistoryFile" is not recognised as a command
    // above.
    const std::pair<std::string_view, GroupKey> words[] = {
        {"WriteAlarmCallFile", GroupKey::AlarmCall},
        {"WriteAlarmDelayFile", GroupKey::AlarmDelay},
        {"WriteAlarmEmailFile", GroupKey::AlarmEmail},
        {"WriteAlarmSensorFile", GroupKey::AlarmSensor},
        {"WriteAlarmSirenFile", GroupKey::AlarmSiren},
        {"WriteAlarmSMSFile", GroupKey::AlarmSms},
        {"WriteAlarmStateFile", GroupKey::AlarmState},
        {"WriteAudioFile", GroupKey::Audio},
        {"WriteHistoryFile", GroupKey::History},
        {"WriteInternetFile", GroupKey::Internet},
        {"WriteLayoutFile", GroupKey::Layout},
        {"WriteModemFile", GroupKey::Modem},
        {"WritePasswordFile", GroupKey::Password},
        {"WriteShutdownFile", GroupKey::Shutdown},
        {"WriteVideoFile", GroupKey::Video},
    };
    for (const auto& [word, group] : words) {
        EXPECT_EQ(RecogniseUploadHeader(word), group) << word;
        EXPECT_EQ(RecogniseUploadHeader("..." + std::string(word) + " \t"), group) << word;
    }
}

TEST(RecogniseUploadHeader, FirstWordInTheListWinsAndOthersAreNothing) {
    // The SMS word is matched with its capitals, so "WriteAlarmSmsFile" is no header. A read word
    // is none either, which keeps the two directions apart.
    const std::pair<std::string_view, std::optional<GroupKey>> cases[] = {
        {"WriteVideoFile WriteAlarmCallFile", GroupKey::AlarmCall},
        {"WriteAlarmSmsFile", std::nullopt},
        {"ReadVideoFile", std::nullopt},
        {"Write VideoFile", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(RecogniseUploadHeader(line), expected) << '"' << line << '"';
    }
}

TEST(ParseSetNewPlaybackTime, ReadsALocalTimeThatTheTimeLineGivesBack) {
    // Fields out of range carry over: month 13 of 2025 becomes January 2026. A field that isn't a
    // number reads as 0, so "x" is month 0 of 2026, which is December 2025. Leading zeros and text
    // after the sixth number have no effect on the result.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"SetNewPlaybackTime 2026 12 14 9 5 7", "m_timePlayback 2026 12 14 9 5 7 "},
        {"  SetNewPlaybackTime  2026 03 01 00 00 00 ", "m_timePlayback 2026 3 1 0 0 0 "},
        {"SetNewPlaybackTime 2025 13 1 10 0 0 extra", "m_timePlayback 2026 1 1 10 0 0 "},
        {"SetNewPlaybackTime 2026 x 1 10 0 0", "m_timePlayback 2025 12 1 10 0 0 "},
    };
    for (const auto& [line, timeLine] : cases) {
        const auto time = ParseSetNewPlaybackTime(line);
        ASSERT_TRUE(time.has_value()) << line;
        // Compared as text because the number of seconds for a local time differs from one time
        // zone to another.
        EXPECT_EQ(TimeLineFor("m_timePlayback", *time), timeLine) << line;
    }
}

TEST(ParseSetNewPlaybackTime, NeedsTheWordSixNumbersAndATimeACalendarHolds) {
    // Five numbers are too few, and a tab doesn't separate the word from them. The range is judged
    // after carrying: 23:59:60 on the last day of 2261 would be the first second of 2262, and is
    // refused like the June date of that year.
    for (const std::string_view line :
         {"SetNewPlaybackTime 2026 12 14 9 5", "SetNewPlaybackTime", "",
          "xSetNewPlaybackTime 2026 12 14 9 5 7",
          "GetServerState SetNewPlaybackTime 2026 12 14 9 5 7",
          "SetNewPlaybackTime\t2026 12 14 9 5 7",
          // Times no calendar holds, which would wrap around.
          "SetNewPlaybackTime -2147483648 1 1 0 0 0 ",
          "SetNewPlaybackTime 2147483647 12000 1 0 0 0 ", "SetNewPlaybackTime 9999 12 31 23 59 60 ",
          "SetNewPlaybackTime 2262 6 1 0 0 0 ", "SetNewPlaybackTime 2261 12 31 23 59 60 ",
          "SetNewPlaybackTime 2026 1 1 0 0 2147483647 ",
          "SetNewPlaybackTime -2147483648 -1 --5 1.5 1.5 9999"}) {
        EXPECT_EQ(ParseSetNewPlaybackTime(line), std::nullopt) << '"' << line << '"';
    }
}

TEST(ParsePressButton, TakesTheSecondToken) {
    // Runs of blanks count as one separator and later tokens are ignored. The first token must be
    // the whole word, so "PressButtons" gives nothing even though the word is inside it.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"PressButton Record", "Record"},      {" PressButton   Play  more", "Play"},
        {"PressButton", std::nullopt},         {"PressButton   ", std::nullopt},
        {"PressButtons Record", std::nullopt}, {"x PressButton Record", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(ParsePressButton(line), expected) << '"' << line << '"';
    }
}

TEST(ParseReadFromUserHistoryFile, NeedsANameAndTwoNumbersNotNegative) {
    using Request = std::optional<HistoryPageRequest>;
    // A start that isn't a number reads as 0, so "a x 5" asks for 5 from 0, while a negative or
    // absent number refuses the request. A count of 0 is accepted. The name comes back as written,
    // folder parts included; IsPlainFileName is what tells such names apart.
    const std::pair<std::string_view, Request> cases[] = {
        {"ReadFromUserHistoryFile admin.txt 0 25", HistoryPageRequest{"admin.txt", 0, 25}},
        {"ReadFromUserHistoryFile  a  100 0 tail", HistoryPageRequest{"a", 100, 0}},
        {"ReadFromUserHistoryFile ../../etc/passwd 0 5",
         HistoryPageRequest{"../../etc/passwd", 0, 5}},
        {"ReadFromUserHistoryFile a x 5", HistoryPageRequest{"a", 0, 5}},
        {"ReadFromUserHistoryFile a -1 5", std::nullopt},
        {"ReadFromUserHistoryFile a 0 -5", std::nullopt},
        {"ReadFromUserHistoryFile a 0", std::nullopt},
        {"ReadFromUserHistoryFile a", std::nullopt},
        {"ReadFromUserHistoryFile", std::nullopt},
        {"GetUserHistoryFileNames a 0 5", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(ParseReadFromUserHistoryFile(line), expected) << '"' << line << '"';
    }
}

TEST(IsPlainFileName, RefusesFolderPartsDrivesAndDots) {
    // Dots alone are refused only as the whole name, so "..x" and ".hidden" pass. Backslash and
    // colon are refused on this platform too, though Linux allows them in a file name. The last
    // name needs its explicit length: without it the view would end at the zero byte and hold just
    // "a", which is plain.
    const std::pair<std::string_view, bool> cases[] = {
        {"admin.txt", true},
        {"..x", true},
        {".hidden", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../admin.txt", false},
        {"/etc/passwd", false},
        {"sub/admin.txt", false},
        {"..\\admin.txt", false},
        {"C:admin.txt", false},
        {std::string_view("a\0b", 3), false},
    };
    for (const auto& [name, plain] : cases) {
        // PrintToString escapes the zero byte, which would otherwise be hard to see in a failure
        // message.
        EXPECT_EQ(IsPlainFileName(name), plain) << testing::PrintToString(std::string(name));
    }
}

TEST(ParseVideoSwap, ReadsTwoCamerasAfterTheExactWord) {
    // There is no separate failure result: a camera that is absent or unreadable is 0, each on its
    // own, so "x 07" gives {0, 7}. A line whose first token isn't exactly the word gives 0 for
    // both.
    const std::pair<std::string_view, std::pair<int, int>> cases[] = {
        {"VideoSwap 01 02", {1, 2}},
        {"  VideoSwap 16 3 9", {16, 3}},
        {"VideoSwap 3", {3, 0}},
        {"VideoSwap", {0, 0}},
        {"VideoSwap x 07", {0, 7}},
        {"VideoSwapX 01 02", {0, 0}},
        {"GetServerState VideoSwap 01 02", {0, 0}},
    };
    for (const auto& [line, cameras] : cases) {
        EXPECT_EQ(ParseVideoSwap(line), cameras) << '"' << line << '"';
    }
}

SettingsGroup TwoEntries() {
    SettingsGroup group(2);
    group.labels = {"L1", "L2"};
    // The empty second value must still take a line of its own in the block; dropping it would
    // shift the statuses up by one.
    group.values = {"V1", ""};
    group.statuses = {"ENABLED", "DISABLED"};
    return group;
}

TEST(GroupBlock, LabelsThenValuesThenStatusesAndBack) {
    const std::vector<std::string> lines = GroupBlockLines(TwoEntries());
    EXPECT_EQ(lines, (std::vector<std::string>{"L1", "L2", "V1", "", "ENABLED", "DISABLED"}));
    // The lines don't carry the number of entries, so the reader must be told. With 2, labels are
    // at 0 and 1, values at 2 and 3, statuses at 4 and 5, and anything from 6 on is ignored.
    EXPECT_EQ(GroupFromBlock(lines, 2), TwoEntries());

    std::vector<std::string> extra = lines;
    extra.push_back("ignored");
    EXPECT_EQ(GroupFromBlock(extra, 2), TwoEntries());
}

TEST(GroupBlock, MissingLinesReadAsEmpty) {
    SettingsGroup expected(2);
    expected.labels = {"L1", "L2"};
    expected.values = {"V1", ""};
    // Three lines for two entries run out after the first value, so the second value and both
    // statuses stay as a new group has them. With no entries, even a line that is there is
    // ignored.
    EXPECT_EQ(GroupFromBlock({"L1", "L2", "V1"}, 2), expected);
    EXPECT_EQ(GroupFromBlock({}, 3), SettingsGroup(3));
    EXPECT_EQ(GroupFromBlock({"a"}, 0), SettingsGroup(0));
}

TEST(StoreUploadLine, LinesPastTheLastPlaceOverwriteIt) {
    std::vector<std::string> lines;
    for (int i = 0; i < 600; ++i) {
        StoreUploadLine(lines, "line " + std::to_string(i));
        // The last place has just been filled for the first time; the next line is the first to
        // overwrite it.
        if (i == 511) {
            EXPECT_EQ(lines.back(), "line 511");
        }
    }
    ASSERT_EQ(lines.size(), kMaxUploadLines);
    EXPECT_EQ(lines[0], "line 0");
    EXPECT_EQ(lines[510], "line 510");
    EXPECT_EQ(lines[511], "line 599");
}

TEST(TimeLineFor, ATimeWithoutCalendarFieldsGivesTheFallback) {
    // The year of the largest time doesn't fit the calendar structure's int, so the conversion
    // fails and the fixed fields stand in for the date.
    EXPECT_EQ(TimeLineFor("m_timePlayback", std::numeric_limits<std::time_t>::max()),
              "m_timePlayback 0 0 0 -1 -1 -1 ");
}

TEST(RecogniseViewerNotification, TheStationsTextsByTheFirstWordFound) {
    // Texts with a builder in StateTexts are made by it, so a change of wording on the sending
    // side that the recogniser doesn't follow fails here. When a line holds two words the list
    // order decides again: "BlankVideo" wins although "SetNewLiveState" stands before it.
    const std::pair<std::string, ViewerNotification> cases[] = {
        {BlankVideoText(3), ViewerNotification::BlankVideo},
        {"SetTic 05 1", ViewerNotification::SetTic},
        {"ClearTics", ViewerNotification::ClearTics},
        {TimeLineText("m_timePlayback", {}), ViewerNotification::TimePlayback},
        {TimeLineText("m_timeSliderStart", {}), ViewerNotification::TimeSliderStart},
        {TimeLineText("m_timeSliderEnd", {}), ViewerNotification::TimeSliderEnd},
        {PlaybackStateText(PlaybackPlay), ViewerNotification::SetNewPlaybackState},
        {LiveStateText(LiveCaptureShowDisplayWindow), ViewerNotification::SetNewLiveState},
        {"SetNewLiveState x BlankVideo 01", ViewerNotification::BlankVideo},
        {"m_timeSliderEnd ClearTics", ViewerNotification::ClearTics},
        {"m_timeplayback 1", ViewerNotification::None},
        {"", ViewerNotification::None},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(RecogniseViewerNotification(line), expected) << '"' << line << '"';
    }
}

}  // namespace
}  // namespace vyra
