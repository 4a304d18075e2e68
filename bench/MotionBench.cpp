// The cost of motion detection as the station runs it: a detector and an event tracker per
// camera, fed one camera's 320 x 240 pictures after another at the camera rate, on one thread,
// for as long as asked. The pictures come from a file of raw 320 x 240 BGR pictures (what
// motion_compare.sh decodes from the clip it also gives the other program), played in a loop,
// each camera from another place in it. Each picture is first copied into the camera's frame,
// as the pipeline leaves it for the detector. Says the processor time of the detection alone
// (the thread's, around each picture's verdict and event) and of the whole process over the
// run, as shares of one core and per picture.
// Run: build/bench/motion_bench CLIP.bgr RATE SECONDS [CAMERAS]
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "BenchArguments.h"
#include "server/motion/MotionDetector.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMostPictures = 2000;

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::vector<std::vector<std::uint8_t>> ReadClip(const char* path) {
    std::vector<std::vector<std::uint8_t>> pictures;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> picture(vyra::kFrameBytes);
    while (pictures.size() < kMostPictures &&
           in.read(reinterpret_cast<char*>(picture.data()),
                   static_cast<std::streamsize>(picture.size()))) {
        pictures.push_back(picture);
    }
    return pictures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: %s CLIP.bgr RATE SECONDS [CAMERAS]\n", argv[0]);
        return 2;
    }
    const auto pictures = ReadClip(argv[1]);
    const int rate = vyra::bench::NumberArgument(argv[2], 1, 60);
    const int seconds = vyra::bench::NumberArgument(argv[3], 1, 3600);
    const int cameras = argc == 5 ? vyra::bench::NumberArgument(argv[4], 1, vyra::kCameraCount)
                                  : vyra::kCameraCount;
    if (pictures.empty()) {
        std::fprintf(stderr, "%s holds no 320 x 240 BGR picture\n", argv[1]);
        return 1;
    }
    std::vector<vyra::MotionDetector> detectors(static_cast<std::size_t>(cameras));
    std::vector<vyra::MotionEventTracker> trackers(static_cast<std::size_t>(cameras));
    std::vector<std::vector<std::uint8_t>> frames(static_cast<std::size_t>(cameras),
                                                  std::vector<std::uint8_t>(vyra::kFrameBytes));
    double detection = 0;
    int events = 0;
    long fed = 0;
    const long ticks = static_cast<long>(rate) * seconds;
    const auto start = Clock::now();
    const double processorBefore = ProcessorSeconds();
    for (long tick = 0; tick < ticks; ++tick) {
        std::this_thread::sleep_until(start + tick * std::chrono::microseconds(1000000 / rate));
        for (int camera = 0; camera < cameras; ++camera) {
            const auto& picture =
                pictures[static_cast<std::size_t>(tick + 37L * camera) % pictures.size()];
            auto& frame = frames[static_cast<std::size_t>(camera)];
            std::copy(picture.begin(), picture.end(), frame.begin());
            const double before = ThreadSeconds();
            const auto verdict =
                detectors[static_cast<std::size_t>(camera)].Feed(frame.data(), Clock::now());
            events += trackers[static_cast<std::size_t>(camera)].Feed(
                          verdict, std::chrono::system_clock::now()) ==
                      vyra::MotionEventTracker::Change::Started;
            detection += ThreadSeconds() - before;
            ++fed;
        }
    }
    const double processor = ProcessorSeconds() - processorBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("cameras %d rate %d seconds %.1f pictures %ld events %d\n", cameras, rate, wall,
                fed, events);
    std::printf("detection %.3f s = %.2f %% of one core, %.1f us a picture\n", detection,
                100.0 * detection / wall, 1e6 * detection / static_cast<double>(fed));
    std::printf("process %.3f s = %.2f %% of one core (with the copies into the frames)\n",
                processor, 100.0 * processor / wall);
    return 0;
}
