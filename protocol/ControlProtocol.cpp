/*
 * Translates between the text lines of the control connection and typed values, in both
 * directions. Recognising and parsing are separate steps: the Recognise functions search a line
 * for words from a table, wherever they stand, while the Parse functions want their word at the
 * start. A line can therefore be recognised as a command and still give no parameters. Nothing is
 * remembered between calls, and the only caller's data changed is the list handed to
 * StoreUploadLine.
 */
#include "protocol/ControlProtocol.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "protocol/Cameras.h"
#include "protocol/StateTexts.h"
#include "protocol/Tokens.h"

namespace vyra {
namespace {

// The group is set in the ReadGroup rows alone, where one command serves many words and the group
// tells them apart.
struct CommandWord {
    std::string_view word;
    ServerCommand command;
    std::optional<GroupKey> group;
};

// The order matters: a line holding several words is the first of them.
const std::array<CommandWord, 30> kCommandWords = {{
    {"GetServerState", ServerCommand::GetServerState, std::nullopt},
    {"SetNewPlaybackTime", ServerCommand::SetNewPlaybackTime, std::nullopt},
    {"PressButton", ServerCommand::PressButton, std::nullopt},
    {"GetVideoCaptureSourceOCArray", ServerCommand::GetVideoCaptureSourceOCArray, std::nullopt},
    {"GetVideoCompressorOCArray", ServerCommand::GetVideoCompressorOCArray, std::nullopt},
    {"ReadAlarmCallFile", ServerCommand::ReadGroup, GroupKey::AlarmCall},
    {"ReadAlarmDelayFile", ServerCommand::ReadGroup, GroupKey::AlarmDelay},
    {"ReadAlarmEmailFile", ServerCommand::ReadGroup, GroupKey::AlarmEmail},
    {"ReadAlarmSensorFile", ServerCommand::ReadGroup, GroupKey::AlarmSensor},
    {"ReadAlarmSirenFile", ServerCommand::ReadGroup, GroupKey::AlarmSiren},
    {"ReadAlarmSMSFile", ServerCommand::ReadGroup, GroupKey::AlarmSms},
    {"ReadAlarmStateFile", ServerCommand::ReadGroup, GroupKey::AlarmState},
    {"ReadAudioFile", ServerCommand::ReadGroup, GroupKey::Audio},
    {"ReadAvailableAudioCaptureSourceFile", ServerCommand::ReadAvailableAudioCaptureSourceFile,
     std::nullopt},
    {"ReadAvailableAudioCompressorFile", ServerCommand::ReadAvailableAudioCompressorFile,
     std::nullopt},
    {"ReadAvailableVideoCaptureSourceFile", ServerCommand::ReadAvailableVideoCaptureSourceFile,
     std::nullopt},
    {"ReadAvailableVideoCompressorFile", ServerCommand::ReadAvailableVideoCompressorFile,
     std::nullopt},
    {"GetUserHistoryFileNames", ServerCommand::GetUserHistoryFileNames, std::nullopt},
    {"ReadFromUserHistoryFile", ServerCommand::ReadFromUserHistoryFile, std::nullopt},
    {"ReadInternetFile", ServerCommand::ReadGroup, GroupKey::Internet},
    {"ReadLayoutFile", ServerCommand::ReadGroup, GroupKey::Layout},
    {"ReadModemFile", ServerCommand::ReadGroup, GroupKey::Modem},
    {"ReadModemLineDeviceFile", ServerCommand::ReadModemLineDeviceFile, std::nullopt},
    {"ReadModemPlaybackDeviceFile", ServerCommand::ReadModemPlaybackDeviceFile, std::nullopt},
    {"ReadPasswordFile", ServerCommand::ReadGroup, GroupKey::Password},
    {"ReadRemoteUsersFile", ServerCommand::ReadRemoteUsersFile, std::nullopt},
    {"ReadShutdownFile", ServerCommand::ReadGroup, GroupKey::Shutdown},
    {"ReadVideoArchiveFile", ServerCommand::ReadVideoArchiveFile, std::nullopt},
    {"ReadVideoFile", ServerCommand::ReadGroup, GroupKey::Video},
    {"VideoSwap", ServerCommand::VideoSwap, std::nullopt},
}};

struct UploadWord {
    std::string_view word;
    GroupKey group;
};

// The array size is tied to kGroupCount, so surplus rows do not compile. Missing rows would
// compile, but leave entries with an empty word, which is found in every line; a new group
// therefore needs its row here.
const std::array<UploadWord, kGroupCount> kUploadWords = {{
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
}};

struct NotificationWord {
    std::string_view word;
    ViewerNotification notification;
};

// The words are matched exactly as spelt, including those that look like member names, so changing
// one changes what is understood on the connection.
const std::array<NotificationWord, 8> kNotificationWords = {{
    {"BlankVideo", ViewerNotification::BlankVideo},
    {"SetTic", ViewerNotification::SetTic},
    {"ClearTics", ViewerNotification::ClearTics},
    {"m_timePlayback", ViewerNotification::TimePlayback},
    {"m_timeSliderStart", ViewerNotification::TimeSliderStart},
    {"m_timeSliderEnd", ViewerNotification::TimeSliderEnd},
    {"SetNewPlaybackState", ViewerNotification::SetNewPlaybackState},
    {"SetNewLiveState", ViewerNotification::SetNewLiveState},
}};

constexpr std::string_view kBlanks = " ";

// Upper and lower case differ, but word boundaries do not count: "xReadModemFile2" contains
// "ReadModemFile".
bool Contains(std::string_view line, std::string_view word) {
    return line.find(word) != std::string_view::npos;
}

}  // namespace

// The position in the table decides, not the position in the line: "VideoSwap PressButton" is
// PressButton, because that row comes earlier. A line without a known word gives the default
// result, ServerCommand::None without a group.
RecognisedLine RecogniseServerLine(std::string_view line) {
    for (const CommandWord& entry : kCommandWords) {
        if (Contains(line, entry.word)) {
            return {entry.command, entry.group};
        }
    }
    return {};
}

std::optional<GroupKey> RecogniseUploadHeader(std::string_view line) {
    for (const UploadWord& entry : kUploadWords) {
        if (Contains(line, entry.word)) {
            return entry.group;
        }
    }
    return std::nullopt;
}

// All six fields must be present. They are read first and judged afterwards, in three steps: a
// coarse limit on the small fields, the year as sent, and the year after carrying.
std::optional<std::time_t> ParseSetNewPlaybackTime(std::string_view line) {
    TokenReader reader(line);
    if (reader.Next(kBlanks) != "SetNewPlaybackTime") {
        return std::nullopt;
    }
    CalendarTime time;
    for (int* field :
         {&time.year, &time.month, &time.day, &time.hour, &time.minute, &time.second}) {
        std::string_view token;
        if (!reader.Next(kBlanks, token)) {
            return std::nullopt;
        }
        *field = ToInteger(token);
    }
    // Fields out of their range carry over as a calendar does (month 13 is January of the next
    // year), but a time that a calendar cannot hold is refused rather than wrapped around.
    constexpr int kCarryLimit = 1'000'000;
    // The limit keeps the carrying arithmetic within bounds and is not the final check: month
    // 1000000 passes here, but carries some 83333 years and is refused further down. The year has
    // its own, tighter range below.
    for (int field : {time.month, time.day, time.hour, time.minute, time.second}) {
        if (field < -kCarryLimit || field > kCarryLimit) {
            return std::nullopt;
        }
    }
    if (time.year < kEarliestYear || time.year > kLatestYear) {
        return std::nullopt;
    }
    const std::time_t local = ToLocalTime(time);
    std::tm carried{};
    // -1 is how mktime reports failure. The time is converted back to fields because carrying can
    // move the year out of range after the check above: year 2261 with month 13 becomes January
    // 2262 and is refused.
    if (local == static_cast<std::time_t>(-1) || localtime_r(&local, &carried) == nullptr ||
        carried.tm_year + 1900 < kEarliestYear || carried.tm_year + 1900 > kLatestYear) {
        return std::nullopt;
    }
    return local;
}

// Only the first token after the word is taken, so a name ends at its first space. Whether such a
// button exists is left to the caller.
std::optional<std::string> ParsePressButton(std::string_view line) {
    TokenReader reader(line);
    if (reader.Next(kBlanks) != "PressButton") {
        return std::nullopt;
    }
    std::string_view name;
    if (!reader.Next(kBlanks, name)) {
        return std::nullopt;
    }
    return std::string(name);
}

std::optional<std::string> ParseAccessCode(std::string_view line) {
    TokenReader reader(line);
    if (reader.Next(kBlanks) != kAccessCodeWord) {
        return std::nullopt;
    }
    std::string_view code;
    // The result of Next is not checked on purpose of the contract: the word alone gives an empty
    // code, which callers can tell from nothing, the answer for a different line.
    reader.Next(kBlanks, code);
    return std::string(code);
}

// The counterpart of ParseAccessCode. A code with a space in it would not survive the round trip,
// since the reader stops at the first space.
std::string AccessCodeLine(std::string_view code) {
    return std::string(kAccessCodeWord) + " " + std::string(code) + " ";
}

std::optional<HistoryPageRequest> ParseReadFromUserHistoryFile(std::string_view line) {
    TokenReader reader(line);
    if (reader.Next(kBlanks) != "ReadFromUserHistoryFile") {
        return std::nullopt;
    }
    std::string_view name;
    std::string_view first;
    std::string_view count;
    if (!reader.Next(kBlanks, name) || !reader.Next(kBlanks, first) ||
        !reader.Next(kBlanks, count)) {
        return std::nullopt;
    }
    HistoryPageRequest request{std::string(name), ToInteger(first), ToInteger(count)};
    // Zero passes for both numbers. There is no upper limit here, so the caller has to fit the
    // range to the lines the file really has.
    if (request.firstLine < 0 || request.lineCount < 0) {
        return std::nullopt;
    }
    return request;
}

bool IsPlainFileName(std::string_view name) {
    // A zero byte would cut the name short on its way to the file system.
    static constexpr std::string_view kForbidden("/\\:\0", 4);
    // The forbidden set is built with an explicit length of 4; without it the literal would end
    // before its zero byte, and that byte would no longer be looked for.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(kForbidden) == std::string_view::npos;
}

// The numbers are returned as sent, not held to 1 to kCameraCount, so the caller must check them
// before using them as cameras.
std::pair<int, int> ParseVideoSwap(std::string_view line) {
    TokenReader reader(line);
    if (reader.Next(kBlanks) != "VideoSwap") {
        return {0, 0};
    }
    const int first = ToInteger(reader.Next(kBlanks));
    const int second = ToInteger(reader.Next(kBlanks));
    return {first, second};
}

// This order is the one GroupFromBlock reads back. The lines carry no markers, so the receiver
// must know the entry count to split them.
std::vector<std::string> GroupBlockLines(const SettingsGroup& group) {
    std::vector<std::string> lines;
    lines.reserve(group.labels.size() + group.values.size() + group.statuses.size());
    lines.insert(lines.end(), group.labels.begin(), group.labels.end());
    lines.insert(lines.end(), group.values.begin(), group.values.end());
    lines.insert(lines.end(), group.statuses.begin(), group.statuses.end());
    return lines;
}

SettingsGroup GroupFromBlock(const std::vector<std::string>& lines, int entryCount) {
    SettingsGroup group(entryCount);
    const std::size_t count = group.labels.size();
    const auto lineAt = [&lines](std::size_t index) {
        return index < lines.size() ? lines[index] : std::string();
    };
    for (std::size_t i = 0; i < count; ++i) {
        group.labels[i] = lineAt(i);
        group.values[i] = lineAt(count + i);
        group.statuses[i] = lineAt(2 * count + i);
    }
    return group;
}

void StoreUploadLine(std::vector<std::string>& lines, std::string line) {
    if (lines.size() < kMaxUploadLines) {
        lines.push_back(std::move(line));
    } else {
        // The list is full here and so not empty, which back() requires. The 513th line replaces
        // the 512th, so an endless upload cannot make the list grow.
        lines.back() = std::move(line);
    }
}

// A std::tm counts years from 1900 and months from 0, hence the two corrections;
// ParseSetNewPlaybackTime works with the same corrected years.
std::string TimeLineFor(std::string_view name, std::time_t time) {
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) {
        return TimeLineText(name, CalendarTime{0, 0, 0, -1, -1, -1});
    }
    return TimeLineText(name, CalendarTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                           local.tm_hour, local.tm_min, local.tm_sec});
}

