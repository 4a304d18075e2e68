#include "protocol/StateTexts.h"

#include <array>
#include <cstdio>

namespace vyra {

std::string LiveStateText(int state) {
    static constexpr std::array<std::string_view, 4> kNames = {
        "LiveNone", "LivePreviewShowDisplayWindow", "LiveCaptureHideDisplayWindow",
        "LiveCaptureShowDisplayWindow"};
    if (state < 0 || state >= static_cast<int>(kNames.size())) {
        return {};
    }
    return "SetNewLiveState " + std::string(kNames[state]) + " ";
}

std::string PlaybackStateText(int state) {
    static constexpr std::array<std::string_view, 9> kNames = {
        "PlaybackNone",        "PlaybackPrevious",    "PlaybackRewind",
        "PlaybackPlayReverse", "PlaybackPause",       "PlaybackStop",
        "PlaybackPlay",        "PlaybackFastForward", "PlaybackNext"};
    if (state < 0 || state >= static_cast<int>(kNames.size())) {
        return {};
    }
    return "SetNewPlaybackState " + std::string(kNames[state]) + " ";
}

std::string BlankVideoText(int camera) {
    char text[32];
    std::snprintf(text, sizeof text, "BlankVideo %02d ", camera);
    return text;
}

std::string TimeLineText(std::string_view name, const CalendarTime& time) {
    char fields[96];
    std::snprintf(fields, sizeof fields, " %d %d %d %d %d %d ", time.year, time.month, time.day,
                  time.hour, time.minute, time.second);
    return std::string(name) + fields;
}

}  // namespace vyra
