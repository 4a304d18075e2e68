#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/SettingsCatalogue.h"

// The lines of the control connection as pure functions: which command a line is, its
// parameters, how a settings group travels and the time lines the station sends.
namespace vyra {

enum class ServerCommand {
    None,
    GetServerState,
    SetNewPlaybackTime,
    PressButton,
    GetVideoCaptureSourceOCArray,
    GetVideoCompressorOCArray,
    ReadGroup,
    ReadAvailableAudioCaptureSourceFile,
    ReadAvailableAudioCompressorFile,
    ReadAvailableVideoCaptureSourceFile,
    ReadAvailableVideoCompressorFile,
    GetUserHistoryFileNames,
    ReadFromUserHistoryFile,
    ReadModemLineDeviceFile,
    ReadModemPlaybackDeviceFile,
    ReadRemoteUsersFile,
    ReadVideoArchiveFile,
    VideoSwap,
};

struct RecognisedLine {
    ServerCommand command = ServerCommand::None;
    std::optional<GroupKey> group;  // for ReadGroup
    bool operator==(const RecognisedLine&) const = default;
};

// Each command word is looked for anywhere in the line, in a fixed order; the first found
// decides. There is no read word for HISTORY.
RecognisedLine RecogniseServerLine(std::string_view line);

// The first line of an upload names the group by "Write<Group>File" anywhere in it.
std::optional<GroupKey> RecogniseUploadHeader(std::string_view line);

// The years a playback time or a recording's name may fall in: a time line prints them in four
// digits, and the station's clock (nanoseconds since 1970 in 64 bits) ends in April 2262.
inline constexpr int kEarliestYear = 1900;
inline constexpr int kLatestYear = 2261;

// "SetNewPlaybackTime Y M D h m s" as a local time, via mktime, whose carrying of fields out of
// their range is kept; nothing when the time falls outside the years above or cannot be made.
std::optional<std::time_t> ParseSetNewPlaybackTime(std::string_view line);

// "PressButton NAME": the name.
std::optional<std::string> ParsePressButton(std::string_view line);

// "AccessCode <code> ": how a connection presents the access code, on the control port and the
// video ports alike. The code is the second token (empty when there is none); nothing when the
// line does not start with the word. The answers on the control port:
inline constexpr std::string_view kAccessCodeWord = "AccessCode";
inline constexpr std::string_view kAccessAccepted = "AccessCode Accepted ";
inline constexpr std::string_view kAccessRefused = "AccessCode Refused ";
// A line of the state report while the connection has to present the code for what it asks.
inline constexpr std::string_view kAccessRequired = "AccessCode Required ";
std::optional<std::string> ParseAccessCode(std::string_view line);
std::string AccessCodeLine(std::string_view code);
// What a viewer reads in place of the access code (PASSWORD's first value); an upload that
// carries it back keeps the stored code.
inline constexpr std::string_view kAccessCodePlaceholder = "********";

struct HistoryPageRequest {
    std::string fileName;
    int firstLine;
    int lineCount;
    bool operator==(const HistoryPageRequest&) const = default;
};

// "ReadFromUserHistoryFile NAME FIRST COUNT" with FIRST and COUNT not negative. The name is taken
// as it is; check it with IsPlainFileName.
std::optional<HistoryPageRequest> ParseReadFromUserHistoryFile(std::string_view line);

// A name inside one folder: not empty, no folder separator, no drive, not "." or "..".
bool IsPlainFileName(std::string_view name);

// "VideoSwap A B": the two cameras; a missing one reads 0, another command gives (0, 0).
std::pair<int, int> ParseVideoSwap(std::string_view line);

// A group travels as its N labels, then its N values, then its N statuses, one a line.
std::vector<std::string> GroupBlockLines(const SettingsGroup& group);
// Missing lines read as empty; lines after the 3N-th are ignored.
SettingsGroup GroupFromBlock(const std::vector<std::string>& lines, int entryCount);

// The most lines an upload keeps; the lines after that many all land on the last one.
inline constexpr std::size_t kMaxUploadLines = 512;
void StoreUploadLine(std::vector<std::string>& lines, std::string line);

// TimeLineText of the local calendar fields, or "NAME 0 0 0 -1 -1 -1 " when the time has none.
std::string TimeLineFor(std::string_view name, std::time_t time);

enum class ViewerNotification {
    None,
    BlankVideo,
    SetTic,
    ClearTics,
    TimePlayback,
    TimeSliderStart,
    TimeSliderEnd,
    SetNewPlaybackState,
    SetNewLiveState,
};

// Which of the station's notifications a line is, by the first of their words found in it.
ViewerNotification RecogniseViewerNotification(std::string_view line);

// "MotionEvent NN Start " and "MotionEvent NN End ": a camera's motion event began or ended,
// told to every control connection that may see video.
struct MotionEventChange {
    int camera = 0;
    bool started = false;
    bool operator==(const MotionEventChange&) const = default;
};
std::string MotionEventLine(const MotionEventChange& change);
// Exactly the word, a camera of 1 to 16 in two digits and Start or End; nothing otherwise.
std::optional<MotionEventChange> ParseMotionEventLine(std::string_view line);

// The motion events in the time slider's span, as its positions: "ClearMotionMarks ", then
// "SetMotionMark NN FROM TO " for each (camera, first and last position), sent with the tics to
// the connections that may see video.
inline constexpr std::string_view kClearMotionMarks = "ClearMotionMarks ";
struct MotionMarkLine {
    int camera = 0;
    int from = 0;
    int to = 0;
    bool operator==(const MotionMarkLine&) const = default;
};
std::string SetMotionMarkLine(const MotionMarkLine& mark);
// A camera of 1 to 16 and 0 <= from <= to; nothing otherwise.
std::optional<MotionMarkLine> ParseSetMotionMarkLine(std::string_view line);

}  // namespace vyra