// As with the commands, the earliest table row found in the line wins, and a line with none of the
// words gives None.
ViewerNotification RecogniseViewerNotification(std::string_view line) {
    for (const NotificationWord& entry : kNotificationWords) {
        if (Contains(line, entry.word)) {
            return entry.notification;
        }
    }
    return ViewerNotification::None;
}

namespace {
// The spaces belong to the words: they separate the camera number and end the line, and the parser
// compares them too.
constexpr std::string_view kMotionEventWord = "MotionEvent ";
constexpr std::string_view kMotionStartWord = " Start ";
constexpr std::string_view kMotionEndWord = " End ";
}  // namespace

// Camera 7 starting gives "MotionEvent 07 Start ". The number is not checked here, but the parser
// refuses a camera outside 1 to 16.
std::string MotionEventLine(const MotionEventChange& change) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", change.camera);
    return std::string(kMotionEventWord) + number +
           std::string(change.started ? kMotionStartWord : kMotionEndWord);
}

std::optional<MotionEventChange> ParseMotionEventLine(std::string_view line) {
    if (!line.starts_with(kMotionEventWord)) {
        return std::nullopt;
    }
    line.remove_prefix(kMotionEventWord.size());
    // The length is tested before the two characters are read. The casts are needed because
    // isdigit is undefined for negative char values.
    if (line.size() < 2 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1]))) {
        return std::nullopt;
    }
    MotionEventChange change;
    change.camera = (line[0] - '0') * 10 + (line[1] - '0');
    line.remove_prefix(2);
    if (change.camera < 1 || change.camera > kCameraCount) {
        return std::nullopt;
    }
    // What is left after the digits must match whole, so "MotionEvent 07 Start" without its last
    // space is refused, as is a third digit.
    if (line == kMotionStartWord) {
        change.started = true;
    } else if (line != kMotionEndWord) {
        return std::nullopt;
    }
    return change;
}

