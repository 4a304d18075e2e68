#pragma once

#include <cstdint>

namespace vyra {

// The picture of a camera that has nothing to show: black in a one-pixel white frame, kFrameBytes
// of blue, green, red, drawn on the screens and sent to viewers alike.
const std::uint8_t* BlankFrame();

}  // namespace vyra
