#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <vector>

#include "server/alarm/AlarmTypes.h"
#include "server/engine/CaptureEngine.h"

namespace vyra {

// What the station tells the window that shows it. A station runs without one too (a service
// with nobody looking, a test): it records, rolls over and keeps room on the disk all the same.
// User-interface thread, except RepaintTile, which the cameras call from their own threads.
class StationView : public TileRepaintTarget {
public:
    // The cameras, or the live or playback state, changed: the buttons, the tiles and the grid
    // are shown anew.
    virtual void CamerasChanged() = 0;
    // The LAYOUT group was read again (the buttons' auto-hide, the menus' colours).
    virtual void LayoutApplied() = 0;
    // The playback time was set from outside the window: it lays itself out again and shows it.
    virtual void PlaybackTimeSet(std::time_t moment, std::optional<int> sliderPosition) = 0;
    // The playback's time, slider span or tics moved on.
    virtual void PlaybackShown() = 0;
    // The station's clock tick, once a second while nothing plays back.
    virtual void ClockTick(std::chrono::system_clock::time_point now) = 0;
    // The cameras the window shows now, for Previous and Next.
    virtual std::vector<int> ShownCameras() const = 0;
    // The station is to close: a menu, a viewer's restart, or a signal from the system.
    virtual void CloseRequested() = 0;
    // A camera's motion event started or ended (Station::CameraMoving).
    virtual void MotionChanged(int camera) = 0;
    // The alarm panel's state changed (the ALARM menu's SET caption).
    virtual void AlarmStateChanged(AlarmState state) = 0;
    // From any thread: the station's notices to its owner changed (Station::Notices).
    virtual void NoticesChanged() = 0;
};

}  // namespace vyra
