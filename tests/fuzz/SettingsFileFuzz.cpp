// A settings file as anything may have left it (cut, overlong, binary, no line ends): the reader
// keeps to its line bound, and what the store writes (each text and CR LF) reads back as written.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "platform/files/TextFiles.h"
#include "tests/fuzz/FuzzCheck.h"

using vyra::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::size_t maxLines = input.ConsumeIntegralInRange<std::size_t>(0, 200);
    const std::string content = input.ConsumeRemainingBytesAsString();
    const std::vector<std::string> lines = vyra::SplitTextLines(content, maxLines);
    Check(lines.size() <= maxLines);
    std::string written;
    for (const std::string& line : lines) {
        Check(line.find('\n') == std::string::npos);
        written.append(line).append("\r\n");
    }
    Check(vyra::SplitTextLines(written, maxLines) == lines);
    return 0;
}
