#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

#include "platform/jpeg/JpegCodec.h"

namespace vyra::viewer {

// Turns a camera's JPEG pictures into images to draw, reusing the pixels of the previous
// picture so that a steady stream allocates nothing.
class PictureDecoder {
public:
    // On success picture holds the new picture; on failure it is left as it was.
    bool Decode(const std::uint8_t* jpeg, std::size_t length, QImage& picture);

private:
    JpegCodec m_codec;
    QImage m_scratch;
};

}  // namespace vyra::viewer
