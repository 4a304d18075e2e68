/*
 * Keeps room for new recordings by measuring the disk, choosing limits to suit its size and
 * deleting old recordings until a goal is met. EnforceFreeSpace first adds up what could be
 * reclaimed and settles on a goal before it deletes anything. It then measures again after each
 * deletion, so the verdict rests on real figures and not on the sum of file sizes.
 */
#include "server/engine/FreeSpaceRule.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <utility>

namespace fs = std::filesystem;

namespace vyra {

FreeSpaceProbe DiskFreeSpace(fs::path folder) {
    // The closure owns the folder path, and each call asks the file system afresh.
    return [folder = std::move(folder)]() -> std::optional<DiskSpace> {
        struct statvfs info {};
        if (::statvfs(folder.c_str(), &info) != 0) {
            return std::nullopt;
        }
        // What an unprivileged writer may still use, not the blocks kept for root.
        return DiskSpace{static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize,
                         static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize};
    };
}

FreeSpaceThresholds ThresholdsFor(std::uint64_t fileSystemSize) {
    if (fileSystemSize == 0) {
        return {};
    }
    // A file system of 5,000,000,000 bytes gets 500,000,000 as enough and 1,000,000,000 as target.
    return {std::min(kEnoughFreeSpace, fileSystemSize * kEnoughShare / 100),
            std::min(kTargetFreeSpace, fileSystemSize * kTargetShare / 100)};
}

std::string MegabytesText(std::uint64_t bytes) {
    constexpr std::uint64_t kMegabyte = 1'000'000;
    // Adding half a megabyte rounds to the nearest: 1,499,999 bytes give "1 MB" and 1,500,000 give
    // "2 MB".
    return std::to_string((bytes + kMegabyte / 2) / kMegabyte) + " MB";
}

FreeSpaceOutcome EnforceFreeSpace(const VideoArchive& archive, const FreeSpaceProbe& probe,
                                  const OpenRecordingCheck& isOpen) {
    using Verdict = FreeSpaceOutcome::Verdict;
    FreeSpaceOutcome outcome;
    std::optional<DiskSpace> disk = probe();
    if (!disk) {
        // The verdict is still Unknown from its default, so HasRoom is false.
        return outcome;
    }
    outcome.thresholds = ThresholdsFor(disk->size);
    outcome.free = disk->free;
    outcome.size = disk->size;
    if (disk->free >= outcome.thresholds.enough) {
        outcome.verdict = Verdict::Enough;
        return outcome;
    }
    std::vector<fs::path> deletable;
    std::uint64_t reclaimable = 0;
    for (fs::path& recording : archive.ListRecordingsOldestFirst()) {
        if (isOpen && isOpen(recording)) {
            continue;
        }
        std::error_code error;
        const std::uintmax_t size = fs::file_size(recording, error);
        // On an error file_size returns the largest possible value, which would wreck the sum.
        // Such a file counts as 0 but may still be deleted.
        reclaimable += error ? 0 : size;
        deletable.push_back(std::move(recording));
    }
    // Going on to the target only pays when it can be reached.
    const std::uint64_t reachable = disk->free + reclaimable;
    if (reachable < outcome.thresholds.enough) {
        outcome.verdict = Verdict::Short;
        return outcome;
    }
    // With limits of 1 and 2 GiB and 0.5 GiB free, 1 GiB of recordings makes 1.5 reachable, so the
    // goal is 1 GiB; 3 GiB of recordings would make it 2.
    const std::uint64_t goal = reachable >= outcome.thresholds.target ? outcome.thresholds.target
                                                                      : outcome.thresholds.enough;
    for (const fs::path& recording : deletable) {
        // The first failure ends the run; earlier deletions stay listed in the outcome.
        if (!archive.DeleteRecording(recording, outcome.reason)) {
            outcome.verdict = Verdict::NotDeleted;
            outcome.notDeleted = recording;
            return outcome;
        }
        outcome.deleted.push_back(recording);
        disk = probe();
        if (!disk) {
            outcome.verdict = Verdict::Unknown;
            return outcome;
        }
        outcome.free = disk->free;
        if (disk->free >= goal) {
            outcome.verdict = Verdict::Freed;
            return outcome;
        }
    }
    // Whatever else is on the disk took what the recordings gave back.
    outcome.verdict = disk->free >= outcome.thresholds.enough ? Verdict::Freed : Verdict::Short;
    return outcome;
}

}  // namespace vyra
