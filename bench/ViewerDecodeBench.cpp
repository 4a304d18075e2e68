// What drawing a camera's picture costs the viewer, against a bare libjpeg-turbo decode of the
// same picture: the viewer's path takes the bytes as a socket read delivers them, finds the
// picture in the stream and decodes it into the image it draws from.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QImage>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "platform/jpeg/JpegCodec.h"
#include "protocol/Cameras.h"
#include "protocol/FrameHeader.h"
#include "viewer/FrameReassembler.h"
#include "viewer/PictureDecoder.h"

namespace {

// A camera-like picture: smooth gradients with some noise, so that the quality matters.
std::vector<std::uint8_t> Picture(int quality) {
    std::vector<std::uint8_t> bgr(vyra::kFrameBytes);
    std::mt19937 noise(7);
    for (int y = 0; y < vyra::kFrameHeight; ++y) {
        for (int x = 0; x < vyra::kFrameWidth; ++x) {
            std::uint8_t* pixel = &bgr[(y * vyra::kFrameWidth + x) * 3];
            pixel[0] = static_cast<std::uint8_t>(x * 255 / vyra::kFrameWidth);
            pixel[1] = static_cast<std::uint8_t>(y * 255 / vyra::kFrameHeight + noise() % 16);
            pixel[2] = static_cast<std::uint8_t>((x + y) % 256);
        }
    }
    vyra::JpegCodec codec;
    std::vector<std::uint8_t> jpeg;
    codec.EncodeBgr(bgr.data(), vyra::kFrameWidth, vyra::kFrameHeight, quality, jpeg);
    return jpeg;
}

void BM_BareDecode(benchmark::State& state) {
    const std::vector<std::uint8_t> jpeg = Picture(static_cast<int>(state.range(0)));
    tjhandle decompressor = tjInitDecompress();
    std::vector<std::uint8_t> rgb(vyra::kFrameBytes);
    for (auto _ : state) {
        tjDecompress2(decompressor, jpeg.data(), jpeg.size(), rgb.data(), vyra::kFrameWidth,
                      vyra::kFrameWidth * 3, vyra::kFrameHeight, TJPF_RGB, TJFLAG_FASTDCT);
        benchmark::DoNotOptimize(rgb.data());
    }
    tjDestroy(decompressor);
    state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size());
}

void BM_ViewerFramePath(benchmark::State& state) {
    const std::vector<std::uint8_t> jpeg = Picture(static_cast<int>(state.range(0)));
    const auto header = vyra::MakeFrameHeader(static_cast<std::uint32_t>(jpeg.size()));
    std::vector<std::uint8_t> stream(header.begin(), header.end());
    stream.insert(stream.end(), jpeg.begin(), jpeg.end());

    vyra::viewer::FrameReassembler frames;
    vyra::viewer::PictureDecoder decoder;
    QImage picture;
    std::size_t shown = 0;
    const auto show = [&](const std::uint8_t* bytes, std::size_t length) {
        shown += decoder.Decode(bytes, length, picture) ? 1 : 0;
    };
    for (auto _ : state) {
        // As few reads as the buffer allows, as a socket delivers a picture.
        for (std::size_t copied = 0; copied < stream.size();) {
            const std::span<std::uint8_t> space = frames.ReceiveSpace();
            const std::size_t count = std::min(space.size(), stream.size() - copied);
            std::memcpy(space.data(), stream.data() + copied, count);
            copied += count;
            frames.Received(count, show);
        }
    }
    if (shown != static_cast<std::size_t>(state.iterations())) {
        state.SkipWithError("a picture was not shown");
    }
}

BENCHMARK(BM_BareDecode)->Arg(25)->Arg(75)->Arg(100);
BENCHMARK(BM_ViewerFramePath)->Arg(25)->Arg(75)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
