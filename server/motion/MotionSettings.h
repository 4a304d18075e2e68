#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/Cameras.h"
#include "server/motion/MotionDetector.h"

namespace vyra {

// One camera's motion detection, as its owner sets it.
struct CameraMotionSettings {
    bool on = true;
    int sensitivity = kDefaultSensitivity;
    MotionCells mask;  // cells that are ignored
    bool operator==(const CameraMotionSettings&) const = default;
};

// Cameras 1 to 16 at 0 to 15.
using MotionSettings = std::array<CameraMotionSettings, kCameraCount>;

// The plain settings file beside the camera list, in the settings folder.
inline constexpr char kMotionSettingsFileName[] = "MotionDetection.ini";

// The file's settings; a camera it does not name keeps the default (on, middle sensitivity, no
// mask). A line that cannot be read is skipped and logged; a missing file is all defaults.
MotionSettings ReadMotionSettings(const std::filesystem::path& file);
// Replaces the file atomically; false (and logged) when it cannot be written.
bool WriteMotionSettings(const std::filesystem::path& file, const MotionSettings& settings);
// The file's lines for these settings, as WriteMotionSettings writes them.
std::vector<std::string> MotionSettingsLines(const MotionSettings& settings);

}  // namespace vyra
