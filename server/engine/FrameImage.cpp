/*
 * Puts a frame into a QImage either by wrapping its bytes, with a heap copy of the keeper tied to
 * the image's lifetime, or by copying the rows into pixels the image owns.
 */
#include "server/engine/FrameImage.h"

#include <cstring>

#include "protocol/Cameras.h"

namespace vyra {

void KeepFrame(QImage& image, const std::uint8_t* bgr, const FrameKeeper& keeper) {
    if (keeper) {
        auto* hold = new FrameKeeper(keeper);
        // Qt runs the cleanup function when the last QImage sharing these bytes goes, which may be
        // on another thread and long after this call.
        image = QImage(
            bgr, kFrameWidth, kFrameHeight, static_cast<qsizetype>(kFrameRowBytes),
            QImage::Format_BGR888, [](void* held) { delete static_cast<FrameKeeper*>(held); },
            hold);
        return;
    }
    if (image.isNull() || image.constBits() == nullptr || image.format() != QImage::Format_BGR888 ||
        image.width() != kFrameWidth || image.height() != kFrameHeight) {
        image = QImage(kFrameWidth, kFrameHeight, QImage::Format_BGR888);
    }
    for (int row = 0; row < kFrameHeight; ++row) {
        // scanLine detaches first, so a picture shared with another QImage, or one still wrapping
        // a kept frame, is not overwritten. Going by rows respects QImage's own row stride.
        std::memcpy(image.scanLine(row), bgr + row * kFrameRowBytes, kFrameRowBytes);
    }
}

}  // namespace vyra
