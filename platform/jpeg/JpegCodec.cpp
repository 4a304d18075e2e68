#include "platform/jpeg/JpegCodec.h"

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

template <typename Compress>
std::size_t JpegCodec::CompressInto(const std::uint8_t* pixels, int width, int height,
                                    std::uint8_t* out, std::size_t capacity, Compress compress) {
    if (!m_compressor || !pixels || !out || width <= 0 || height <= 0 ||
        capacity < MaxEncodedBytes(width, height)) {
        return 0;
    }
    // Compressing straight into a buffer of the worst-case size saves libjpeg-turbo's own
    // allocation and a copy on every frame.
    unsigned long size = capacity;
    return compress(&out, &size) == 0 ? size : 0;
}

std::size_t JpegCodec::EncodeBgrInto(const std::uint8_t* bgr, int width, int height, int quality,
                                     std::uint8_t* out, std::size_t capacity) {
    return CompressInto(
        bgr, width, height, out, capacity, [&](unsigned char** jpeg, unsigned long* size) {
            return tjCompress2(m_compressor, bgr, width, width * 3, height, TJPF_BGR, jpeg, size,
                               TJSAMP_420, std::clamp(quality, 1, 100), kCompressFlags);
        });
}

std::size_t JpegCodec::Yuv420Bytes(int width, int height) {
    return width > 0 && height > 0 ? tjBufSizeYUV2(width, 1, height, TJSAMP_420) : 0;
}

bool JpegCodec::BgrToYuv420(const std::uint8_t* bgr, int width, int height, std::uint8_t* yuv) {
    return m_compressor && bgr && yuv && width > 0 && height > 0 &&
           tjEncodeYUV3(m_compressor, bgr, width, width * 3, height, TJPF_BGR, yuv, 1, TJSAMP_420,
                        TJFLAG_FASTDCT) == 0;
}

std::size_t JpegCodec::EncodeYuv420Into(const std::uint8_t* yuv, int width, int height, int quality,
                                        std::uint8_t* out, std::size_t capacity) {
    return CompressInto(
        yuv, width, height, out, capacity, [&](unsigned char** jpeg, unsigned long* size) {
            return tjCompressFromYUV(m_compressor, yuv, width, 1, height, TJSAMP_420, jpeg, size,
                                     std::clamp(quality, 1, 100), kCompressFlags);
        });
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
