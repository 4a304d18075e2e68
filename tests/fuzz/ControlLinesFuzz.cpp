// The control port's bytes as a peer sends them: cut into lines by the framer, fed in chunks of
// the sizes the input chooses, and every line through the station's recognition and parsers.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <ctime>

#include "protocol/ControlProtocol.h"
#include "protocol/LineFramer.h"
#include "protocol/StateTexts.h"
#include "tests/fuzz/FuzzCheck.h"

using vyra::fuzz::Check;

namespace {

void CarryOut(const std::string& line) {
    vyra::RecogniseServerLine(line);
    vyra::RecogniseUploadHeader(line);
    vyra::RecogniseViewerNotification(line);
    vyra::ParsePressButton(line);
    vyra::ParseAccessCode(line);
    vyra::ParseVideoSwap(line);
    if (const auto time = vyra::ParseSetNewPlaybackTime(line)) {
        // A time the parser accepts is one every viewer can be sent.
        const std::string reported = vyra::TimeLineFor("m_timePlayback", *time);
        Check(reported.find(" 0 0 0 -1 -1 -1 ") == std::string::npos);
    }
    if (const auto page = vyra::ParseReadFromUserHistoryFile(line)) {
        Check(page->firstLine >= 0 && page->lineCount >= 0);
        if (vyra::IsPlainFileName(page->fileName)) {
            Check(page->fileName != "." && page->fileName != "..");
            Check(page->fileName.find_first_of("/\\") == std::string::npos);
        }
    }
    vyra::LiveStateFromName(line);
    vyra::PlaybackStateFromName(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    constexpr std::size_t kMaxLine = 256;
    vyra::LineFramer framer(kMaxLine);
    std::vector<vyra::LineFramer::Event> events;
    while (input.remaining_bytes() > 0) {
        const std::size_t chunk = input.ConsumeIntegralInRange<std::size_t>(1, 64);
        const std::string bytes = input.ConsumeBytesAsString(chunk);
        events.clear();
        const bool within = framer.Feed(bytes, events);
        for (const auto& event : events) {
            if (event.kind == vyra::LineFramer::Event::Kind::EndMark) {
                Check(event.line.empty());
                continue;
            }
            Check(event.line.size() <= kMaxLine);
            Check(event.line.find_first_of("\r\n\x04") == std::string::npos);
            CarryOut(event.line);
        }
        if (!within) {
            framer.Reset();
        }
    }
    return 0;
}
