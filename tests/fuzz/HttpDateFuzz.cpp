// The If-Modified-Since reader: any text gives a valid time or nothing, and a time it gives
// prints as a date that reads back as the same time.
#include <cstdlib>
#include <string_view>

#include "server/net/HttpRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto time = vyra::ParseHttpDate(text)) {
        const auto again = vyra::ParseHttpDate(vyra::FormatHttpDate(*time));
        if (!again || *again != *time) {
            std::abort();
        }
    }
    return 0;
}
