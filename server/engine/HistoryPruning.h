#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "server/settings/UserHistory.h"

namespace vyra {

// The user history's share of its disk: 1 % of the file system, and never more than 200 MB.
// Day files of a station that is flooded with connections must not take the recordings' room.
inline constexpr std::uint64_t kHistorySharePercent = 1;
inline constexpr std::uint64_t kMostHistoryBytes = 200'000'000;
// A size of 0 (not known) gives the cap.
std::uint64_t HistoryShare(std::uint64_t fileSystemSize);

struct PrunedHistory {
    std::vector<std::filesystem::path> days;  // the day files deleted, oldest first
    std::uint64_t bytesDeleted = 0;
    std::uint64_t bytesLeft = 0;  // what the day files hold now
};

// Deletes whole day files, oldest date first, while the day files hold more than share bytes.
// Today's file holds what is going on now and goes only when it alone is over the share.
// Read-only day files go without a question. The deletions run under lock, the user history
// lock, so that no entry is appended to a file as it goes.
PrunedHistory PruneUserHistory(const UserHistory& history, std::recursive_mutex& lock,
                               std::uint64_t share, std::chrono::system_clock::time_point now);
// What the log and the history say of a pruning that deleted days: "USER HISTORY PRUNED: 3
// DAYS, 2026_12_10 TO 2026_12_12 (300 MB), TO KEEP IT WITHIN ITS SHARE OF 200 MB OF THE DISK".
std::string PrunedHistoryText(const PrunedHistory& pruned, std::uint64_t share);

}  // namespace vyra
