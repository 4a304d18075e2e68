// Gives a new station four test-pattern cameras, so that a newcomer sees live pictures at once.
//   seed_demo PROGRAM_FOLDER
// A program folder that already has a Settings folder is left exactly as it is.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "server/settings/SettingsStore.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: seed_demo PROGRAM_FOLDER\n";
        return 2;
    }
    const vyra::AppFolders folders = vyra::AppFolders::ForProgramFolder(argv[1]);
    if (std::filesystem::exists(folders.settings)) {
        return 0;
    }
    folders.CreateSubFolders();
    const char* const cameras[] = {"test://smpte", "test://ball", "test://pinwheel",
                                   "test://circular"};
    {
        std::ofstream list(folders.settings / "NetworkCameraDevice.ini", std::ios::binary);
        for (const char* camera : cameras) {
            list << camera << "\r\n";
        }
    }
    vyra::ProcessLocks locks;
    vyra::HistoryFlag historyFlag;
    historyFlag.Set(false);  // seeding is not a user's action
    vyra::StationEvents events;
    vyra::UserHistory history(folders.history, locks.Of(vyra::LockId::UserHistory), events,
                              vyra::SystemWallClock(), {});
    vyra::SettingsStore store(folders.settings, locks, historyFlag, history,
                              [] { return std::string("127.0.0.1"); });
    vyra::SettingsGroup video = store.ReadVideoSettings();
    for (int i = 0; i < 4; ++i) {
        video.values[i] = cameras[i];
    }
    if (!store.WriteVideoSettings(video, vyra::kTouchscreenUser)) {
        std::cerr << "could not write the demo cameras into " << folders.settings << "\n";
        return 1;
    }
    std::cout << "New station: cameras 1 to 4 show test patterns (" << folders.settings.string()
              << "/NetworkCameraDevice.ini).\n";
    return 0;
}
