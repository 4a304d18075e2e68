#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/SettingsCatalogue.h"
#include "server/motion/MotionDetector.h"
#include "server/motion/MotionSettings.h"

namespace vyra {

// Who wrote a group: a menu on the station's own screen, or a viewer's upload. A viewer's VIDEO
// upload closes every recording first, as a rollover does.
enum class ChangeOrigin { StationScreen, Viewer };

// What a camera's detector saw in its latest picture, and whether one of its events is open.
struct CameraMotionNow {
    bool on = false;
    bool eventOpen = false;
    MotionVerdict latest;
};

// What the control server, the live page and the menus' data ask of the station. Carried out
// before the call returns, on the user-interface thread.
class StationRequests {
public:
    virtual ~StationRequests() = default;
    // A button by the name the control protocol gives it ("Record", "Play", ...).
    virtual void PressButton(const std::string& name) = 0;
    virtual void SetPlaybackTime(std::time_t moment) = 0;
    // Cameras 1 to 16 trade their devices, rates and stream settings; others are ignored.
    virtual void SwapCameras(int from, int to) = 0;
    // The group's files were written: the station reads its copy again and applies it.
    virtual void ApplyGroup(GroupKey group, ChangeOrigin origin) = 0;
    // The state report: the live and playback states, the time lines and tics.
    virtual std::vector<std::string> StateReport() = 0;
    // The alarm panel's state as ALARMSTATE holds it ("ARMED").
    virtual std::string AlarmStateNow() = 0;
    // Every open connection as "ADDRESS_PORT KIND".
    virtual std::vector<std::string> RemoteUsers() = 0;
    // Whether a camera is writing the recording now.
    virtual bool IsBeingRecorded(const std::filesystem::path& recording) = 0;
    // The station's clock, as its window shows it while nothing plays back.
    virtual std::chrono::system_clock::time_point Now() = 0;

    // Every camera's motion detection as it is applied now.
    virtual MotionSettings MotionSettingsNow() = 0;
    // Writes the settings file, logs the change in the user history under `by` (the browser's
    // address), applies it; false when the file could not be written. Cameras 1 to 16.
    virtual bool ChangeMotionSettings(int camera, const CameraMotionSettings& settings,
                                      const std::string& by) = 0;
    // Cameras 1 to 16; any other is off.
    virtual CameraMotionNow MotionNow(int camera) = 0;
    // What brings a viewer that may see video up to date after the state report: a
    // "MotionEvent NN Start " line for each event open now, then the slider's motion marks, if
    // there are any.
    virtual std::vector<std::string> MotionLines() = 0;
    // The alarm panel. by is who asked, as the history names users ("TOUCHSCREEN" or the
    // peer's address). Disarming needs the access code: a wrong one disarms nothing, and the
    // history says so.
    virtual void ArmAlarm(std::string_view by) = 0;
    virtual bool DisarmAlarm(std::string_view code, std::string_view by) = 0;
    // An upload of ALARMSTATE by a connection that holds the code: "ARMED" arms, "DISARMED"
    // disarms, anything else is refused.
    virtual void WriteAlarmState(std::string_view state, std::string_view by) = 0;
    // A signal of a sensor (0 to 4) whose source is "http"; false for any other sensor.
    virtual bool SignalHttpSensor(int sensor, bool on) = 0;
};

}  // namespace vyra
