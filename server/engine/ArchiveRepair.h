#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "server/engine/AviRepair.h"
#include "server/engine/RecordingRenamer.h"

namespace vyra {

struct InterruptedRecording {
    std::filesystem::path file;
    AviRepair repair;
    std::filesystem::path finalName;  // empty unless it was renamed
    // A file that cannot be repaired is reported at the first start that finds it only.
    bool reportedBefore = false;
};

// A recording still under its start-only name ("CC_YYYY_MM_DD_hh_mm_ss.avi") when no camera
// records was left by a crash, a kill or a power cut. Each is completed so that it plays to its
// last whole picture and renamed with the time of its last write; one that cannot be repaired
// stays as it is. Files that can no more be repaired are remembered in the hidden file
// ".unrepairable" of the folder, so that each is reported once. Call before any camera records.
std::vector<InterruptedRecording> RepairInterruptedRecordings(
    const std::filesystem::path& videoFolder, RecordingRenamer& renamer);

// "CC_YYYY_MM_DD_hh_mm_ss.avi", the extension in any case.
bool IsStartOnlyName(const std::string& name);

}  // namespace vyra
