#pragma once

#include <optional>
#include <string_view>

// The lines a viewer sends on a video port: "SetInternetFrameRate N" and
// "SetInternetJPEGQuality N", each asking for a setting of its own connection.
namespace vyra {

inline constexpr std::string_view kFrameRateCommand = "SetInternetFrameRate";
inline constexpr std::string_view kQualityCommand = "SetInternetJPEGQuality";

struct VideoCommand {
    enum class Setting { FrameRate, Quality } setting;
    int value;
    bool operator==(const VideoCommand&) const = default;
};

// A wanted frame rate or quality as a connection gets it: 0 up to the camera's highest value.
int ClampVideoSetting(int wanted, int highest);

// The command of a line (found by its word anywhere in the line, the frame rate first; the word
// must also be the line's first token, followed by the number), its number clamped to 0 up to
// the setting's highest value. Nothing for any other line.
std::optional<VideoCommand> ParseVideoCommand(std::string_view line, int highestFrameRate,
                                              int highestQuality);

}  // namespace vyra
