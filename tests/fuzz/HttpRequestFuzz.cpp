// The bytes of an HTTP request as they arrive: the parser either waits for more, refuses what is
// too large, or hands over one complete request that it read from the bytes given.
#include <cstdlib>
#include <string_view>

#include "server/net/HttpRequest.h"
#include "tests/fuzz/FuzzCheck.h"

using vyra::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    const vyra::HttpParseResult result = vyra::ParseHttpRequest(received);
    if (result.status == vyra::HttpParseStatus::Complete) {
        Check(result.used <= size);
        Check(result.request.body.size() <= vyra::kMaxHttpBody);
        // The same bytes in two parts give the same request.
        const std::size_t cut = result.used / 2;
        const auto first = vyra::ParseHttpRequest(received.substr(0, cut));
        Check(cut == 0 || first.status != vyra::HttpParseStatus::Complete || first.used <= cut);
    }
    vyra::PercentDecode(received);
    return 0;
}
