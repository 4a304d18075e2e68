// A video port's incoming bytes: lines from the framer, the access code and the two settings
// commands, whose values always land inside their ranges.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "protocol/ControlProtocol.h"
#include "protocol/LineFramer.h"
#include "protocol/VideoCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The input picks both limits before the bytes are framed, and either may be 0, where 0 is the
    // only value that passes.
    const int highestRate = input.ConsumeIntegralInRange<int>(0, 30);
    const int highestQuality = input.ConsumeIntegralInRange<int>(0, 100);
    vyra::LineFramer framer(512);
    std::vector<vyra::LineFramer::Event> events;
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    framer.Feed(bytes, events);
    for (const auto& event : events) {
        // Only events of kind Line carry text for the parsers.
        if (event.kind != vyra::LineFramer::Event::Kind::Line) {
            continue;
        }
        vyra::ParseAccessCode(event.line);
        if (const auto command = vyra::ParseVideoCommand(event.line, highestRate, highestQuality)) {
            // Both settings share one value field, so the setting decides its limit: with
            // highestRate 12 and highestQuality 80, a value of 50 passes as a quality but aborts
            // as a frame rate.
            const int highest = command->setting == vyra::VideoCommand::Setting::FrameRate
                                    ? highestRate
                                    : highestQuality;
            if (command->value < 0 || command->value > highest) {
                std::abort();
            }
        }
    }
    return 0;
}
