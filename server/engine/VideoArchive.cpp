/*
 * Makes and reads the names of recording files, and lists and deletes the recordings of one folder
 * by what those names say. SplitName cuts a name into tokens, from which RecordingCamera takes the
 * camera and ParseRecordingName the time span; a name without an end falls back on the file's own
 * times. Nothing is cached: each listing or deletion reads the folder afresh, and a directory
 * error ends the reading with what was found so far instead of throwing. The event index is
 * optional, and DeleteRecording tells it of each span that goes.
 */
#include "server/engine/VideoArchive.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <system_error>
#include <utility>

#include "platform/files/FileDeleter.h"
#include "platform/log/Log.h"
#include "protocol/Cameras.h"
#include "protocol/ControlProtocol.h"
#include "protocol/TextCase.h"

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace vyra {

namespace {

// Only names ending in this, in any case, are recordings.
constexpr std::string_view kExtension = ".avi";
// The dot is among them so that the extension becomes a token of its own: "09.avi" gives "09" and
// "avi".
constexpr std::string_view kSeparators = "_-.";
// Camera, then start and end as year, month, day, hour, minute, second.
constexpr std::size_t kFullNameTokens = 13;
// Cameras count from 1, which leaves 0 free to mean "no camera" in RecordingCamera.
constexpr int kFirstCamera = 1;
constexpr int kLastCamera = kCameraCount;

std::tm LocalFields(system_clock::time_point moment) {
    const std::time_t seconds = system_clock::to_time_t(moment);
    std::tm fields{};
    ::localtime_r(&seconds, &fields);
    return fields;
}

// The size test must come first: for a shorter name the subtraction would wrap around and substr
// would throw. A bare ".avi" does not count as a recording.
bool IsRecordingName(std::string_view name) {
    return name.size() > kExtension.size() &&
           EqualsIgnoringCase(name.substr(name.size() - kExtension.size()), kExtension);
}

// The tokens are views into the name, so the caller must keep its string alive while using them.
// Runs of separators count as one, and there are no empty tokens.
std::vector<std::string_view> SplitName(std::string_view name) {
    std::vector<std::string_view> tokens;
    std::size_t position = name.find_first_not_of(kSeparators);
    while (position != std::string_view::npos) {
        // For the last token this is npos; substr then cuts at the end of the name, and the next
        // search gives npos and ends the loop.
        const std::size_t end = name.find_first_of(kSeparators, position);
        tokens.push_back(name.substr(position, end - position));
        position = name.find_first_not_of(kSeparators, end);
    }
    return tokens;
}

bool ReadNumber(std::string_view digits, int low, int high, int& value) {
    const char* end = digits.data() + digits.size();
    // The whole token has to be digits: "07" reads as 7, while "7a" stops before the end and is
    // refused. The value may have been written even when the result is false.
    const auto result = std::from_chars(digits.data(), end, value);
    // A minus sign cannot occur: it separates tokens.
    return result.ec == std::errc() && result.ptr == end && value >= low && value <= high;
}

// Six tokens from the year on; false unless they name a second that exists in local time.
bool ReadLocalTime(const std::string_view* tokens, system_clock::time_point& moment) {
    int year, month, day, hour, minute, second;
    if (!ReadNumber(tokens[0], kEarliestYear, kLatestYear, year) ||
        !ReadNumber(tokens[1], 1, 12, month) || !ReadNumber(tokens[2], 1, 31, day) ||
        !ReadNumber(tokens[3], 0, 23, hour) || !ReadNumber(tokens[4], 0, 59, minute) ||
        !ReadNumber(tokens[5], 0, 59, second)) {
        return false;
    }
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // Leaves it to mktime to find out whether summer time applies at that moment.
    fields.tm_isdst = -1;
    fields.tm_wday = -1;  // stays so only when mktime fails; -1 is also a valid result
    const std::time_t seconds = std::mktime(&fields);
    // mktime moves days past the month's end and times in a clock change gap elsewhere.
    if (fields.tm_wday < 0 || fields.tm_year != year - 1900 || fields.tm_mon != month - 1 ||
        fields.tm_mday != day || fields.tm_hour != hour || fields.tm_min != minute ||
        fields.tm_sec != second) {
        return false;
    }
    moment = system_clock::from_time_t(seconds);
    return true;
}

// ClockTimeOf keeps a second clear of the clock's limits, so adding the nanoseconds cannot
// overflow.
system_clock::time_point FromFileTime(const struct statx_timestamp& stamp) {
    return ClockTimeOf(static_cast<std::time_t>(stamp.tv_sec)) +
           std::chrono::duration_cast<system_clock::duration>(
               std::chrono::nanoseconds(stamp.tv_nsec));
}

// Needed for names that carry no end: the span then runs from the file's creation to its last
// write.
bool ReadFileTimes(const fs::path& file, ParsedRecording& parsed) {
    struct statx info {};
    if (::statx(AT_FDCWD, file.c_str(), AT_STATX_SYNC_AS_STAT,
                STATX_BTIME | STATX_CTIME | STATX_MTIME, &info) != 0) {
        return false;
    }
    // Not every file system keeps a birth time; the last change is the nearest substitute.
    parsed.start = FromFileTime((info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime);
    parsed.end = FromFileTime(info.stx_mtime);
    return true;
}

struct FoundRecording {
    system_clock::time_point start;
    fs::path path;
};

// Readable recordings in folder order.
std::vector<FoundRecording> FindRecordings(const fs::path& folder) {
    std::vector<FoundRecording> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Separate from the loop's error, so that an entry whose type cannot be read is skipped
        // without ending the loop.
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || !IsRecordingName(it->path().filename().string())) {
            continue;
        }
        ParsedRecording parsed;
        if (ParseRecordingName(it->path(), parsed)) {
            found.push_back({parsed.start, it->path()});
        }
    }
    return found;
}

// Of two recordings that started together, the one found later comes first either way.
template <typename Before>
std::vector<fs::path> SortRecordings(const fs::path& folder, Before before) {
    std::vector<FoundRecording> found = FindRecordings(folder);
    // Together with the stable sort this settles ties: if A and B were found in that order with
    // the same start, they become B, A here, and the sort leaves equal starts as they are.
    std::reverse(found.begin(), found.end());
    std::stable_sort(
        found.begin(), found.end(),
        [&](const FoundRecording& a, const FoundRecording& b) { return before(a.start, b.start); });
    std::vector<fs::path> paths;
    paths.reserve(found.size());
    for (FoundRecording& recording : found) {
        paths.push_back(std::move(recording.path));
    }
    return paths;
}

}  // namespace

