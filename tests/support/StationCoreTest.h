#pragma once

#include <fstream>
#include <string>

#include "StationFolderTest.h"
#include "protocol/GroupEntries.h"
#include "server/core/StationServices.h"

namespace vyra::testing_support {

// A station's services in a temporary program folder: the test's clock, plenty of disk and a
// siren nobody hears.
class StationCoreTest : public StationFolderTest {
protected:
    StationServices ServicesWith(SystemCommand& command) {
        return StationServices{m_folders,
                               m_locks,
                               m_historyFlag,
                               m_history,
                               m_store,
                               command,
                               [this] { return m_now; },
                               [] {
                                   return std::optional<DiskSpace>({50ull << 30, 100ull << 30});
                               },
                               m_events,
                               "fakesink"};
    }
    // Camera's source, with the device catalogue naming it, at ten pictures a second.
    void RecordCamera(int camera, const std::string& source) {
        std::ofstream(m_folders.settings / "NetworkCameraDevice.ini") << source << "\r\n";
        SettingsGroup video = m_store.ReadVideoSettings();
        video.values[VideoEntries::Source(camera)] = source;
        video.values[VideoEntries::CaptureRate(camera)] = "10";
        m_store.WriteVideoSettings(video, kTouchscreenUser);
    }
};

}  // namespace vyra::testing_support
