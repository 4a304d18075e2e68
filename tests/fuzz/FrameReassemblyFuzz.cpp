// A video connection's byte stream at the viewer, in chunks of the sizes the input chooses: the
// reassembler shows only pictures within its bound, each as long as its header said, and never
// reaches outside its buffers.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "viewer/FrameReassembler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    vyra::viewer::FrameReassembler reassembler;
    const auto show = [](const std::uint8_t* jpeg, std::size_t length) {
        if (length > vyra::viewer::FrameReassembler::kMaxFrameBytes || (length > 0 && !jpeg)) {
            std::abort();
        }
        // Touch both ends so that the sanitizer sees a picture that is not all there.
        volatile std::uint8_t ends = length > 0 ? jpeg[0] ^ jpeg[length - 1] : 0;
        (void)ends;
    };
    while (input.remaining_bytes() > 0) {
        const std::span<std::uint8_t> space = reassembler.ReceiveSpace();
        if (space.empty()) {
            std::abort();
        }
        const std::size_t wanted = input.ConsumeIntegralInRange<std::size_t>(1, 4096);
        const std::vector<std::uint8_t> bytes =
            input.ConsumeBytes<std::uint8_t>(std::min(wanted, space.size()));
        if (bytes.empty()) {
            break;
        }
        std::memcpy(space.data(), bytes.data(), bytes.size());
        reassembler.Received(bytes.size(), show);
    }
    return 0;
}
