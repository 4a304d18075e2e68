#include "platform/jpeg/JpegCodec.h"

#include <turbojpeg.h>

#include <algorithm>

namespace vyra {

JpegCodec::JpegCodec() : m_compressor(tjInitCompress()), m_decompressor(tjInitDecompress()) {}

JpegCodec::~JpegCodec() {
    if (m_compressor) {
        tjDestroy(m_compressor);
    }
    if (m_decompressor) {
        tjDestroy(m_decompressor);
    }
}

bool JpegCodec::EncodeBgr(const std::uint8_t* bgr, int width, int height, int quality,
                          std::vector<std::uint8_t>& jpeg) {
    if (!m_compressor || !bgr || width <= 0 || height <= 0) {
        return false;
    }
    // Compressing straight into a buffer of the worst-case size saves libjpeg-turbo's own
    // allocation and a copy on every frame.
    jpeg.resize(tjBufSize(width, height, TJSAMP_420));
    unsigned char* out = jpeg.data();
    unsigned long size = jpeg.size();
    const int result =
        tjCompress2(m_compressor, bgr, width, width * 3, height, TJPF_BGR, &out, &size, TJSAMP_420,
                    std::clamp(quality, 1, 100), TJFLAG_NOREALLOC | TJFLAG_FASTDCT);
    jpeg.resize(result == 0 ? size : 0);
    return result == 0;
}

bool JpegCodec::DecodeToBgr(const std::uint8_t* jpeg, std::size_t length,
                            std::vector<std::uint8_t>& bgr, int& width, int& height) {
    int subsampling = 0;
    int colourspace = 0;
    if (!m_decompressor || !jpeg ||
        tjDecompressHeader3(m_decompressor, jpeg, length, &width, &height, &subsampling,
                            &colourspace) != 0 ||
        width <= 0 || height <= 0) {
        return false;
    }
    bgr.resize(static_cast<std::size_t>(width) * height * 3);
    return tjDecompress2(m_decompressor, jpeg, length, bgr.data(), width, width * 3, height,
                         TJPF_BGR, TJFLAG_FASTDCT) == 0;
}

}  // namespace vyra
