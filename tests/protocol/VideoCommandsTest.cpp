#include "protocol/VideoCommands.h"

#include <gtest/gtest.h>

namespace vyra {
namespace {

using Setting = VideoCommand::Setting;

TEST(ParseVideoCommand, ReadsBothCommandsAndClampsToTheirRanges) {
    struct Case {
        std::string_view line;
        std::optional<VideoCommand> expected;
    };
    const Case cases[] = {
        {"SetInternetFrameRate 10", VideoCommand{Setting::FrameRate, 10}},
        {"SetInternetJPEGQuality 75 ", VideoCommand{Setting::Quality, 75}},
        {"SetInternetFrameRate 99", VideoCommand{Setting::FrameRate, 30}},
        {"SetInternetFrameRate -5", VideoCommand{Setting::FrameRate, 0}},
        {"SetInternetJPEGQuality 99999999999999", VideoCommand{Setting::Quality, 100}},
        {"SetInternetJPEGQuality 5x", VideoCommand{Setting::Quality, 5}},
        {"SetInternetJPEGQuality abc", VideoCommand{Setting::Quality, 0}},
        // The word has to open the line and a number has to follow it.
        {"SetInternetFrameRate", std::nullopt},
        {"x SetInternetFrameRate 5", std::nullopt},
        // The frame rate is looked for first, wherever it is in the line.
        {"SetInternetJPEGQuality 5 SetInternetFrameRate", std::nullopt},
        {"AccessCode 3172 ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseVideoCommand(c.line, 30, 100), c.expected) << c.line;
    }
}

}  // namespace
}  // namespace vyra
