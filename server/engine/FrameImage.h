#pragma once

#include <QImage>

#include <cstdint>

#include "platform/media/CameraPipeline.h"

namespace vyra {

// Makes image show a 320 x 240 blue-green-red frame: the frame's own bytes when a keeper holds
// them (the frame stays alive until the last copy of the picture is gone, which saves copying
// every frame), else a copy into the image's own pixels.
void KeepFrame(QImage& image, const std::uint8_t* bgr, const FrameKeeper& keeper);

}  // namespace vyra
