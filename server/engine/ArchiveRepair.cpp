/*
 * Finds recordings that still carry only their start time in the name, has each one repaired and
 * gives the usable ones their final name. Candidates are collected and sorted before any file is
 * touched, so renaming cannot disturb the directory walk. Names of hopeless files go into a list
 * in the same folder, which the next run reads to mark them as already reported.
 */
#include "server/engine/ArchiveRepair.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>

#include "platform/files/TextFiles.h"
#include "protocol/TextCase.h"
#include "server/engine/VideoArchive.h"

namespace fs = std::filesystem;

namespace vyra {
namespace {

constexpr const char* kUnrepairableList = ".unrepairable";

// Falls back to the present time when the file cannot be examined, so a final name can still be
// made.
std::chrono::system_clock::time_point LastWrite(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return std::chrono::system_clock::now();
    }
    return ClockTimeOf(info.st_mtim.tv_sec);
}

}  // namespace

// The name must have 26 characters: 22 of the shape and 4 of the extension. Only digits and
// underscores are compared, so a month of 99 would pass.
bool IsStartOnlyName(const std::string& name) {
    static constexpr std::string_view kShape = "00_0000_00_00_00_00_00";
    if (name.size() != kShape.size() + 4 ||
        !EqualsIgnoringCase(name.substr(kShape.size()), ".avi")) {
        return false;
    }
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (kShape[i] == '_' ? name[i] != '_' : !digit) {
            return false;
        }
    }
    return true;
}

std::vector<InterruptedRecording> RepairInterruptedRecordings(const fs::path& videoFolder,
                                                              RecordingRenamer& renamer) {
    std::vector<std::string> listed;
    ReadTextLines(videoFolder / kUnrepairableList, 100000, listed);
    const std::set<std::string> reportedBefore(listed.begin(), listed.end());
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(videoFolder, error), end; !error && it != end;
         it.increment(error)) {
        // Kept apart from the loop's own error, so that one entry whose type cannot be read does
        // not end the search.
        std::error_code typeError;
        if (it->is_regular_file(typeError) && IsStartOnlyName(it->path().filename().string())) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());

    std::vector<InterruptedRecording> found;
    std::vector<std::string> unrepairable;
    for (const fs::path& file : files) {
        InterruptedRecording interrupted{file, {}, {}, false};
        // Must be read before the repair, which writes to the file and so changes its time of last
        // write.
        const auto lastWrite = LastWrite(file);
        interrupted.repair = RepairAvi(file);
        if (interrupted.repair.outcome == AviRepair::Outcome::NotRepairable) {
            const std::string name = file.filename().string();
            interrupted.reportedBefore = reportedBefore.contains(name);
            unrepairable.push_back(name);
        } else {
            const fs::path finalName = MakeRecordingFinalName(file, lastWrite);
            // If the rename fails, finalName stays empty and the file is still returned to the
            // caller.
            if (renamer.Rename(file, finalName)) {
                interrupted.finalName = finalName;
            }
        }
        found.push_back(std::move(interrupted));
    }
    // Only the files that are still there are remembered.
    std::string list;
    for (const std::string& name : unrepairable) {
        list += name + "\n";
    }
    if (list.empty()) {
        fs::remove(videoFolder / kUnrepairableList, error);
    } else {
        ReplaceFileAtomically(videoFolder / kUnrepairableList, list);
    }
    return found;
}

}  // namespace vyra
