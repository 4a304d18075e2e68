#include "platform/jpeg/JpegCodec.h"

// libjpeg's header needs FILE declared before it.
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>
#include <libyuv/convert.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "platform/jpeg/ForwardTransform.h"

namespace vyra {
namespace {

constexpr int kComponents = 3;  // Y, Cb, Cr
constexpr int kBlockSize = 64;
// 4:2:0: each chroma sample stands for 2 x 2 luma samples, as libjpeg's defaults for YCbCr.
constexpr std::array<int, kComponents> kSampling = {2, 1, 1};

int RoundUp(int value, int multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

}  // namespace

// Encodings are libjpeg's entropy coding of coefficients this codec transforms and quantizes
// itself (its transcoding interface): a picture wanted at four qualities is transformed once
// instead of four times. Sixteen cameras with viewers over the four steps cost the station about
// 0.84 times its CPU with libjpeg-turbo's own compression of each step; with every viewer at one
// step, about 1.17 times (bench/encoder_compare.sh). The coefficients are those of libjpeg's
// accurate floating-point transform; the tables, markers and coding are libjpeg's defaults at
// the quality.
struct JpegCodec::Encoder {
    // libjpeg reports a fault by calling error_exit, which must not return.
    struct Errors {
        jpeg_error_mgr manager;  // first, so that libjpeg's pointer is also this one
        std::jmp_buf jump;
    };
    explicit Encoder(std::size_t memoryBytes) : memoryLimit(memoryBytes) {
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = [](j_common_ptr common) {
            std::longjmp(reinterpret_cast<Errors*>(common->err)->jump, 1);
        };
        errors.manager.output_message = [](j_common_ptr) {};
        // The caller's buffer, of the worst-case size: running out of it is a fault.
        destination.init_destination = [](j_compress_ptr) {};
        destination.empty_output_buffer = [](j_compress_ptr compress) -> boolean {
            compress->err->msg_code = JERR_BUFFER_SIZE;
            (*compress->err->error_exit)(reinterpret_cast<j_common_ptr>(compress));
            return FALSE;
        };
        destination.term_destination = [](j_compress_ptr) {};
        store.err = &errors.manager;
        if (setjmp(errors.jump) != 0) {
            return;
        }
        jpeg_create_compress(&info);
        created = true;
    }
    ~Encoder() {
        if (created) {
            jpeg_destroy_compress(&info);
        }
        if (storeCreated) {
            jpeg_destroy_decompress(&store);
        }
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    bool Prepare(const std::uint8_t* yuv, int pictureWidth, int pictureHeight) {
        prepared = false;
        if (!created || !yuv || pictureWidth <= 0 || pictureHeight <= 0) {
            return false;
        }
        width = pictureWidth;
        height = pictureHeight;
        // The planes' layout: luma padded to even sides, chroma half of that (Yuv420Bytes).
        const int lumaStride = width + width % 2;
        const int lumaRows = height + height % 2;
        const std::array<int, kComponents> sampleWidths = {width, lumaStride / 2, lumaStride / 2};
        const std::array<int, kComponents> sampleHeights = {height, lumaRows / 2, lumaRows / 2};
        const std::array<const std::uint8_t*, kComponents> planes = {
            yuv, yuv + static_cast<std::size_t>(lumaStride) * lumaRows,
            yuv + static_cast<std::size_t>(lumaStride) * lumaRows * 5 / 4};
        std::size_t blocks = 0;
        for (int c = 0; c < kComponents; ++c) {
            blocksWide[c] = jpeg::BlocksAcross(sampleWidths[c]);
            blocksHigh[c] = jpeg::BlocksAcross(sampleHeights[c]);
            firstBlock[c] = blocks;
            blocks += static_cast<std::size_t>(blocksWide[c]) * blocksHigh[c];
        }
        coefficients.resize(blocks * kBlockSize);
        if (!MakeStore()) {
            return false;
        }
        for (int c = 0; c < kComponents; ++c) {
            jpeg::TransformPlane(planes[c], sampleWidths[c], sampleHeights[c],
                                 c == 0 ? lumaStride : lumaStride / 2,
                                 &coefficients[firstBlock[c] * kBlockSize]);
        }
        prepared = true;
        return true;
    }

    // The arrays libjpeg codes the quantized coefficients from, kept from one encoding to the
    // next while the size stays: made for every encoding, 230 KB for a 320 x 240 picture, they
    // went back to the system each time and cost more in page faults than the coding itself.
    // They belong to a decompressor that never reads a picture, as a transcoder's arrays belong
    // to the one that read them, so the compressor's end of each picture leaves them alone.
    bool MakeStore() {
        if (storeCreated && storedWide == blocksWide && storedHigh == blocksHigh) {
            return true;
        }
        if (setjmp(errors.jump) != 0) {
            jpeg_destroy_decompress(&store);
            storeCreated = false;
            return false;
        }
        if (storeCreated) {
            jpeg_destroy_decompress(&store);
            storeCreated = false;
        }
        jpeg_create_decompress(&store);
        storeCreated = true;
        if (memoryLimit > 0) {
            store.mem->max_memory_to_use = static_cast<long>(memoryLimit);
        }
        const auto common = reinterpret_cast<j_common_ptr>(&store);
        for (int c = 0; c < kComponents; ++c) {
            // Whole MCUs, as libjpeg reads them; it codes only the blocks inside the picture,
            // and the rest stay zero.
            arrays[c] = (*store.mem->request_virt_barray)(
                common, JPOOL_IMAGE, TRUE,
                static_cast<JDIMENSION>(RoundUp(blocksWide[c], kSampling[c])),
                static_cast<JDIMENSION>(RoundUp(blocksHigh[c], kSampling[c])),
                static_cast<JDIMENSION>(kSampling[c]));
        }
        (*store.mem->realize_virt_arrays)(common);
        storedWide = blocksWide;
        storedHigh = blocksHigh;
        return true;
    }

    // No object with a destructor lives here: a fault inside libjpeg jumps back to the setjmp.
    std::size_t Encode(int asked, std::uint8_t* out, std::size_t capacity) {
        const int quality = std::clamp(asked, 1, 100);
        if (!prepared) {
            return 0;
        }
        destination.next_output_byte = out;
        destination.free_in_buffer = capacity;
        if (setjmp(errors.jump) != 0) {
            jpeg_abort_compress(&info);
            return 0;
        }
        info.dest = &destination;
        info.image_width = static_cast<JDIMENSION>(width);
        info.image_height = static_cast<JDIMENSION>(height);
        info.input_components = kComponents;
        info.in_color_space = JCS_YCbCr;
        jpeg_set_defaults(&info);  // 2 x 2 luma samples to one of each chroma: 4:2:0
        jpeg_set_quality(&info, quality, TRUE);
        jpeg_write_coefficients(&info, arrays.data());
        for (int c = 0; c < kComponents; ++c) {
            const jpeg_component_info& component = info.comp_info[c];
            if (component.h_samp_factor != kSampling[c] ||
                component.v_samp_factor != kSampling[c] ||
                static_cast<int>(component.width_in_blocks) != blocksWide[c] ||
                static_cast<int>(component.height_in_blocks) != blocksHigh[c]) {
                jpeg_abort_compress(&info);
                return 0;
            }
            const jpeg::Reciprocals& reciprocals = ReciprocalsOf(quality, component.quant_tbl_no);
            const float* transformed = &coefficients[firstBlock[c] * kBlockSize];
            for (int row = 0; row < blocksHigh[c]; ++row) {
                JBLOCKARRAY blocks = (*store.mem->access_virt_barray)(
                    reinterpret_cast<j_common_ptr>(&store), arrays[c], static_cast<JDIMENSION>(row),
                    1, TRUE);
                jpeg::QuantizeBlocks(transformed, static_cast<std::size_t>(blocksWide[c]),
                                     reciprocals, blocks[0][0]);
                transformed += static_cast<std::size_t>(blocksWide[c]) * kBlockSize;
            }
        }
        jpeg_finish_compress(&info);
        return capacity - destination.free_in_buffer;
    }

    // What the quantizer multiplies by for one of the tables libjpeg set for the quality: the
    // tables of a quality never change, so each is worked out on its first encoding only.
    const jpeg::Reciprocals& ReciprocalsOf(int quality, int table) {
        const auto [known, added] = reciprocals.try_emplace(quality * NUM_QUANT_TBLS + table);
        if (added) {
            known->second = jpeg::QuantizerReciprocals(info.quant_tbl_ptrs[table]->quantval);
        }
        return known->second;
    }

    const std::size_t memoryLimit;
    jpeg_compress_struct info{};
    Errors errors{};
    jpeg_destination_mgr destination{};
    bool created = false;
    // The coefficient arrays and the blocks of each component they were made for.
    jpeg_decompress_struct store{};
    bool storeCreated = false;
    std::array<jvirt_barray_ptr, kComponents> arrays{};
    std::array<int, kComponents> storedWide{};
    std::array<int, kComponents> storedHigh{};
    // The prepared picture: its size and its transform, each component's blocks in turn.
    bool prepared = false;
    int width = 0;
    int height = 0;
    std::array<int, kComponents> blocksWide{};
    std::array<int, kComponents> blocksHigh{};
    std::array<std::size_t, kComponents> firstBlock{};
    std::vector<float> coefficients;
    // By quality and table (ReciprocalsOf).
    std::unordered_map<int, jpeg::Reciprocals> reciprocals;
};

void JpegCodec::TurboHandleDeleter::operator()(void* handle) const {
    tjDestroy(handle);
}

JpegCodec::JpegCodec(std::size_t transformMemoryBytes)
    : m_compressor(tjInitCompress()),
      m_transformMemoryBytes(transformMemoryBytes),
      m_decompressor(tjInitDecompress()) {}

JpegCodec::~JpegCodec() = default;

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
        return tjEncodeYUV3(m_compressor.get(), bgr, width, width * 3, height, TJPF_BGR, yuv, 1,
                            TJSAMP_420, 0) == 0;
    }
    // libyuv's "RGB24" lies in memory as blue, green, red.
    const int chromaWidth = width / 2;
    std::uint8_t* u = yuv + static_cast<std::size_t>(width) * height;
    std::uint8_t* v = u + static_cast<std::size_t>(chromaWidth) * (height / 2);
    return libyuv::RGB24ToJ420(bgr, width * 3, yuv, width, u, chromaWidth, v, chromaWidth, width,
                               height) == 0;
}

namespace {

// VYRA_JPEG_ENCODER=plain leaves the transform out: every encoding is libjpeg-turbo's own, as
// bench/encoder_compare.sh measures a station both ways.
bool TransformLeftOut() {
    static const bool leftOut = [] {
        const char* chosen = std::getenv("VYRA_JPEG_ENCODER");
        return chosen && std::string_view(chosen) == "plain";
    }();
    return leftOut;
}

}  // namespace

// The encoder is made on first need: a codec that only decodes, as the viewer's, never holds one.
bool JpegCodec::PrepareYuv420(const std::uint8_t* yuv, int width, int height) {
    m_prepared = nullptr;
    m_transformed = false;
    if (!m_compressor || !yuv || width <= 0 || height <= 0) {
        return false;
    }
    m_prepared = yuv;
    m_preparedWidth = width;
    m_preparedHeight = height;
    if (!TransformLeftOut()) {
        if (!m_encoder) {
            m_encoder = std::make_unique<Encoder>(m_transformMemoryBytes);
        }
        m_transformed = m_encoder->Prepare(yuv, width, height);
    }
    return true;
}

// Compressing straight into a buffer of the worst-case size saves an allocation and a copy on
// every frame.
std::size_t JpegCodec::EncodePreparedInto(int quality, std::uint8_t* out, std::size_t capacity) {
    if (!m_prepared || !out || capacity < MaxEncodedBytes(m_preparedWidth, m_preparedHeight)) {
        return 0;
    }
    const std::size_t length = m_transformed ? m_encoder->Encode(quality, out, capacity) : 0;
    return length > 0 ? length : CompressPrepared(quality, out, capacity);
}

std::size_t JpegCodec::CompressPrepared(int quality, std::uint8_t* out, std::size_t capacity) {
    unsigned char* jpeg = out;
    unsigned long size = capacity;
    return tjCompressFromYUV(m_compressor.get(), m_prepared, m_preparedWidth, 1, m_preparedHeight,
                             TJSAMP_420, &jpeg, &size, std::clamp(quality, 1, 100),
                             TJFLAG_NOREALLOC | TJFLAG_FASTDCT) == 0
               ? size
               : 0;
}

std::size_t JpegCodec::EncodeYuv420Into(const std::uint8_t* yuv, int width, int height, int quality,
                                        std::uint8_t* out, std::size_t capacity) {
    return PrepareYuv420(yuv, width, height) ? EncodePreparedInto(quality, out, capacity) : 0;
}

bool JpegCodec::DecodeToBgr(const std::uint8_t* jpeg, std::size_t length,
                            std::vector<std::uint8_t>& bgr, int& width, int& height) {
    if (!ReadSize(jpeg, length, width, height)) {
        return false;
    }
    bgr.resize(static_cast<std::size_t>(width) * height * 3);
    return tjDecompress2(m_decompressor.get(), jpeg, length, bgr.data(), width, width * 3, height,
                         TJPF_BGR, TJFLAG_FASTDCT) == 0;
}

bool JpegCodec::ReadSize(const std::uint8_t* jpeg, std::size_t length, int& width, int& height) {
    int subsampling = 0;
    int colourspace = 0;
    return m_decompressor && jpeg && length > 0 &&
           tjDecompressHeader3(m_decompressor.get(), jpeg, length, &width, &height, &subsampling,
                               &colourspace) == 0 &&
           width > 0 && height > 0;
}

bool JpegCodec::DecodeRgbInto(const std::uint8_t* jpeg, std::size_t length, std::uint8_t* rgb,
                              int width, int pitch, int height) {
    return m_decompressor && jpeg && length > 0 &&
           tjDecompress2(m_decompressor.get(), jpeg, length, rgb, width, pitch, height, TJPF_RGB,
                         TJFLAG_FASTDCT) == 0;
}

}  // namespace vyra
