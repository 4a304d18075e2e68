// The cost of one camera frame on its real way to a viewer: BufferCB (the frame kept by
// reference as the current picture, the thinning of the drawing), the fan-out (one encoding per
// quality step in use, into the camera's frame pool with the header in front) and the send to
// a viewer on a loopback TCP connection whose bytes another thread drains, against bare
// libjpeg-turbo encodes of the same frames at the same qualities (one conversion per frame, one
// libjpeg-turbo compression per step, nothing else). The argument is the number of quality
// steps in use, one viewer each; the second says whether the camera's pictures also go to the
// station's motion watch (detection on its own thread, events into an index in a temporary
// folder). Its CPU time is the whole process's, the watch's thread included; the wall time is
// that of the streaming thread, which is what a camera's frame rate feels.
// Run: build/bench/frame_path_bench (nine repetitions of each, shuffled; medians and spread)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/jpeg/JpegCodec.h"
#include "platform/media/DeviceCatalogue.h"
#include "server/engine/CaptureEngine.h"
#include "server/engine/MotionWatch.h"
#include "server/net/VideoStream.h"

namespace {

constexpr const auto& kQualitySteps = vyra::kVideoQualitySteps;

constexpr int kSceneFrames = 30;

// A frame with the detail of a real scene: smooth shading and some texture that moves from one
// frame to the next, so that no two frames encode alike.
std::vector<std::uint8_t> SceneFrame(int index) {
    std::vector<std::uint8_t> frame(320 * 240 * 3);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            std::uint8_t* pixel = &frame[(y * 320 + x) * 3];
            const double texture = 40.0 * std::sin((x + 3 * index) * 0.3) * std::cos(y * 0.2);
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

std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> SceneFrames() {
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> frames;
    for (int index = 0; index < kSceneFrames; ++index) {
        frames.push_back(std::make_shared<const std::vector<std::uint8_t>>(SceneFrame(index)));
    }
    return frames;
}

// libjpeg-turbo's own compression of the frame at each step, from planes converted once per
// frame, as the least an encoder of several steps that uses libjpeg-turbo whole must do.
void BareEncode(benchmark::State& state) {
    const auto frames = SceneFrames();
    const int steps = static_cast<int>(state.range(0));
    vyra::JpegCodec codec;
    const tjhandle compressor = tjInitCompress();
    std::vector<std::uint8_t> planes(vyra::JpegCodec::Yuv420Bytes(320, 240));
    std::vector<std::uint8_t> jpeg(vyra::JpegCodec::MaxEncodedBytes(320, 240));
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& frame = *frames[next++ % frames.size()];
        benchmark::DoNotOptimize(codec.BgrToYuv420(frame.data(), 320, 240, planes.data()));
        for (int step = 0; step < steps; ++step) {
            unsigned char* out = jpeg.data();
            unsigned long size = jpeg.size();
            benchmark::DoNotOptimize(tjCompressFromYUV(compressor, planes.data(), 320, 1, 240,
                                                       TJSAMP_420, &out, &size, kQualitySteps[step],
                                                       TJFLAG_NOREALLOC | TJFLAG_FASTDCT));
        }
    }
    tjDestroy(compressor);
    state.SetItemsProcessed(state.iterations());
}

class NoConnectionEvents : public vyra::VideoConnectionEvents {
public:
    void VideoConnected(int, const std::string&, int) override {}
    void VideoDisconnected(int, const std::string&, int) override {}
};

// A viewer on loopback: the station's end goes to the fan-out, a thread reads this end as fast
// as the bytes come, as a healthy remote viewer does.
class DrainedViewer {
public:
    DrainedViewer(vyra::VideoFanout& fanout, int quality) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(m_descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fanout.Adopt(::accept(listener, nullptr, nullptr));
        ::close(listener);
        char commands[96];
        const int written =
            std::snprintf(commands, sizeof commands,
                          "SetInternetFrameRate 30 \nSetInternetJPEGQuality %03d \n", quality);
        ::send(m_descriptor, commands, static_cast<std::size_t>(written), MSG_NOSIGNAL);
        m_drain = std::thread([this] {
            std::vector<char> buffer(256 * 1024);
            while (::recv(m_descriptor, buffer.data(), buffer.size(), 0) > 0) {
            }
        });
    }
    ~DrainedViewer() {
        ::shutdown(m_descriptor, SHUT_RDWR);
        m_drain.join();
        ::close(m_descriptor);
    }
    DrainedViewer(const DrainedViewer&) = delete;
    DrainedViewer& operator=(const DrainedViewer&) = delete;

private:
    int m_descriptor = -1;
    std::thread m_drain;
};

class NoMotionListener : public vyra::MotionListener {
public:
    void MotionStarted(int) override {}
    void MotionEnded(int) override {}
};

// An event index and a motion watch in a temporary folder, gone with it.
struct MotionWatchInFolder {
    MotionWatchInFolder()
        : folder(std::filesystem::temp_directory_path() /
                 ("frame_path_bench." + std::to_string(::getpid()))),
          index((std::filesystem::create_directories(folder), folder)),
          watch(index, listener, vyra::SystemWallClock()) {}
    ~MotionWatchInFolder() {
        watch.Stop();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    std::filesystem::path folder;
    vyra::EventIndex index;
    NoMotionListener listener;
    vyra::MotionWatch watch;
};

void RealFramePath(benchmark::State& state) {
    const auto frames = SceneFrames();
    const int steps = static_cast<int>(state.range(0));
    std::unique_ptr<MotionWatchInFolder> motion;
    NoWindow window;
    std::mutex cameraLock;
    vyra::CameraStreamLimits limits;
    limits.highestFrameRate = 30;
    limits.highestQuality = 100;
    NoConnectionEvents events;
    vyra::VideoFanout fanout(1, cameraLock, limits, events);
    vyra::DeviceCatalogue catalogue("/nonexistent/NetworkCameraDevice.ini");
    vyra::RecordingRenamer renamer;
    vyra::FileFlusher flusher(vyra::kRecordingFlushInterval, vyra::log::Category::Record);
    vyra::CaptureEngine engine(1, cameraLock, catalogue, "/nonexistent", vyra::SystemWallClock(),
                               window, renamer, flusher);
    engine.SetCaptureFrameRate(30);
    engine.SetDisplayAndStream(true);
    engine.SetFrameSender([&fanout](const std::uint8_t* bgr, std::uint32_t counter) {
        fanout.SendFrame(bgr, counter, 30);
    });
    if (state.range(1) != 0) {
        motion = std::make_unique<MotionWatchInFolder>();
        engine.SetPictureWatcher(
            [&watch = motion->watch](const std::uint8_t* bgr, const vyra::FrameKeeper& keeper) {
                watch.Offer(1, bgr, keeper);
            });
    }
    std::vector<std::unique_ptr<DrainedViewer>> viewers;
    for (int step = 0; step < steps; ++step) {
        viewers.push_back(std::make_unique<DrainedViewer>(fanout, kQualitySteps[step]));
    }
    // The connections read their commands on the event loop.
    const auto ready = [&] {
        const auto all = fanout.Viewers();
        return std::all_of(all.begin(), all.end(), [](const auto& v) { return v.frameRate == 30; });
    };
    while (!ready()) {
        QCoreApplication::processEvents();
    }
    std::size_t next = 0;
    const auto encodingsBefore = fanout.Encodings();
    const auto queuedBefore = fanout.FramesQueued();
    for (auto _ : state) {
        const auto& frame = frames[next++ % frames.size()];
        engine.BufferCB(0.0, frame->data(), static_cast<long>(frame->size()), frame);
        // A frame the socket took only partly is finished on the event loop.
        if (next % 64 == 0) {
            QCoreApplication::processEvents();
        }
    }
    state.SetItemsProcessed(state.iterations());
    const double frameCount = static_cast<double>(state.iterations());
    state.counters["encodes_per_frame"] =
        static_cast<double>(fanout.Encodings() - encodingsBefore) / frameCount;
    state.counters["sent_per_frame"] =
        static_cast<double>(fanout.FramesQueued() - queuedBefore) / frameCount;
    if (motion) {
        // Pictures the watch had no time for: offered faster than any camera sends them.
        state.counters["motion_skipped_per_frame"] =
            static_cast<double>(motion->watch.Skipped()) / frameCount;
    }
    engine.SetFrameSender({});
    fanout.CloseAll();
}

BENCHMARK(BareEncode)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(RealFramePath)
    ->ArgsProduct({{1, 4}, {0, 1}})
    ->ArgNames({"steps", "motion"})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The video connections' notifiers need an application.
    QCoreApplication application(argc, argv);
    // The two sides are compared by their medians over repetitions run in a shuffled order: on a
    // shared machine the speed drifts by tens of percent within a minute, and a side measured
    // wholly before the other would carry that drift into the ratio. Flags given override these.
    std::vector<char*> arguments(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=9";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    arguments.insert(arguments.begin() + 1, {repetitions, interleaving, aggregates});
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
