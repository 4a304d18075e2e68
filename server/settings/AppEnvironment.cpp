#include "server/settings/AppEnvironment.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/log/Log.h"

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
    const bool made = std::filesystem::create_directories(settings, error);
    // Also a folder made by hand, by an older station or by an unpacked copy: whatever mode it
    // came with, only the owner may look in.
    struct stat info {};
    if (::stat(settings.c_str(), &info) != 0 || (info.st_mode & 0777) == S_IRWXU) {
        return;
    }
    if (::chmod(settings.c_str(), S_IRWXU) == 0) {
        if (!made) {
            log::Info(log::Category::Settings,
                      "the settings folder was open to others; now only its owner may read it");
        }
    } else {
        log::Warning(log::Category::Settings,
                     "the settings folder is open to others and cannot be closed: " +
                         std::generic_category().message(errno));
    }
}

}  // namespace vyra
