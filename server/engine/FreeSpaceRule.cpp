#include "server/engine/FreeSpaceRule.h"

#include <sys/statvfs.h>

#include <utility>
#include <vector>

#include "platform/files/FileDeleter.h"

namespace fs = std::filesystem;

namespace vyra {

FreeSpaceProbe DiskFreeSpace(fs::path folder) {
    return [folder = std::move(folder)]() -> std::optional<std::uint64_t> {
        struct statvfs info {};
        if (::statvfs(folder.c_str(), &info) != 0) {
            return std::nullopt;
        }
        // What an unprivileged writer may still use, not the blocks kept for root.
        return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    };
}

bool EnforceFreeSpace(const VideoArchive& archive, const FreeSpaceProbe& probe,
                      const OpenRecordingCheck& isOpen) {
    std::optional<std::uint64_t> free = probe();
    if (!free) {
        return false;
    }
    if (*free >= kEnoughFreeSpace) {
        return true;
    }
    for (const fs::path& recording : archive.ListRecordingsOldestFirst()) {
        if (isOpen && isOpen(recording)) {
            continue;
        }
        FileDeleter deleter(false, {});
        if (!deleter.DeletePath(recording)) {
            return false;
        }
        free = probe();
        if (!free) {
            return false;
        }
        if (*free >= kTargetFreeSpace) {
            return true;
        }
    }
    // Every recording that could go is gone; whatever else fills the disk decides.
    free = probe();
    return free && *free >= kEnoughFreeSpace;
}

}  // namespace vyra
