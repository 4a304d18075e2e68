/*
 * Builds the blank picture once, on the first call, and hands out the same read-only bytes until
 * the program ends.
 */
#include "protocol/BlankFrame.h"

#include <vector>

#include "protocol/Cameras.h"

namespace vyra {

const std::uint8_t* BlankFrame() {
    static const std::vector<std::uint8_t> blank = [] {
        std::vector<std::uint8_t> frame(kFrameBytes, 0x00);
        for (int y = 0; y < kFrameHeight; ++y) {
            for (int x = 0; x < kFrameWidth; ++x) {
                if (x == 0 || y == 0 || x == kFrameWidth - 1 || y == kFrameHeight - 1) {
                    // Byte offset of a pixel: x = 319, y = 239 gives 239 * 960 + 957 = 230397, the
                    // last three bytes of 230400.
                    const std::size_t at = static_cast<std::size_t>(y) * kFrameRowBytes +
                                           static_cast<std::size_t>(x) * 3;
                    frame[at] = frame[at + 1] = frame[at + 2] = 0xFF;
                }
            }
        }
        return frame;
    }();
    return blank.data();
}

}  // namespace vyra