// The buffer holds the longest case: 14 characters for the word and its space, three ints of up to
// 11 characters and three spaces make 50.
std::string SetMotionMarkLine(const MotionMarkLine& mark) {
    char line[64];
    std::snprintf(line, sizeof line, "SetMotionMark %02d %d %d ", mark.camera, mark.from, mark.to);
    return line;
}

std::optional<MotionMarkLine> ParseSetMotionMarkLine(std::string_view line) {
    TokenReader tokens(line);
    if (tokens.Next() != "SetMotionMark") {
        return std::nullopt;
    }
    std::array<std::string_view, 3> fields;
    for (std::string_view& field : fields) {
        // At most nine digits keep the value at 999999999 or below, which fits a 32-bit int.
        // Accepting digits alone also rules out a minus sign, so from and to need no test against
        // zero later.
        if (!tokens.Next(kBlanks, field) || field.empty() || field.size() > 9 ||
            !std::all_of(field.begin(), field.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            return std::nullopt;
        }
    }
    const MotionMarkLine mark{ToInteger(fields[0]), ToInteger(fields[1]), ToInteger(fields[2])};
    // Equal positions are a valid mark of a single position. Anything after the third number is
    // not looked at.
    if (mark.camera < 1 || mark.camera > kCameraCount || mark.from > mark.to) {
        return std::nullopt;
    }
    return mark;
}

}  // namespace vyra
