/*
 * Stands in for the station wherever code talks to it through StationRequests. Commands append a
 * line to calls in the order they come, and button presses and seeks also keep their bare argument
 * in a list of their own. Questions such as StateReport or MotionNow leave no line and answer from
 * public fields, which the test fills beforehand.
 */
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "server/api/StationRequests.h"

namespace vyra::testing_support {

// The station as its network service and menus' data reach it: every request is noted as a
// line ("PressButton Play", "ApplyGroup Internet from a viewer"), the state report and the
// remote users are what the test sets.
class RecordingStation : public StationRequests {
public:
    void PressButton(const std::string& name) override {
        calls.push_back("PressButton " + name);
        presses.push_back(name);
    }
    void SetPlaybackTime(std::time_t moment) override {
        calls.push_back("SetPlaybackTime " + std::to_string(moment));
        seeks.push_back(moment);
    }
    void SwapCameras(int from, int to) override {
        calls.push_back("SwapCameras " + std::to_string(from) + " " + std::to_string(to));
    }
    // Only ChangeOrigin::Viewer adds the suffix; any other origin leaves the group's name alone.
    void ApplyGroup(GroupKey group, ChangeOrigin origin) override {
        calls.push_back("ApplyGroup " + std::string(InfoOf(group).mixedName) +
                        (origin == ChangeOrigin::Viewer ? " from a viewer" : ""));
    }
    std::vector<std::string> StateReport() override { return stateReport; }
    std::string AlarmStateNow() override { return alarmState; }
    std::chrono::system_clock::time_point Now() override { return now; }
    std::vector<std::string> RemoteUsers() override { return remoteUsers; }
    // Paths are compared as written, without asking the file system, so a test must list the
    // recording in the same spelling the caller uses.
    bool IsBeingRecorded(const std::filesystem::path& recording) override {
        return std::find(beingRecorded.begin(), beingRecorded.end(), recording) !=
               beingRecorded.end();
    }
    MotionSettings MotionSettingsNow() override { return motionSettings; }
    bool ChangeMotionSettings(int camera, const CameraMotionSettings& settings,
                              const std::string& by) override {
        // Noted before the checks, so a refused change leaves its line too.
        calls.push_back("ChangeMotionSettings " + std::to_string(camera) + " by " + by);
        if (!motionSettingsWritable || camera < 1 || camera > kCameraCount) {
            return false;
        }
        // Cameras count from 1 and the array from 0: camera 1 lands in entry 0, while camera 0 was
        // refused above. MotionSettingsNow returns the change from then on.
        motionSettings[camera - 1] = settings;
        return true;
    }
    CameraMotionNow MotionNow(int camera) override {
        return camera >= 1 && camera <= kCameraCount ? motionNow[camera - 1] : CameraMotionNow{};
    }

    std::vector<std::string> MotionLines() override { return motionLines; }

    // Arming, disarming and writing a state are only noted; alarmState stays as the test set it,
    // and so does the answer of AlarmStateNow.
    void ArmAlarm(std::string_view by) override { calls.push_back("ArmAlarm " + std::string(by)); }
    bool DisarmAlarm(std::string_view code, std::string_view by) override {
        calls.push_back("DisarmAlarm " + std::string(code) + " " + std::string(by));
        return code == alarmCode;
    }
    void WriteAlarmState(std::string_view state, std::string_view by) override {
        calls.push_back("WriteAlarmState " + std::string(state) + " " + std::string(by));
    }
    // Answers true just for the number in httpSensor, but notes the signal either way.
    bool SignalHttpSensor(int sensor, bool on) override {
        calls.push_back("SignalHttpSensor " + std::to_string(sensor) + (on ? " on" : " off"));
        return sensor == httpSensor;
    }

    std::vector<std::string> calls;
    std::string alarmCode = "1234";
    int httpSensor = 0;
    std::vector<std::string> presses;
    std::vector<std::time_t> seeks;
    std::vector<std::string> stateReport;
    std::vector<std::string> remoteUsers;
    std::vector<std::filesystem::path> beingRecorded;
    // Stands at the clock's epoch until a test sets it.
    std::chrono::system_clock::time_point now;
    MotionSettings motionSettings;
    // When false, ChangeMotionSettings refuses every camera.
    bool motionSettingsWritable = true;
    std::array<CameraMotionNow, kCameraCount> motionNow{};
    std::vector<std::string> motionLines;
    std::string alarmState = "DISARMED";
};

}  // namespace vyra::testing_support
