#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/FileDeleter.h"
#include "platform/files/FileSync.h"
#include "platform/log/Log.h"
#include "server/events/StationEvents.h"
#include "server/settings/AppEnvironment.h"

namespace vyra {

// Only names the log itself writes count as day files ("YYYY_MM_DD_UserHistory.ini"), so nothing
// else in the folder is ever listed, read or deleted.
bool ParseDayFileName(const std::string& name, int& year, int& month, int& day);

// The log of what users did: one text file per local calendar day in the history folder, one
// line per entry, "YYYY_MM_DD_USER_GROUP_HH:MM:SS TEXT" and CR LF. Lines reach the disk soon
// after they are written: the day file is flushed at once, or within kFlushInterval during a
// burst, from a thread of its own, and a last time when the history goes.
class UserHistory {
public:
    static constexpr std::chrono::milliseconds kFlushInterval{200};

    // The station's screen and events hear of lines that cannot be written. sync flushes a day
    // file (fdatasync, unless a test counts).
    UserHistory(std::filesystem::path historyFolder, std::recursive_mutex& lock,
                StationEvents& events, WallClock clock, ReadOnlyQuestion askBeforeDeletingReadOnly,
                FileFlusher::Sync sync = &::fdatasync);

    // Appends to the file of the moment's own date, whatever the history flag says: the callers
    // decide which events are logged while it is off. A line that cannot be written is said on
    // the station's screen until a line is written again, and once in the log and the events.
    bool AppendUserHistory(std::string_view user, std::string_view group, std::string_view text);
    // Day files only, newest date first.
    std::vector<std::filesystem::path> ListUserHistoryFiles() const;
    // Up to lineCount lines from firstLine on; a page past the end is empty and still true.
    bool ReadUserHistoryPage(const std::filesystem::path& file, int firstLine, int lineCount,
                             std::vector<std::string>& lines);
    // pattern is a year, year and month, or a whole date, each ending in "_*" ("2026_12_*").
    bool DeleteUserHistory(std::string_view pattern);

    const std::filesystem::path& Folder() const { return m_folder; }
    static std::string DayFileName(std::chrono::system_clock::time_point moment);

private:
    std::filesystem::path m_folder;
    std::recursive_mutex& m_lock;
    StationEvents& m_events;
    WallClock m_clock;
    ReadOnlyQuestion m_askBeforeDeletingReadOnly;
    // A full disk is said once for each reason, again after a line was written.
    log::RepeatGuard m_failures;
    FileFlusher m_flusher;
};

}  // namespace vyra
