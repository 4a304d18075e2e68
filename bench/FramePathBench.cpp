// The cost of one camera frame on its way through BufferCB (copy into the picture, thinning of
// the drawing, one JPEG encode per quality step in use) against the bare libjpeg-turbo encodes
// of the same frame at the same qualities. Run: build/bench/frame_path_bench
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/jpeg/JpegCodec.h"
#include "platform/media/DeviceCatalogue.h"
#include "server/engine/CaptureEngine.h"

namespace {

constexpr std::array<int, 4> kQualitySteps = {25, 50, 75, 100};

// A frame with the detail of a real scene: smooth shading and some texture.
std::vector<std::uint8_t> SceneFrame() {
    std::vector<std::uint8_t> frame(320 * 240 * 3);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            std::uint8_t* pixel = &frame[(y * 320 + x) * 3];
            const double texture = 40.0 * std::sin(x * 0.3) * std::cos(y * 0.2);
            pixel[0] = static_cast<std::uint8_t>(std::clamp(x * 0.7 + texture, 0.0, 255.0));
            pixel[1] = static_cast<std::uint8_t>(std::clamp(y * 1.0 + texture, 0.0, 255.0));
            pixel[2] = static_cast<std::uint8_t>(std::clamp((x + y) * 0.45 - texture, 0.0, 255.0));
        }
    }
    return frame;
}

class NoWindow : public vyra::CameraEvents {
public:
    void RepaintTile(int) override { ++repaints; }
    void SignalLost(int, const std::string&) override {}
    void SignalRestored(int) override {}
    int repaints = 0;
};

void BareEncode(benchmark::State& state) {
    const auto frame = SceneFrame();
    const int steps = static_cast<int>(state.range(0));
    vyra::JpegCodec codec;
    std::vector<std::uint8_t> jpeg;
    for (auto _ : state) {
        for (int step = 0; step < steps; ++step) {
            codec.EncodeBgr(frame.data(), 320, 240, kQualitySteps[step], jpeg);
            benchmark::DoNotOptimize(jpeg.data());
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BufferCBFramePath(benchmark::State& state) {
    const auto frame = SceneFrame();
    const int steps = static_cast<int>(state.range(0));
    NoWindow window;
    std::mutex cameraLock;
    vyra::DeviceCatalogue catalogue("/nonexistent/NetworkCameraDevice.ini");
    vyra::RecordingRenamer renamer;
    vyra::CaptureEngine engine(1, cameraLock, catalogue, "/nonexistent", vyra::SystemWallClock(),
                               window, renamer);
    engine.SetCaptureFrameRate(30);
    engine.SetDisplayFrameRateUnlimited(15);
    engine.SetTileRect(QRect(106, 55, 106, 80));
    engine.SetDisplayAndStream(true);
    vyra::JpegCodec codec;
    std::array<std::vector<std::uint8_t>, 4> shared;
    // Each quality step in use is encoded once; its viewers share the bytes.
    engine.SetFrameSender([&](const std::uint8_t* bgr, std::uint32_t) {
        for (int step = 0; step < steps; ++step) {
            codec.EncodeBgr(bgr, 320, 240, kQualitySteps[step], shared[step]);
        }
    });
    for (auto _ : state) {
        engine.BufferCB(0.0, frame.data(), static_cast<long>(frame.size()));
        benchmark::DoNotOptimize(shared[0].data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["drawn"] = benchmark::Counter(window.repaints);
}

BENCHMARK(BareEncode)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BufferCBFramePath)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