// Converts without overflow by clamping to what system_clock can hold, less one second at either
// end. Where the clock counts nanoseconds in 64 bits, it reaches 9223372036 s, so later times
// become 9223372035 s.
system_clock::time_point ClockTimeOf(std::time_t time) {
    using std::chrono::seconds;
    constexpr auto kLast = std::chrono::duration_cast<seconds>(system_clock::duration::max());
    constexpr auto kFirst = std::chrono::duration_cast<seconds>(system_clock::duration::min());
    const auto clamped = std::clamp<std::time_t>(time, kFirst.count() + 1, kLast.count() - 1);
    return system_clock::time_point(
        std::chrono::duration_cast<system_clock::duration>(std::chrono::seconds(clamped)));
}

// Camera 3 starting on 6 May 2024 at 07:08:09 local time gives "03_2024_05_06_07_08_09.avi". The
// zero padding matters: DeleteRecordingsMatching counts on two characters for the camera.
fs::path MakeRecordingStartName(const fs::path& videoFolder, int camera,
                                system_clock::time_point now) {
    const std::tm t = LocalFields(now);
    std::array<char, 96> name{};
    std::snprintf(name.data(), name.size(), "%02d_%04d_%02d_%02d_%02d_%02d_%02d.avi", camera,
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return videoFolder / name.data();
}

// Appends the end to the start name: "03_2024_05_06_07_08_09.avi" finished ten minutes later
// becomes "03_2024_05_06_07_08_09-2024_05_06_07_18_09.avi". The start is taken over as text, so
// the recording must still have its start-only name.
fs::path MakeRecordingFinalName(const fs::path& recording, system_clock::time_point now) {
    const std::tm t = LocalFields(now);
    std::array<char, 96> end{};
    std::snprintf(end.data(), end.size(), "-%04d_%02d_%02d_%02d_%02d_%02d.avi", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return recording.parent_path() / (recording.stem().string() + end.data());
}

// Gives the camera as text, not checked as a number; RecordingCamera does that. On false, parsed
// is left untouched.
bool ParseRecordingName(const fs::path& file, ParsedRecording& parsed) {
    const std::string name = file.filename().string();
    const std::vector<std::string_view> tokens = SplitName(name);
    if (tokens.empty()) {
        return false;
    }
    ParsedRecording result;
    result.camera = std::string(tokens[0]);
    // A finished name has 14 tokens with its extension, a start-only name 8. In the finished one
    // the camera is token 0, the start 1 to 6 and the end 7 to 12; what follows is not read, so a
    // "_2" before the extension does no harm. A full name with an impossible date is refused and
    // does not fall back on the file times.
    if (tokens.size() >= kFullNameTokens) {
        if (!ReadLocalTime(&tokens[1], result.start) || !ReadLocalTime(&tokens[7], result.end)) {
            return false;
        }
    } else if (!ReadFileTimes(file, result)) {
        return false;
    }
    parsed = std::move(result);
    return true;
}

int RecordingCamera(const fs::path& file) {
    const std::string name = file.filename().string();
    const std::vector<std::string_view> tokens = SplitName(name);
    if (tokens.empty()) {
        return 0;
    }
    // Read as atoi would, without its undefined overflow.
    const std::string first(tokens[0]);
    // Text that is no number gives 0, and a number too large for a long gives the largest long;
    // both end as 0 below. Reading stops at the first other character, so "3x" is camera 3.
    const long camera = std::strtol(first.c_str(), nullptr, 10);
    return camera >= kFirstCamera && camera <= kLastCamera ? static_cast<int>(camera) : 0;
}

// Gives for instance "2024_05_06_07_VIDEO 03_07:08:09  10 MIN". The head ends in a space and each
// part begins with one, hence the two spaces before the length.
std::string ArchiveListingLine(const ParsedRecording& recording, int camera) {
    const std::tm t = LocalFields(recording.start);
    std::array<char, 96> head{};
    std::snprintf(head.data(), head.size(), "%04d_%02d_%02d_%02d_VIDEO %02d_%02d:%02d:%02d ",
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, camera, t.tm_hour, t.tm_min,
                  t.tm_sec);
    std::string line = head.data();

    // An end before the start, as a clock set back can leave, counts as length zero, and no parts
    // follow the head.
    const long long total = std::max<long long>(
        0,
        std::chrono::duration_cast<std::chrono::seconds>(recording.end - recording.start).count());
    // 93784 s split into 1 DAY, 2 HOUR, 3 MIN and 4 SEC. Parts that are zero are left out, so 3600
    // s reads just "1 HOUR".
    const std::pair<long long, const char*> parts[] = {
        {total / 86400, "DAY"},
        {total / 3600 % 24, "HOUR"},
        {total / 60 % 60, "MIN"},
        {total % 60, "SEC"},
    };
    for (const auto& [count, unit] : parts) {
        if (count > 0) {
            line += ' ';
            line += std::to_string(count);
            line += ' ';
            line += unit;
        }
    }
    return line;
}

// The lock is the caller's and is used by reference, so it has to outlive the archive, as does the
// event index when one is given.
VideoArchive::VideoArchive(fs::path videoFolder, std::recursive_mutex& archiveLock,
                           EventIndex* events)
    : m_folder(std::move(videoFolder)), m_archiveLock(archiveLock), m_events(events) {}

std::vector<std::string> VideoArchive::ListArchive() const {
    std::vector<std::string> lines;
    for (ListedRecording& listed : ListArchiveWithEvents()) {
        lines.push_back(std::move(listed.line));
    }
    return lines;
}

// Lists in folder order, not by time. Unlike the sorted lists, it leaves out recordings whose name
// gives no valid camera.
std::vector<VideoArchive::ListedRecording> VideoArchive::ListArchiveWithEvents() const {
    std::lock_guard lock(m_archiveLock);
    std::vector<ListedRecording> lines;
    std::error_code error;
    for (fs::directory_iterator it(m_folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || !IsRecordingName(it->path().filename().string())) {
            continue;
        }
        ParsedRecording parsed;
        if (!ParseRecordingName(it->path(), parsed)) {
            continue;
        }
        const int camera = RecordingCamera(it->path());
        if (camera == 0) {
            continue;
        }
        // Stays empty without an index, which keeps "not known" apart from a count of zero.
        std::optional<std::size_t> events;
        if (m_events) {
            events = m_events->Count(camera, parsed.start, parsed.end);
        }
        lines.push_back({ArchiveListingLine(parsed, camera), events});
    }
    return lines;
}

std::vector<fs::path> VideoArchive::ListRecordingsNewestFirst() const {
    return SortRecordings(m_folder, std::greater<>());
}

std::vector<fs::path> VideoArchive::ListRecordingsOldestFirst() const {
    return SortRecordings(m_folder, std::less<>());
}

// Takes "03_2024_05*" as the beginning of a name, and "*_2024_05*" as what follows the camera
// number, whichever camera it is. Without a star nothing is deleted. The text behind the star that
// ends the key is not looked at.
RecordingDeletion VideoArchive::DeleteRecordingsMatching(std::string_view pattern,
                                                         const OpenRecordingCheck& isOpen) {
    RecordingDeletion result;
    if (pattern.find('*') == std::string_view::npos) {
        return result;
    }
    const bool afterCamera = pattern.starts_with('*');
    if (afterCamera) {
        pattern.remove_prefix(1);
    }
    const std::string_view key = pattern.substr(0, pattern.find('*'));
    // A pattern of stars alone ends here; an empty key would match every recording.
    if (key.empty()) {
        return result;
    }

    const std::vector<fs::path> recordings = ListRecordingsNewestFirst();
    std::lock_guard lock(m_archiveLock);
    for (const fs::path& recording : recordings) {
        const std::string name = recording.filename().string();
        // The camera number takes the first two characters.
        const std::string_view compared =
            afterCamera ? std::string_view(name).substr(std::min<std::size_t>(2, name.size()))
                        : std::string_view(name);
        if (!compared.starts_with(key)) {
            continue;
        }
        // The check is optional; without one, no recording counts as open.
        if (isOpen && isOpen(recording)) {
            log::Info(log::Category::Record,
                      "recording " + name + " is being written: it is not deleted");
            result.keptOpen.push_back(recording);
            continue;
        }
        std::string reason;
        // A recording that cannot be deleted does not stop the others; deletedAny tells only that
        // at least one went.
        if (DeleteRecording(recording, reason)) {
            result.deletedAny = true;
        }
    }
    return result;
}

// Sets the reason only when it returns false.
bool VideoArchive::DeleteRecording(const fs::path& recording, std::string& reason) const {
    // The span comes from the name, or from the file's times, which go with the file.
    ParsedRecording parsed;
    const bool spanKnown = ParseRecordingName(recording, parsed);
    // A deleter remembers its last error, so each file gets its own.
    FileDeleter deleter(false, {});
    if (!deleter.DeletePath(recording)) {
        reason = deleter.LastErrorText();
        return false;
    }
    const int camera = RecordingCamera(recording);
    // Reached only once the file is gone, so a failed deletion keeps its events. Without a span or
    // a valid camera there is nothing to look the events up by.
    if (m_events && spanKnown && camera != 0) {
        m_events->ForgetRecording(camera, parsed.start, parsed.end);
    }
    return true;
}

}  // namespace vyra
