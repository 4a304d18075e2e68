#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// The texts by which the station reports its live and playback states, the times of the time
// slider and a camera whose picture starts afresh. Sent as they are, each followed by a line feed.
namespace vyra {

enum LiveState : int {
    LiveNone = 0,
    LivePreviewShowDisplayWindow = 1,
    LiveCaptureHideDisplayWindow = 2,
    LiveCaptureShowDisplayWindow = 3,
};

enum PlaybackState : int {
    PlaybackNone = 0,
    PlaybackPrevious,
    PlaybackRewind,
    PlaybackPlayReverse,
    PlaybackPause,
    PlaybackStop,
    PlaybackPlay,
    PlaybackFastForward,
    PlaybackNext,
};

// "SetNewLiveState LivePreviewShowDisplayWindow "; empty for a number outside 0..3.
std::string LiveStateText(int state);
// "SetNewPlaybackState PlaybackNone "; empty for a number outside 0..8.
std::string PlaybackStateText(int state);
// The state numbers of the names in those lines; nothing for a name outside the lists.
std::optional<int> LiveStateFromName(std::string_view name);
std::optional<int> PlaybackStateFromName(std::string_view name);
// "BlankVideo 03 ".
std::string BlankVideoText(int camera);

struct CalendarTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 1;
    int minute = 1;
    int second = 1;
    bool operator==(const CalendarTime&) const = default;
};

// The fields as a local time, daylight saving as the system decides; mktime's -1 passes through.
std::time_t ToLocalTime(const CalendarTime& time);

// "m_timePlayback 2026 12 14 9 5 7 ": a name and the six fields, each followed by a blank.
std::string TimeLineText(std::string_view name, const CalendarTime& time);

}  // namespace vyra
