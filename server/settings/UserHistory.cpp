/*
 * Keeps the log of user actions as one text file per local day and lists, pages and deletes those
 * files. An append takes one moment from the clock, builds the line, writes it under the shared
 * lock and hands the file to the flusher. Reading a page and deleting take the same lock, so
 * neither meets a line half written by this object; listing takes none. The failure guard ties the
 * outcome of appends to the log, the events and the notice on the screen.
 */
#include "server/settings/UserHistory.h"

#include "platform/files/TextFiles.h"
#include "platform/log/Log.h"
#include "protocol/TextCase.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>
#include <system_error>
#include <tuple>

namespace vyra {
namespace {

// DayFileName passes its data() to a %s, which works because the view covers a whole literal with
// its ending zero. The pattern in ParseDayFileName spells the same name and must change with it.
constexpr std::string_view kDayFileSuffix = "UserHistory.ini";

std::tm LocalTime(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    // Fills the caller's own struct, whereas localtime shares one result among threads.
    localtime_r(&seconds, &local);
    return local;
}

struct DayFile {
    std::filesystem::path path;
    int year, month, day;
};

}  // namespace

bool ParseDayFileName(const std::string& name, int& year, int& month, int& day) {
    // Checks the shape and not the calendar: 2026_13_40_UserHistory.ini passes with month 13 and
    // day 40. The digit counts keep stoi within range, and on false the three outputs stay
    // untouched.
    static const std::regex pattern(R"(^(\d{4})_(\d{2})_(\d{2})_UserHistory\.ini$)");
    std::smatch match;
    if (!std::regex_match(name, match, pattern)) {
        return false;
    }
    year = std::stoi(match[1]);
    month = std::stoi(match[2]);
    day = std::stoi(match[3]);
    return true;
}

// The lock and the events are held by reference and must outlive the history.
UserHistory::UserHistory(std::filesystem::path historyFolder, std::recursive_mutex& lock,
                         StationEvents& events, WallClock clock,
                         ReadOnlyQuestion askBeforeDeletingReadOnly, FileFlusher::Sync sync)
    : m_folder(std::move(historyFolder)),
      m_lock(lock),
      m_events(events),
      m_clock(std::move(clock)),
      m_askBeforeDeletingReadOnly(std::move(askBeforeDeletingReadOnly)),
      m_flusher(kFlushInterval, log::Category::Settings, std::move(sync)) {}

std::string UserHistory::DayFileName(std::chrono::system_clock::time_point moment) {
    const std::tm local = LocalTime(moment);
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0, so 126, 2 and 5 become
    // 2026_03_05_UserHistory.ini. The leading zeros let DeleteUserHistory select days by prefix.
    std::snprintf(name, sizeof name, "%04d_%02d_%02d_%s", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, kDayFileSuffix.data());
    return name;
}

bool UserHistory::AppendUserHistory(std::string_view user, std::string_view group,
                                    std::string_view text) {
    // One moment decides both the line's time and its file, so an entry lands in its own day.
    const auto moment = m_clock();
    const std::tm local = LocalTime(moment);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", local.tm_hour, local.tm_min,
                  local.tm_sec);
    // The date takes 4 + 1 + 2 + 1 + 2 + 1 = 11 characters, its last underscore included.
    std::string line = DayFileName(moment).substr(0, 11);  // "YYYY_MM_DD_"
    line.append(user).append("_").append(group).append("_").append(stamp).append(text);
    // Whatever a peer sent, the entry stays one line.
    BlankControlBytes(line);
    // Added after the blanking, which is meant for control bytes inside the entry and not for its
    // line end.
    line.append("\r\n");

    std::lock_guard guard(m_lock);
    const std::filesystem::path file = m_folder / DayFileName(moment);
    if (AppendToFile(file, line)) {
        m_flusher.FlushSoon(file);
        // Clear answers true only if a trouble had been said, so the good news comes once and not
        // with every line.
        if (m_failures.Clear(m_folder.string())) {
            log::Info(log::Category::Settings, "the user history is written again");
            m_events.Clear(NoticeId::HistoryUnwritable);
        }
        return true;
    }
    // Nothing that could change errno may come between the failed append and this line.
    const std::string reason = std::generic_category().message(errno);
    // Keyed by folder and not by day file, so midnight does not repeat the same trouble, while
    // another reason is said anew.
    if (m_failures.IsNew(m_folder.string(), reason)) {
        const std::string said =
            "the user history cannot be written to " + file.filename().string() + ": " + reason;
        log::Error(log::Category::Settings, said);
        m_events.Raise({"HISTORY UNWRITABLE", 0, said + "; its lines are lost until it can", {}});
        m_events.Show(NoticeId::HistoryUnwritable,
                      "USER HISTORY CANNOT BE WRITTEN: " + ToUpperAscii(reason));
    }
    return false;
}

std::vector<std::filesystem::path> UserHistory::ListUserHistoryFiles() const {
    std::vector<DayFile> days;
    std::error_code error;
    // A folder that cannot be opened gives an empty list, and an error on the way ends the list
    // with what was found so far.
    for (std::filesystem::directory_iterator it(m_folder, error), end; !error && it != end;
         it.increment(error)) {
        DayFile day{it->path(), 0, 0, 0};
        // Kept apart from the loop's error, so that one entry whose type cannot be told is skipped
        // without ending the listing.
        std::error_code typeError;
        if (it->is_regular_file(typeError) &&
            ParseDayFileName(it->path().filename().string(), day.year, day.month, day.day)) {
            days.push_back(day);
        }
    }
    std::sort(days.begin(), days.end(), [](const DayFile& a, const DayFile& b) {
        // Compares year, then month, then day: 2026_01_02 comes before 2025_12_31.
        return std::tie(a.year, a.month, a.day) > std::tie(b.year, b.month, b.day);
    });
    std::vector<std::filesystem::path> paths;
    for (const DayFile& day : days) {
        paths.push_back(day.path);
    }
    return paths;
}

bool UserHistory::ReadUserHistoryPage(const std::filesystem::path& file, int firstLine,
                                      int lineCount, std::vector<std::string>& lines) {
    lines.clear();
    if (firstLine < 0 || lineCount < 0) {
        return false;
    }
    std::lock_guard guard(m_lock);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string line;
    // If the file ends here, the loop below finds nothing either and the page is empty. With 10
    // lines, firstLine 8 and lineCount 5 give the last two.
    for (int skipped = 0; skipped < firstLine && std::getline(in, line); ++skipped) {
    }
    while (static_cast<int>(lines.size()) < lineCount && std::getline(in, line)) {
        // Binary mode leaves the CR in place, and getline removes only the LF.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    return true;
}

bool UserHistory::DeleteUserHistory(std::string_view pattern) {
    const std::string_view prefix = pattern.substr(0, pattern.find('*'));
    // A pattern that starts with the star has no prefix, and an empty prefix would match every day
    // file.
    if (prefix.empty()) {
        return false;
    }
    const auto files = ListUserHistoryFiles();
    std::lock_guard guard(m_lock);
    bool deletedAny = false;
    for (const auto& file : files) {
        if (!file.filename().string().starts_with(prefix)) {
            continue;
        }
        FileDeleter deleter(true, m_askBeforeDeletingReadOnly);
        std::error_code error;
        // Counts a file only when it is also found to be gone afterwards. The result is true from
        // one such file on, even if others stayed.
        if (deleter.DeletePath(file) && !std::filesystem::exists(file, error)) {
            deletedAny = true;
        }
    }
    return deletedAny;
}

}  // namespace vyra
