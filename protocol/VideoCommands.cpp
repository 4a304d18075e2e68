/*
 * Recognises a viewer's setting command by its word, then reads the number behind it with
 * TokenReader and ToInteger and clamps it.
 */
#include "protocol/VideoCommands.h"

#include <algorithm>

#include "protocol/Tokens.h"

namespace vyra {

int ClampVideoSetting(int wanted, int highest) {
    // A negative highest value counts as 0, since std::clamp needs an upper bound not below the
    // lower one.
    return std::clamp(wanted, 0, std::max(highest, 0));
}

std::optional<VideoCommand> ParseVideoCommand(std::string_view line, int highestFrameRate,
                                              int highestQuality) {
    VideoCommand command{};
    std::string_view word;
    int highest = 0;
    if (line.find(kFrameRateCommand) != std::string_view::npos) {
        command.setting = VideoCommand::Setting::FrameRate;
        word = kFrameRateCommand;
        highest = highestFrameRate;
    } else if (line.find(kQualityCommand) != std::string_view::npos) {
        command.setting = VideoCommand::Setting::Quality;
        word = kQualityCommand;
        highest = highestQuality;
    } else {
        return std::nullopt;
    }
    TokenReader tokens(line);
    std::string_view value;
    // "xSetInternetFrameRate 5" passes the search above but fails here. With a highest rate of 30,
    // "SetInternetFrameRate 99" gives 30 and "SetInternetFrameRate x" gives 0.
    if (tokens.Next(" ") != word || !tokens.Next(" ", value)) {
        return std::nullopt;
    }
    command.value = ClampVideoSetting(ToInteger(value), highest);
    return command;
}

}  // namespace vyra
