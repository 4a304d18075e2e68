#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/system/SingleInstance.h"
#include "platform/system/SystemCommand.h"
#include "server/core/StationTimer.h"
#include "server/engine/FreeSpaceRule.h"
#include "server/settings/AppEnvironment.h"
#include "server/settings/SettingsStore.h"

namespace vyra {

class CMainMenuDlg;

// What the station depends on from the outside world. The program passes the real ones; tests
// pass a temporary folder, a fake clock, a recording command runner and a guard name of their own.
struct StationOptions {
    std::filesystem::path programFolder = AppFolders::ExecutableFolder();
    std::string instanceName = std::string(kSingleInstanceName);
    SystemCommand* systemCommand = nullptr;  // none: the real shell
    WallClock clock = SystemWallClock();
    ExternalAddressSource externalAddress = NetworkExternalAddress();
    FreeSpaceProbe freeSpace;    // none: the disk of the program folder
    StationTimerFactory timers;  // none: the event loop's
    // The GStreamer sink the siren sounds on; tests and tools give one nobody hears.
    std::string sirenSink = "autoaudiosink";
    // Called once the main window runs, so that a test can drive it.
    std::function<void(CMainMenuDlg&)> onRunning;
};

inline constexpr const char* kAlreadyRunningText = "VyraServer.exe is already running.";

// The whole life of the station, and where its parts are made: folders, locks and the history
// flag, the single-instance guard, the station, then the window that shows it; the window's run
// until it ends, then the tear-down. Needs a QApplication.
// Returns the process exit code.
int RunStation(const StationOptions& options);

}  // namespace vyra
