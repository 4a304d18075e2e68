#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/engine/VideoArchive.h"

namespace vyra {

// The disk of the station's folders: what an unprivileged writer may still use, and the size of
// the whole file system.
struct DiskSpace {
    std::uint64_t free = 0;
    std::uint64_t size = 0;
};

// The disk of the video folder now; nothing when it cannot be found out.
using FreeSpaceProbe = std::function<std::optional<DiskSpace>()>;
FreeSpaceProbe DiskFreeSpace(std::filesystem::path folder);

// Below this, old recordings make way for new ones.
inline constexpr std::uint64_t kEnoughFreeSpace = 0x40000000;  // 1 GiB
// Once deleting has started it goes on up to this, so that it does not run for every file.
inline constexpr std::uint64_t kTargetFreeSpace = 0x80000000;  // 2 GiB
// On a file system smaller than ten times the figures above they would leave no room to
// record, so there they are these shares of its size (in percent) instead.
inline constexpr std::uint64_t kEnoughShare = 10;
inline constexpr std::uint64_t kTargetShare = 20;

struct FreeSpaceThresholds {
    std::uint64_t enough = kEnoughFreeSpace;
    std::uint64_t target = kTargetFreeSpace;
};
// The figures for a file system of this size: 1 GiB and 2 GiB from 10 GiB on, 10 % and 20 % of
// smaller ones. A size of 0 (not known) keeps the full figures.
FreeSpaceThresholds ThresholdsFor(std::uint64_t fileSystemSize);

// Bytes as a person reads them on the screen and in the history: "900 MB" (10^6 bytes, rounded).
std::string MegabytesText(std::uint64_t bytes);

// What one run of the rule found and did.
struct FreeSpaceOutcome {
    enum class Verdict {
        Enough,      // nothing had to go
        Freed,       // old recordings were deleted and there is room now
        Short,       // too little room, and deleting every deletable recording would not help
        NotDeleted,  // a recording that had to go could not be deleted
        Unknown,     // the free space could not be found out
    };
    Verdict verdict = Verdict::Unknown;
    FreeSpaceThresholds thresholds;
    std::uint64_t free = 0;  // the last figures found
    std::uint64_t size = 0;
    std::vector<std::filesystem::path> deleted;  // oldest first
    std::filesystem::path notDeleted;            // with NotDeleted: the file and why
    std::string reason;

    bool HasRoom() const { return verdict == Verdict::Enough || verdict == Verdict::Freed; }
};

// Deletes the oldest recordings while the disk is short of space, passing over the ones being
// written (deleting an open file frees nothing on this system and would lose the newest
// footage). It deletes only what it must: up to the target when the deletable recordings can
// reach it, else up to enough, and nothing at all when even deleting them all would leave the
// disk short, since that would lose every recording and still not make room. Without room the
// caller stops recording. Takes no lock of its own.
FreeSpaceOutcome EnforceFreeSpace(const VideoArchive& archive, const FreeSpaceProbe& probe,
                                  const OpenRecordingCheck& isOpen = {});

}  // namespace vyra
