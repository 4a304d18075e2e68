#include "platform/jpeg/JpegCodec.h"

#include <libyuv/convert.h>
#include <turbojpeg.h>

#include <algorithm>

namespace vyra {
namespace {

constexpr int kCompressFlags = TJFLAG_NOREALLOC | TJFLAG_FASTDCT;

}  // namespace

JpegCodec::JpegCodec() : m_compressor(tjInitCompress()), m_decompressor(tjInitDecompress()) {}

JpegCodec::~JpegCodec() {
    if (m_compressor) {
        tjDestroy(m_compressor);
    }
    if (m_decompressor) {
        tjDestroy(m_decompressor);
    }
}

std::size_t JpegCodec::MaxEncodedBytes(int width, int height) {
    return width > 0 && height > 0 ? tjBufSize(width, height, TJSAMP_420) : 0;
}

bool JpegCodec::EncodeBgr(const std::uint8_t* bgr, int width, int height, int quality,
                          std::vector<std::uint8_t>& jpeg) {
    const std::size_t capacity = MaxEncodedBytes(width, height);
    if (m_scratch.size() < capacity) {
        m_scratch.resize(capacity);
    }
    const std::size_t length =
        EncodeBgrInto(bgr, width, height, quality, m_scratch.data(), m_scratch.size());
    jpeg.assign(m_scratch.begin(), m_scratch.begin() + static_cast<std::ptrdiff_t>(length));
    return length > 0;
}

// libyuv converts and subsamples about three times as fast as libjpeg-turbo's own colour path,
// so even a single encoding goes through the planes.
std::size_t JpegCodec::EncodeBgrInto(const std::uint8_t* bgr, int width, int height, int quality,
                                     std::uint8_t* out, std::size_t capacity) {
    const std::size_t planes = Yuv420Bytes(width, height);
    if (m_planes.size() < planes) {
        m_planes.resize(planes);
    }
    return planes > 0 && BgrToYuv420(bgr, width, height, m_planes.data())
               ? EncodeYuv420Into(m_planes.data(), width, height, quality, out, capacity)
               : 0;
}

std::size_t JpegCodec::Yuv420Bytes(int width, int height) {
    return width > 0 && height > 0 ? tjBufSizeYUV2(width, 1, height, TJSAMP_420) : 0;
}

// Full-range (JFIF) YCbCr, as the JPEG pictures declare. libjpeg-turbo lays an odd size's planes
// out padded to whole chroma samples, with the edge repeated into the padding: such pictures go
// through its own conversion, which fills it.
bool JpegCodec::BgrToYuv420(const std::uint8_t* bgr, int width, int height, std::uint8_t* yuv) {
    if (!m_compressor || !bgr || !yuv || width <= 0 || height <= 0) {
        return false;
    }
    if (width % 2 != 0 || height % 2 != 0) {
        return tjEncodeYUV3(m_compressor, bgr, width, width * 3, height, TJPF_BGR, yuv, 1,
                            TJSAMP_420, 0) == 0;
    }
    // libyuv's "RGB24" lies in memory as blue, green, red.
    const int chromaWidth = width / 2;
    std::uint8_t* u = yuv + static_cast<std::size_t>(width) * height;
    std::uint8_t* v = u + static_cast<std::size_t>(chromaWidth) * (height / 2);
    return libyuv::RGB24ToJ420(bgr, width * 3, yuv, width, u, chromaWidth, v, chromaWidth, width,
                               height) == 0;
}

std::size_t JpegCodec::EncodeYuv420Into(const std::uint8_t* yuv, int width, int height, int quality,
                                        std::uint8_t* out, std::size_t capacity) {
    if (!m_compressor || !yuv || !out || width <= 0 || height <= 0 ||
        capacity < MaxEncodedBytes(width, height)) {
        return 0;
    }
    // Compressing straight into a buffer of the worst-case size saves libjpeg-turbo's own
    // allocation and a copy on every frame.
    unsigned char* jpeg = out;
    unsigned long size = capacity;
    return tjCompressFromYUV(m_compressor, yuv, width, 1, height, TJSAMP_420, &jpeg, &size,
                             std::clamp(quality, 1, 100), kCompressFlags) == 0
               ? size
               : 0;
}

bool JpegCodec::DecodeToBgr(const std::uint8_t* jpeg, std::size_t length,
                            std::vector<std::uint8_t>& bgr, int& width, int& height) {
    if (!ReadSize(jpeg, length, width, height)) {
        return false;
    }
    bgr.resize(static_cast<std::size_t>(width) * height * 3);
    return tjDecompress2(m_decompressor, jpeg, length, bgr.data(), width, width * 3, height,
                         TJPF_BGR, TJFLAG_FASTDCT) == 0;
}

bool JpegCodec::ReadSize(const std::uint8_t* jpeg, std::size_t length, int& width, int& height) {
    int subsampling = 0;
    int colourspace = 0;
    return m_decompressor && jpeg && length > 0 &&
           tjDecompressHeader3(m_decompressor, jpeg, length, &width, &height, &subsampling,
                               &colourspace) == 0 &&
           width > 0 && height > 0;
}

bool JpegCodec::DecodeRgbInto(const std::uint8_t* jpeg, std::size_t length, std::uint8_t* rgb,
                              int width, int pitch, int height) {
    return m_decompressor && jpeg && length > 0 &&
           tjDecompress2(m_decompressor, jpeg, length, rgb, width, pitch, height, TJPF_RGB,
                         TJFLAG_FASTDCT) == 0;
}

}  // namespace vyra
