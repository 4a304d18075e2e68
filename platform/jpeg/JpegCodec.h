#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vyra {

// JPEG in memory through libjpeg-turbo. One codec per thread: the handles are not shared.
class JpegCodec {
public:
    // transformMemoryBytes caps what the transform's coefficient arrays may take (0: what they
    // need); a picture they do not fit into is encoded by libjpeg-turbo's own compression.
    explicit JpegCodec(std::size_t transformMemoryBytes = 0);
    ~JpegCodec();
    JpegCodec(const JpegCodec&) = delete;
    JpegCodec& operator=(const JpegCodec&) = delete;

    // The most bytes a picture of that size can take, whatever its content and quality.
    static std::size_t MaxEncodedBytes(int width, int height);

    // Pixels in blue-green-red order, rows of width * 3 bytes; quality 1 to 100.
    bool EncodeBgr(const std::uint8_t* bgr, int width, int height, int quality,
                   std::vector<std::uint8_t>& jpeg);
    // The same into a caller's buffer of at least MaxEncodedBytes: the picture's length, or 0
    // when it could not be encoded.
    std::size_t EncodeBgrInto(const std::uint8_t* bgr, int width, int height, int quality,
                              std::uint8_t* out, std::size_t capacity);
    // A picture to encode at several qualities: its colours are converted and subsampled once
    // (full-range planar Y, U, V at 4:2:0, rows unpadded, an odd side padded to even,
    // Yuv420Bytes long), the planes are transformed once (PrepareYuv420), and each encoding
    // then only quantizes and codes the transform (EncodePreparedInto, as often as wanted until
    // the next PrepareYuv420; the planes must stay as they are until then). An encoding the
    // transform cannot make, or every one while the environment asks VYRA_JPEG_ENCODER=plain
    // (read once), is libjpeg-turbo's own compression of the planes. EncodeYuv420Into does both
    // steps for one encoding. The pictures are the ones EncodeBgrInto writes.
    static std::size_t Yuv420Bytes(int width, int height);
    bool BgrToYuv420(const std::uint8_t* bgr, int width, int height, std::uint8_t* yuv);
    bool PrepareYuv420(const std::uint8_t* yuv, int width, int height);
    std::size_t EncodePreparedInto(int quality, std::uint8_t* out, std::size_t capacity);
    std::size_t EncodeYuv420Into(const std::uint8_t* yuv, int width, int height, int quality,
                                 std::uint8_t* out, std::size_t capacity);
    // Back to blue-green-red pixels; the size is read from the picture.
    bool DecodeToBgr(const std::uint8_t* jpeg, std::size_t length, std::vector<std::uint8_t>& bgr,
                     int& width, int& height);
    // The size a picture declares in its header; false when the bytes are no JPEG picture.
    bool ReadSize(const std::uint8_t* jpeg, std::size_t length, int& width, int& height);
    // Decodes a picture of that size into the caller's red-green-blue pixels, rows pitch bytes
    // apart, so that it lands where it is drawn from without a copy.
    bool DecodeRgbInto(const std::uint8_t* jpeg, std::size_t length, std::uint8_t* rgb, int width,
                       int pitch, int height);

private:
    struct Encoder;
    struct TurboHandleDeleter {
        void operator()(void* handle) const;
    };
    using TurboHandle = std::unique_ptr<void, TurboHandleDeleter>;

    std::size_t CompressPrepared(int quality, std::uint8_t* out, std::size_t capacity);

    TurboHandle m_compressor;
    const std::size_t m_transformMemoryBytes;
    // libjpeg's coder and the transform of the picture prepared last, made on first need.
    std::unique_ptr<Encoder> m_encoder;
    // The planes prepared last, and whether the transform holds them.
    const std::uint8_t* m_prepared = nullptr;
    int m_preparedWidth = 0;
    int m_preparedHeight = 0;
    bool m_transformed = false;
    // Worst-case output of one picture, allocated once: filling a fresh buffer of that size on
    // every frame would cost more than the copy of the few kilobytes a picture really takes.
    std::vector<std::uint8_t> m_scratch;
    // The planes EncodeBgrInto converts a picture into before compressing it.
    std::vector<std::uint8_t> m_planes;
    TurboHandle m_decompressor;
};

}  // namespace vyra
