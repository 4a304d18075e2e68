#pragma once

#include <cstddef>

// The cameras both programs show: their count and the one picture size of the screen and of the
// video ports.
namespace vyra {

// Cameras are numbered 1 to 16.
inline constexpr int kCameraCount = 16;

// Every camera is shown and streamed at this size, whatever the camera's own, 3 bytes a pixel in
// the order blue, green, red, top row first.
inline constexpr int kFrameWidth = 320;
inline constexpr int kFrameHeight = 240;
inline constexpr std::size_t kFrameRowBytes = kFrameWidth * 3;
inline constexpr std::size_t kFrameBytes = kFrameRowBytes * kFrameHeight;

}  // namespace vyra
