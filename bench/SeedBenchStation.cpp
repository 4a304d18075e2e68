// Prepares a program folder with N test-pattern cameras capturing and drawing at a rate, and a
// local-only Internet group, for the whole-station benchmarks.
//   seed_bench_station PROGRAM_FOLDER CAMERAS RATE
#include <fstream>
#include <iostream>
#include <string>

#include "server/settings/SettingsStore.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: seed_bench_station PROGRAM_FOLDER CAMERAS RATE\n";
        return 2;
    }
    const vyra::AppFolders folders = vyra::AppFolders::ForProgramFolder(argv[1]);
    const int cameras = std::stoi(argv[2]);
    char rate[8];
    std::snprintf(rate, sizeof rate, "%02d", std::stoi(argv[3]));
    folders.CreateSubFolders();
    const char* const patterns[] = {"smpte",   "ball",     "pinwheel",          "circular",
                                    "snow",    "gamut",    "zone-plate",        "checkers-8",
                                    "bar",     "spokes",   "gradient",          "colors",
                                    "smpte75", "smpte100", "chroma-zone-plate", "blink"};
    vyra::ProcessLocks locks;
    vyra::HistoryFlag historyFlag;
    historyFlag.Set(false);
    vyra::UserHistory history(folders.history, locks.Of(vyra::LockId::UserHistory),
                              vyra::SystemWallClock(), {});
    vyra::SettingsStore store(folders.settings, locks, historyFlag, history,
                              [] { return std::string("127.0.0.1"); });
    std::ofstream list(folders.settings / "NetworkCameraDevice.ini", std::ios::binary);
    vyra::SettingsGroup video = store.ReadVideoSettings();
    for (int i = 0; i < cameras && i < 16; ++i) {
        const std::string source = std::string("test://") + patterns[i];
        list << source << "\r\n";
        video.values[i] = source;
        video.values[32 + i] = rate;
        video.values[48 + i] = rate;
    }
    list.close();
    store.WriteVideoSettings(video, vyra::kTouchscreenUser);
    store.WriteInternetSettings(store.ReadInternetSettings(), vyra::kTouchscreenUser);
    return 0;
}
