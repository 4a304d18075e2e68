/*
 * Turns state numbers into notification lines and state names back into numbers, and formats
 * blank-video and time lines. A state's number is its position in a name table that serves both
 * directions, so reordering a table changes what the numbers mean.
 */
#include "protocol/StateTexts.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace vyra {
namespace {

constexpr std::array<std::string_view, 4> kLiveStateNames = {
    "LiveNone", "LivePreviewShowDisplayWindow", "LiveCaptureHideDisplayWindow",
    "LiveCaptureShowDisplayWindow"};

constexpr std::array<std::string_view, 9> kPlaybackStateNames = {
    "PlaybackNone",        "PlaybackPrevious",    "PlaybackRewind",
    "PlaybackPlayReverse", "PlaybackPause",       "PlaybackStop",
    "PlaybackPlay",        "PlaybackFastForward", "PlaybackNext"};

// A number outside the table gives an empty string instead of a line. Playback state 4 gives
// SetNewPlaybackState PlaybackPause, with a closing space.
template <std::size_t N>
std::string StateLine(std::string_view word, const std::array<std::string_view, N>& names,
                      int state) {
    if (state < 0 || state >= static_cast<int>(N)) {
        return {};
    }
    return std::string(word) + " " + std::string(names[state]) + " ";
}

template <std::size_t N>
std::optional<int> StateNumber(const std::array<std::string_view, N>& names,
                               std::string_view name) {
    // The match is exact, case included, and expects the bare name without the command word.
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) {
        return std::nullopt;
    }
    return static_cast<int>(found - names.begin());
}

}  // namespace

std::string LiveStateText(int state) {
    return StateLine("SetNewLiveState", kLiveStateNames, state);
}

std::string PlaybackStateText(int state) {
    return StateLine("SetNewPlaybackState", kPlaybackStateNames, state);
}

std::optional<int> LiveStateFromName(std::string_view name) {
    return StateNumber(kLiveStateNames, name);
}

std::optional<int> PlaybackStateFromName(std::string_view name) {
    return StateNumber(kPlaybackStateNames, name);
}

std::string BlankVideoText(int camera) {
    char text[32];
    std::snprintf(text, sizeof text, "BlankVideo %02d ", camera);
    return text;
}

std::time_t ToLocalTime(const CalendarTime& time) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so March 2024 goes in as 124 and 2.
    local.tm_year = time.year - 1900;
    local.tm_mon = time.month - 1;
    local.tm_mday = time.day;
    local.tm_hour = time.hour;
    local.tm_min = time.minute;
    local.tm_sec = time.second;
    // A negative value lets mktime work out whether daylight saving applies; 0 would claim
    // standard time even in summer.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

std::string TimeLineText(std::string_view name, const CalendarTime& time) {
    // Six ints of at most 11 characters, seven spaces and the closing zero need 74 bytes, so
    // nothing is cut; the name is joined outside the buffer and may have any length.
    char fields[96];
    std::snprintf(fields, sizeof fields, " %d %d %d %d %d %d ", time.year, time.month, time.day,
                  time.hour, time.minute, time.second);
    return std::string(name) + fields;
}

}  // namespace vyra
