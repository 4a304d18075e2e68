// Prepares a program folder with N test-pattern cameras capturing and drawing at a rate, a
// local-only Internet group and no access code asked, for the whole-station benchmarks.
//   seed_bench_station PROGRAM_FOLDER CAMERAS RATE [FIRST_PORT [STREAM_RATE STREAM_QUALITY]]
// FIRST_PORT moves the Internet ports off their defaults, so that runs can pick free ones: HTTP on
// FIRST_PORT, control on FIRST_PORT + 1, camera c's video on FIRST_PORT + 1 + c. STREAM_RATE and
// STREAM_QUALITY are the highest frame rate and JPEG quality a viewer may ask of every camera.
// RATE may be CAPTURE:DISPLAY to draw the tiles at another rate than the cameras capture.
// With BENCH_CLIP_FOLDER set, camera c plays the clip BENCH_CLIP_FOLDER/clipCC.mp4 (file://), a
// compressed stream to decode like a network camera's, in place of a test pattern. With
// BENCH_PATTERN set, every camera draws that one test pattern. With BENCH_CAMERA_URL set, every
// camera takes that source (a network camera the benchmark itself serves).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "server/settings/SettingsStore.h"

namespace {

// INTERNET entries: 1 HTTP port, 2 control port, 3.. video ports, then the highest frame rates
// and the highest qualities, one per camera.
constexpr int kInternetCameras = 16;
constexpr int kHttpPortEntry = 1;
constexpr int kFrameRateEntry = 3 + kInternetCameras;
constexpr int kQualityEntry = kFrameRateEntry + kInternetCameras;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5 && argc != 7) {
        std::cerr << "usage: seed_bench_station PROGRAM_FOLDER CAMERAS RATE"
                     " [FIRST_PORT [STREAM_RATE STREAM_QUALITY]]\n";
        return 2;
    }
    const int firstPort = argc >= 5 ? std::stoi(argv[4]) : 0;
    if (argc >= 5 && (firstPort < 1 || firstPort + kInternetCameras + 1 > 65535)) {
        std::cerr << "FIRST_PORT out of range\n";
        return 2;
    }
    const vyra::AppFolders folders = vyra::AppFolders::ForProgramFolder(argv[1]);
    const int cameras = std::stoi(argv[2]);
    const std::string rates = argv[3];
    const auto colon = rates.find(':');
    char rate[8];
    std::snprintf(rate, sizeof rate, "%02d", std::stoi(rates));
    char displayRate[8];
    std::snprintf(displayRate, sizeof displayRate, "%02d",
                  std::stoi(colon == std::string::npos ? rates : rates.substr(colon + 1)));
    folders.CreateSubFolders();
    const char* const patterns[] = {"smpte",   "ball",     "pinwheel",          "circular",
                                    "snow",    "gamut",    "zone-plate",        "checkers-8",
                                    "bar",     "spokes",   "gradient",          "colors",
                                    "smpte75", "smpte100", "chroma-zone-plate", "blink"};
    vyra::ProcessLocks locks;
    vyra::HistoryFlag historyFlag;
    historyFlag.Set(false);
    vyra::StationEvents events;
    vyra::UserHistory history(folders.history, locks.Of(vyra::LockId::UserHistory), events,
                              vyra::SystemWallClock(), {});
    vyra::SettingsStore store(folders.settings, locks, historyFlag, history,
                              [] { return std::string("127.0.0.1"); });
    const char* const clipFolder = std::getenv("BENCH_CLIP_FOLDER");
    const char* const onePattern = std::getenv("BENCH_PATTERN");
    std::ofstream list(folders.settings / "NetworkCameraDevice.ini", std::ios::binary);
    vyra::SettingsGroup video = store.ReadVideoSettings();
    for (int i = 0; i < cameras && i < 16; ++i) {
        char clip[16];
        std::snprintf(clip, sizeof clip, "/clip%02d.mp4", i + 1);
        const char* const cameraUrl = std::getenv("BENCH_CAMERA_URL");
        const std::string source = cameraUrl != nullptr ? std::string(cameraUrl)
                                   : clipFolder != nullptr
                                       ? std::string("file://") + clipFolder + clip
                                       : std::string("test://") +
                                             (onePattern != nullptr ? onePattern : patterns[i]);
        list << source << "\r\n";
        video.values[i] = source;
        video.values[32 + i] = rate;
        video.values[48 + i] = displayRate;
    }
    list.close();
    store.WriteVideoSettings(video, vyra::kTouchscreenUser);
    vyra::SettingsGroup internet = store.ReadInternetSettings();
    if (argc >= 5) {
        for (int entry = kHttpPortEntry; entry < kFrameRateEntry; ++entry) {
            internet.values[entry] = std::to_string(firstPort + entry - kHttpPortEntry);
            internet.statuses[entry] = "ENABLED";
        }
    }
    if (argc == 7) {
        char highestRate[8];
        std::snprintf(highestRate, sizeof highestRate, "%02d", std::stoi(argv[5]));
        for (int camera = 0; camera < kInternetCameras; ++camera) {
            internet.values[kFrameRateEntry + camera] = highestRate;
            internet.values[kQualityEntry + camera] = std::to_string(std::stoi(argv[6]));
            internet.statuses[kFrameRateEntry + camera] = "ENABLED";
            internet.statuses[kQualityEntry + camera] = "ENABLED";
        }
    }
    store.WriteInternetSettings(internet, vyra::kTouchscreenUser);
    // The load tools connect without an access code.
    vyra::SettingsGroup password = store.ReadPasswordSettings();
    password.statuses[1] = "DISABLED";
    password.statuses[2] = "DISABLED";
    store.WritePasswordSettings(password, vyra::kTouchscreenUser);
    return 0;
}
