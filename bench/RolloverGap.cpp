// The footage lost when recordings roll over: CAMERAS cameras record uncompressed test pictures
// whose first bytes carry the frame's number; each camera's recording is then rolled over the
// way the hourly timer does it (the camera is stopped and started in one application of the
// settings), and the recordings are read back. The gap is the number of frames between the last
// frame of the old file and the first of the new one (negative: the two files overlap).
//   build/bench/rollover_gap [cameras (16)] [frames per second (10)] [rollovers (3)]
// VERBOSE=1 lists the frames of every file.
#include <gst/app/gstappsink.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/GstPtr.h"
#include "server/engine/CaptureEngine.h"

namespace fs = std::filesystem;
using namespace vyra;

namespace {

// Measures how many frames are missing or doubled where one recording ends and the next begins.
// StampedDevices gives each engine a live source whose probe, Stamp, writes a running number into
// every picture. main starts the engines, rolls them over under a clock it moves by hand, waits
// for them, then sorts each camera's files by name and has FrameNumbers read the numbers back. A
// gap compares the numbers at the join of two neighbouring files, so it means something only while
// one source element, with its one counter, feeds both.
constexpr std::string_view kStamped = "stamped://ball";

// Numbers every picture in its first four bytes.
GstPadProbeReturn Stamp(GstPad*, GstPadProbeInfo* info, gpointer counter) {
    // This may return a copy in place of the buffer passed in, and it takes over the old
    // reference, so the result has to go back into the probe info below.
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    // Numbering starts at 0 and goes up by one per picture.
    const std::uint32_t number = (*static_cast<std::uint32_t*>(counter))++;
    gst_buffer_fill(buffer, 0, &number, sizeof number);
    return GST_PAD_PROBE_OK;
}

// The cameras' source: a live test picture in the station's own format, numbered.
class StampedDevices : public DeviceLookup {
public:
    bool List(DeviceCategory category, std::vector<DeviceEntry>& list) const override {
        // Replaces whatever the caller's list held; the other categories are offered only this
        // entry.
        list = {{std::string(kNoDevice), std::string(kNoDevice)}};
        if (category == DeviceCategory::VideoCaptureSource) {
            list.push_back({std::string(kStamped), std::string(kStamped)});
        }
        return true;
    }
    GstPtr<GstElement> CreateElement(DeviceCategory category,
                                     std::string_view identity) const override {
        if (category != DeviceCategory::VideoCaptureSource || identity != kStamped) {
            return nullptr;
        }
        // TRUE gives the bin a ghost pad for the open output of "stamp", so the bin can be linked
        // like a single source element.
        GstPtr<GstElement> bin = Sink(gst_parse_bin_from_description(
            "videotestsrc is-live=true pattern=ball ! "
            "video/x-raw,format=BGR,width=320,height=240 ! identity name=stamp",
            TRUE, nullptr));
        GstPtr<GstElement> stamp(gst_bin_get_by_name(GST_BIN(bin.get()), "stamp"));
        GstPtr<GstPad> output(gst_element_get_static_pad(stamp.get(), "src"));
        // One counter per created element: a source built anew starts again at 0, and its numbers
        // can't be compared with those of the one before.
        auto* counter = new std::uint32_t(0);
        // The lambda frees the counter when the probe goes away, so the counter lives as long as
        // Stamp can be called.
        gst_pad_add_probe(output.get(), GST_PAD_PROBE_TYPE_BUFFER, &Stamp, counter,
                          [](gpointer data) { delete static_cast<std::uint32_t*>(data); });
        return bin;
    }
};

class NoWindow : public CameraEvents {
public:
    void RepaintTile(int) override {}
    void SignalLost(int camera, const std::string& reason) override {
        std::printf("camera %d lost its source: %s\n", camera, reason.c_str());
    }
    void SignalRestored(int) override {}
};

// The numbers of the frames a recording holds, in order.
std::vector<std::uint32_t> FrameNumbers(const fs::path& file) {
    // sync=false hands the frames over as fast as they can be read, not at recording speed.
    const std::string description =
        "filesrc location=\"" + file.string() + "\" ! avidemux ! appsink name=frames sync=false";
    GstPtr<GstElement> pipeline(gst_parse_launch(description.c_str(), nullptr));
    GstPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "frames"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    std::vector<std::uint32_t> numbers;
    // Returns null at the end of the file, which ends the loop. Each sample is owned by the
    // caller, hence the wrapper.
    while (GstSample* raw = gst_app_sink_pull_sample(GST_APP_SINK(sink.get()))) {
        GstPtr<GstSample> sample(raw);
        std::uint32_t number = 0;
        gst_buffer_extract(gst_sample_get_buffer(sample.get()), 0, &number, sizeof number);
        numbers.push_back(number);
    }
    // A pipeline has to be back in the NULL state before its last reference is dropped.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return numbers;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that isn't a number reads as 0 and is clamped to 1.
    const int cameras = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 16) : 16;
    const int rate = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 30) : 10;
    const int rollovers = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 20) : 3;
    EnsureGstreamer();

    // The process id keeps the folders of runs going on at the same time apart.
    const fs::path folder =
        fs::temp_directory_path() / ("vyra-rollover-" + std::to_string(getpid()));
    fs::create_directories(folder);
    auto devices = std::make_shared<StampedDevices>();
    // The clock moves an hour at every rollover, as the names of real rollovers do.
    std::mutex clockMutex;
    auto now = std::chrono::system_clock::now();
    WallClock clock = [&] {
        std::lock_guard lock(clockMutex);
        return now;
    };
    DeviceCatalogue catalogue(folder / "NetworkCameraDevice.ini");
    RecordingRenamer renamer;
    FileFlusher flusher(kRecordingFlushInterval, log::Category::Record);
    NoWindow window;
    // Sized once, because a mutex can't be moved if the vector grows.
    std::vector<std::mutex> cameraLocks(static_cast<std::size_t>(cameras));
    // Declared after the objects handed to the engines, so the engines are destroyed before them.
    std::vector<std::unique_ptr<CaptureEngine>> engines;
    for (int camera = 1; camera <= cameras; ++camera) {
        auto engine = std::make_unique<CaptureEngine>(
            camera, cameraLocks[static_cast<std::size_t>(camera - 1)], catalogue, folder, clock,
            window, renamer, flusher);
        engine->UseDevices(devices);
        engine->SelectVideoCaptureSource(kStamped);
        engine->SetCaptureFrameRate(rate);
        engine->StartRecording();
        engines.push_back(std::move(engine));
    }
    // Runs once more than there are rollovers, and the last pass only stops. With 3 rollovers each
    // camera starts 4 recordings of about 2 seconds, which gives 3 gaps.
    for (int rollover = 0; rollover <= rollovers; ++rollover) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        {
            // The hour moves before the engines are touched, so that the recording started next
            // sees the new time. The lock is released first, as the clock takes it too.
            std::lock_guard lock(clockMutex);
            now += std::chrono::hours(1);
        }
        for (auto& engine : engines) {
            engine->HoldPlans();
            engine->Stop();
            if (rollover < rollovers) {
                engine->StartRecording();
            }
            engine->ReleasePlans();
        }
    }
    // The files are read only after each engine has been waited for, so that recordings still
    // being closed aren't opened too early.
    for (auto& engine : engines) {
        engine->WaitUntilSettled(std::chrono::seconds(30));
    }

    std::map<int, std::vector<fs::path>> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".avi") {
            // The first two characters of the name are read as the camera number.
            files[std::stoi(entry.path().filename().string().substr(0, 2))].push_back(entry.path());
        }
    }
    std::vector<long> gaps;
    int unfinished = 0;
    for (auto& [camera, recordings] : files) {
        // Neighbours in name order are compared, so the names must sort by time.
        std::sort(recordings.begin(), recordings.end());
        std::vector<std::uint32_t> previous;
        for (const fs::path& file : recordings) {
            // A name without a "-" counts as unfinished.
            unfinished += file.filename().string().find('-') == std::string::npos;
            const std::vector<std::uint32_t> numbers = FrameNumbers(file);
            if (std::getenv("VERBOSE") && !numbers.empty()) {
                std::printf("%s: frames %u to %u (%zu)\n", file.filename().c_str(), numbers.front(),
                            numbers.back(), numbers.size());
            }
            if (!previous.empty() && !numbers.empty()) {
                // Last 41 and first 45 give 3 lost frames, 42 gives 0, and 40 gives -2, as 40 and
                // 41 are in both files. The casts to a signed type make the negative result
                // possible.
                gaps.push_back(static_cast<long>(numbers.front()) -
                               static_cast<long>(previous.back()) - 1);
            }
            // Also taken over when empty, so an unreadable file drops the gaps on both sides of it
            // instead of joining its neighbours.
            previous = numbers;
        }
    }
    fs::remove_all(folder);
    if (gaps.empty()) {
        std::printf("no rollover could be read back\n");
        return 1;
    }
    std::sort(gaps.begin(), gaps.end());
    std::printf(
        "%d cameras at %d fps, %d rollovers each: %zu rollovers read back, %d files left "
        "unfinished\n",
        cameras, rate, rollovers, gaps.size(), unfinished);
    // An overlap counts as no loss. A largest gap of 3 frames at 10 fps is 300 ms.
    std::printf(
        "frames between the last of one file and the first of the next (negative: "
        "overlap): min %ld, median %ld, max %ld; lost footage at most %.0f ms\n",
        gaps.front(), gaps[gaps.size() / 2], gaps.back(),
        std::max(0L, gaps.back()) * 1000.0 / rate);
    return 0;
}
