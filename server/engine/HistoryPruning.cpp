/*
 * Holds the user history to its share of the disk by deleting whole day files, and words the
 * result for people. PruneUserHistory sizes every day file, returns early when the total fits, and
 * otherwise works through the days under the history lock until it does. HistoryShare gives the
 * limit, and PrunedHistoryText turns a result with deletions into one line.
 */
#include "server/engine/HistoryPruning.h"

#include <algorithm>
#include <system_error>

#include "platform/files/FileDeleter.h"
#include "server/engine/FreeSpaceRule.h"

namespace fs = std::filesystem;

namespace vyra {

std::uint64_t HistoryShare(std::uint64_t fileSystemSize) {
    if (fileSystemSize == 0) {
        return kMostHistoryBytes;
    }
    // A disk of 10,000,000,000 bytes gives 100,000,000; from 20,000,000,000 on the cap applies.
    return std::min(kMostHistoryBytes, fileSystemSize * kHistorySharePercent / 100);
}

PrunedHistory PruneUserHistory(const UserHistory& history, std::recursive_mutex& lock,
                               std::uint64_t share, std::chrono::system_clock::time_point now) {
    PrunedHistory pruned;
    struct Day {
        fs::path file;
        std::uint64_t bytes;
    };
    std::vector<Day> days;
    const fs::path today = history.Folder() / UserHistory::DayFileName(now);
    for (const fs::path& file : history.ListUserHistoryFiles()) {
        std::error_code error;
        const std::uintmax_t bytes = fs::file_size(file, error);
        // A file whose size can't be read counts as 0 bytes but stays a candidate for deletion.
        days.push_back({file, error ? 0 : bytes});
        pruned.bytesLeft += days.back().bytes;
    }
    if (pruned.bytesLeft <= share) {
        return pruned;
    }
    // The list is newest first; today's file, wherever the clock put it, goes last.
    std::reverse(days.begin(), days.end());
    // The stable form keeps the other days oldest first. If the clock was set back, files dated
    // after today still go before today's.
    std::stable_partition(days.begin(), days.end(),
                          [&today](const Day& day) { return day.file != today; });
    std::lock_guard guard(lock);
    for (const Day& day : days) {
        // With days of 120, 90 and 80 MB, oldest first, and a share of 200, deleting the first
        // leaves 170 and the loop stops.
        if (pruned.bytesLeft <= share) {
            break;
        }
        FileDeleter deleter(false, {});
        if (!deleter.DeletePath(day.file)) {
            // The bytes of a file that stays are still counted, so the next day goes in its place.
            continue;
        }
        pruned.days.push_back(day.file);
        pruned.bytesDeleted += day.bytes;
        pruned.bytesLeft -= day.bytes;
    }
    return pruned;
}

std::string PrunedHistoryText(const PrunedHistory& pruned, std::uint64_t share) {
    const auto day = [](const std::filesystem::path& file) {
        return file.filename().string().substr(0, 10);  // "YYYY_MM_DD"
    };
    const std::size_t count = pruned.days.size();
    // Needs at least one deleted day, since front() is not defined on an empty list.
    std::string text = "USER HISTORY PRUNED: " + std::to_string(count) +
                       (count == 1 ? " DAY, " : " DAYS, ") + day(pruned.days.front());
    if (count > 1) {
        text += " TO " + day(pruned.days.back());
    }
    return text + " (" + MegabytesText(pruned.bytesDeleted) + "), TO KEEP IT WITHIN ITS SHARE OF " +
           MegabytesText(share) + " OF THE DISK";
}

}  // namespace vyra
