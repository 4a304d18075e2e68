#include "viewer/PictureDecoder.h"

#include <utility>

namespace vyra::viewer {
namespace {

// A header may declare any size; the station sends 320 x 240, and nothing larger than this is
// given memory.
constexpr long long kMaxPicturePixels = 4096LL * 4096LL;

}  // namespace

bool PictureDecoder::Decode(const std::uint8_t* jpeg, std::size_t length, QImage& picture) {
    int width = 0;
    int height = 0;
    if (!m_codec.ReadSize(jpeg, length, width, height) ||
        static_cast<long long>(width) * height > kMaxPicturePixels) {
        return false;
    }
    if (m_scratch.width() != width || m_scratch.height() != height ||
        m_scratch.format() != QImage::Format_RGB888) {
        m_scratch = QImage(width, height, QImage::Format_RGB888);
        if (m_scratch.isNull()) {
            return false;
        }
    }
    if (!m_codec.DecodeRgbInto(jpeg, length, m_scratch.bits(), width,
                               static_cast<int>(m_scratch.bytesPerLine()), height)) {
        return false;
    }
    std::swap(m_scratch, picture);
    return true;
}

}  // namespace vyra::viewer
