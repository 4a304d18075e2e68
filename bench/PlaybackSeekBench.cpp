// How long a seek takes to show its picture: the time from asking the sixteen playback engines
// for a moment until every one of them shows the picture of that moment. Sixteen recordings of
// five minutes each are made first, with the station's default recording compressor
// (avenc_mpeg4 with its own key-picture interval) at the camera's frame rate.
//
//   build/bench/playback_seek_bench [--benchmark_repetitions=5]
//
// Paused:    a new moment in the files already open (a slider release while paused).
// OtherFile: a moment in another recording, so every engine opens a file first.
// Playing:   a new moment while playing forward (a slider release while playing).
#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "platform/media/GstPtr.h"
#include "server/engine/PlaybackEngine.h"
#include "server/engine/RecordingIndex.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace vyra {
namespace {

constexpr int kCameras = 16;
constexpr int kFramesPerSecond = 10;
constexpr auto kLength = std::chrono::minutes(5);

class NoTiles : public TileRepaintTarget {
public:
    void RepaintTile(int) override {}
};

bool Encode(const fs::path& file, int pattern) {
    const long pictures = std::chrono::seconds(kLength).count() * kFramesPerSecond;
    const std::string description =
        "videotestsrc pattern=" + std::to_string(pattern) +
        " num-buffers=" + std::to_string(pictures) +
        " ! video/x-raw,width=320,height=240,framerate=" + std::to_string(kFramesPerSecond) +
        "/1 ! avenc_mpeg4 ! avimux ! filesink location=" + file.string();
    GstPtr<GstElement> pipeline = Sink(gst_parse_launch(description.c_str(), nullptr));
    if (!pipeline) {
        return false;
    }
    GstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstPtr<GstMessage> message(gst_bus_timed_pop_filtered(
        bus.get(), GST_CLOCK_TIME_NONE,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
}

// Two back-to-back recordings per camera, made once for every benchmark.
struct Archive {
    Archive() {
        EnsureGstreamer();
        folder = fs::temp_directory_path() / ("vyra-seek-bench-" + std::to_string(getpid()));
        fs::create_directories(folder);
        const auto start = std::chrono::system_clock::now() - 2 * kLength;
        for (int camera = 1; camera <= kCameras; ++camera) {
            for (int part = 0; part < 2; ++part) {
                const fs::path file = folder / ("camera" + std::to_string(camera) + "-" +
                                                std::to_string(part) + ".avi");
                if (!Encode(file, camera % 20)) {
                    std::fprintf(stderr, "could not make %s\n", file.c_str());
                    std::exit(1);
                }
                index->Add(camera, {file, start + part * kLength, start + (part + 1) * kLength});
            }
        }
    }
    ~Archive() { fs::remove_all(folder); }

    fs::path folder;
    std::shared_ptr<RecordingIndex> index = std::make_shared<RecordingIndex>();
};

Archive& TheArchive() {
    static Archive archive;
    return archive;
}

struct Engines {
    Engines() {
        for (int camera = 1; camera <= kCameras; ++camera) {
            engines[camera - 1] =
                std::make_unique<PlaybackEngine>(camera, locks[camera - 1], tiles);
        }
    }
    // Waits until every engine shows a picture of the moment (pictures of the request before
    // may still be on their way).
    bool WaitForPictures(std::chrono::system_clock::time_point moment) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        auto near = [&](const PlaybackEngine& engine) {
            const auto shown = engine.LastPictureTime();
            return shown && *shown > moment - 500ms && *shown < moment + 500ms;
        };
        for (auto& engine : engines) {
            while (!near(*engine)) {
                if (std::chrono::steady_clock::now() > until) {
                    return false;
                }
                std::this_thread::sleep_for(200us);
            }
        }
        return true;
    }

    NoTiles tiles;
    std::array<std::mutex, kCameras> locks;
    std::array<std::unique_ptr<PlaybackEngine>, kCameras> engines;
};

enum class Kind { Paused, OtherFile, Playing };

void Seek(benchmark::State& state, Kind kind) {
    Archive& archive = TheArchive();
    const auto start = archive.index->Recordings(1).front().start;
    Engines engines;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> second(0, static_cast<int>(kLength / 1s) - 1);
    int part = 0;
    auto ask = [&](int toPart) {
        const auto moment = start + toPart * kLength + std::chrono::seconds(second(random));
        for (auto& engine : engines.engines) {
            if (kind == Kind::Playing) {
                engine->Play(archive.index,
                             PlaybackCourse{moment, std::chrono::steady_clock::now(), 1});
            } else {
                engine->Show(archive.index, moment);
            }
        }
        return moment;
    };
    if (!engines.WaitForPictures(ask(part))) {
        state.SkipWithError("no first picture");
        return;
    }
    for (auto _ : state) {
        if (kind == Kind::OtherFile) {
            part = 1 - part;
        }
        if (!engines.WaitForPictures(ask(part))) {
            state.SkipWithError("no picture after a seek");
            return;
        }
    }
}

BENCHMARK_CAPTURE(Seek, Paused, Kind::Paused)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Seek, OtherFile, Kind::OtherFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Seek, Playing, Kind::Playing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vyra

BENCHMARK_MAIN();
