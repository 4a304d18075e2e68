/*
 * Lays out the station's folders around the program folder, finds that folder, creates the
 * sub-folders and supplies the system clock as a callable.
 */
#include "server/settings/AppEnvironment.h"

#include <sys/stat.h>

#include <system_error>

namespace vyra {

WallClock SystemWallClock() {
    return [] { return std::chrono::system_clock::now(); };
}

AppFolders AppFolders::ForProgramFolder(const std::filesystem::path& programFolder) {
    return AppFolders{.program = programFolder,
                      .video = programFolder / "Video",
                      .history = programFolder / "History",
                      .settings = programFolder / "Settings"};
}

std::filesystem::path AppFolders::ExecutableFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, the working directory stands in for the program folder.
    return error ? std::filesystem::current_path() : executable.parent_path();
}

void AppFolders::CreateSubFolders() const {
    std::error_code error;
    std::filesystem::create_directories(video, error);
    std::filesystem::create_directories(history, error);
    // Permissions are set only in the branch that creates the folder, so a mode given to an
    // existing settings folder later is kept.
    if (!std::filesystem::exists(settings, error)) {
        std::filesystem::create_directories(settings, error);
        ::chmod(settings.c_str(), S_IRWXU);
    }
}

}  // namespace vyra
