/*
 * Lists the recordings of a folder by camera and answers questions about time from those lists.
 * Read takes camera, start and end from the file names, and Add keeps each list sorted by start,
 * which the searches for a following recording rely on. A recording holds its start but not its
 * end, so of two that touch, the later one has the shared moment. At, AtOrAfter and After return
 * pointers into the lists, which a later Add can make invalid.
 */
#include "server/engine/RecordingIndex.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <system_error>

#include "protocol/Tokens.h"
#include "server/engine/VideoArchive.h"

namespace vyra {
namespace {

bool IsCamera(int camera) {
    return camera >= 1 && camera <= kCameraCount;
}

bool HasEndInName(const std::filesystem::path& file) {
    // Read leaves out a file without a hyphen in its stem, even if its name could otherwise be
    // parsed.
    return file.stem().string().find('-') != std::string::npos;
}

// Midnight of the moment's local day, and of the next one.
std::pair<RecordingIndex::TimePoint, RecordingIndex::TimePoint> LocalDay(
    RecordingIndex::TimePoint moment) {
    const std::time_t time = std::chrono::system_clock::to_time_t(moment);
    std::tm fields{};
    localtime_r(&time, &fields);
    fields.tm_hour = 0;
    fields.tm_min = 0;
    fields.tm_sec = 0;
    // Leaves it to mktime to find out whether summer time holds at that midnight, which may differ
    // from the moment itself.
    fields.tm_isdst = -1;
    const std::time_t start = std::mktime(&fields);
    // mktime carries the overflow, so 32 January becomes 1 February. Counting days instead of
    // adding 24 hours keeps the end at midnight on days of 23 or 25 hours. The first mktime call
    // has filled in tm_isdst, so it is set back to unknown.
    fields.tm_mday += 1;
    fields.tm_isdst = -1;
    const std::time_t end = std::mktime(&fields);
    return {std::chrono::system_clock::from_time_t(start),
            std::chrono::system_clock::from_time_t(end)};
}

}  // namespace

RecordingIndex RecordingIndex::Read(const std::filesystem::path& videoFolder) {
    RecordingIndex index;
    std::error_code error;
    // Errors do not throw: a folder that cannot be opened gives an empty index, and an error on
    // the way keeps what was read until then. The order of the files does not matter, as Add sorts
    // them.
    for (std::filesystem::directory_iterator it(videoFolder, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path& file = it->path();
        std::string extension = file.extension().string();
        // Lets .AVI pass as well. The character goes in as unsigned because tolower is undefined
        // for negative values.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        ParsedRecording parsed;
        if (extension != ".avi" || !HasEndInName(file) || !ParseRecordingName(file, parsed)) {
            continue;
        }
        index.Add(ToInteger(parsed.camera), {file, parsed.start, parsed.end});
    }
    return index;
}

void RecordingIndex::Add(int camera, IndexedRecording recording) {
    // An unknown camera or a recording without length is dropped silently, so every listed
    // recording holds at least its own start.
    if (!IsCamera(camera) || recording.end <= recording.start) {
        return;
    }
    auto& list = m_cameras[camera - 1];
    // Finds the place behind recordings with the same start, so equal ones stay in the order they
    // were added.
    const auto place = std::upper_bound(
        list.begin(), list.end(), recording.start,
        [](TimePoint start, const IndexedRecording& other) { return start < other.start; });
    list.insert(place, std::move(recording));
}

const std::vector<IndexedRecording>& RecordingIndex::Recordings(int camera) const {
    // Lives as long as the program, so the reference stays valid and callers can loop over an
    // unknown camera without a check.
    static const std::vector<IndexedRecording> none;
    return IsCamera(camera) ? m_cameras[camera - 1] : none;
}

const IndexedRecording* RecordingIndex::At(int camera, TimePoint moment) const {
    // Where recordings overlap, the one that started earliest is given. Ends need not be in order,
    // so one past recording does not settle the search.
    for (const IndexedRecording& recording : Recordings(camera)) {
        if (recording.start <= moment && moment < recording.end) {
            return &recording;
        }
    }
    return nullptr;
}

const IndexedRecording* RecordingIndex::AtOrAfter(int camera, TimePoint moment) const {
    if (const IndexedRecording* holding = At(camera, moment)) {
        return holding;
    }
    // A start equal to the moment has already been found by At, and the list is sorted, so the
    // first later start is the nearest.
    for (const IndexedRecording& recording : Recordings(camera)) {
        if (recording.start > moment) {
            return &recording;
        }
    }
    return nullptr;
}

const IndexedRecording* RecordingIndex::After(int camera, const IndexedRecording& recording) const {
    const auto& list = Recordings(camera);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Found by file, so a copy or an entry from another index will do. The next in the list
        // may begin before this one ends. If the file is not listed, the search goes on by time
        // from its end.
        if (list[i].file == recording.file) {
            return i + 1 < list.size() ? &list[i + 1] : nullptr;
        }
    }
    return AtOrAfter(camera, recording.end);
}

std::optional<RecordingIndex::TimePoint> RecordingIndex::NextStart(const std::vector<int>& cameras,
                                                                   TimePoint moment) const {
    std::optional<TimePoint> next;
    for (int camera : cameras) {
        for (const IndexedRecording& recording : Recordings(camera)) {
            // Strictly later, so asking again with the answer moves on to the following start.
            if (recording.start > moment && (!next || recording.start < *next)) {
                next = recording.start;
            }
        }
    }
    return next;
}

std::optional<RecordingIndex::TimePoint> RecordingIndex::PreviousStart(
    const std::vector<int>& cameras, TimePoint moment, std::chrono::seconds grace) const {
    std::optional<TimePoint> previous;
    for (int camera : cameras) {
        for (const IndexedRecording& recording : Recordings(camera)) {
            // The grace lets a step back from just after a start reach the recording before. With
            // 3 s and starts at 10:00:00 and 10:05:00, asking at 10:05:02 gives 10:00:00, and at
            // 10:05:04 gives 10:05:00.
            if (recording.start < moment - grace && (!previous || recording.start > *previous)) {
                previous = recording.start;
            }
        }
    }
    return previous;
}

// Follows footage from the moment across all cameras until none covers the next instant. From
// 10:02, with 10:00 to 10:05, 10:04 to 10:09 and 10:12 to 10:15, the answer is 10:09. If no
// recording holds the moment there is no answer.
std::optional<RecordingIndex::TimePoint> RecordingIndex::EndOfFootage(TimePoint moment) const {
    std::vector<std::pair<TimePoint, TimePoint>> ahead;
    for (const auto& list : m_cameras) {
        for (const IndexedRecording& recording : list) {
            if (recording.end > moment) {
                ahead.emplace_back(recording.start, recording.end);
            }
        }
    }
    // Sorted by start, so the first one beyond the end reached so far proves a gap; one that
    // starts exactly there continues the footage.
    std::sort(ahead.begin(), ahead.end());
    std::optional<TimePoint> end;
    for (const auto& [start, recordingEnd] : ahead) {
        if (start > end.value_or(moment)) {
            break;
        }
        end = std::max(end.value_or(moment), recordingEnd);
    }
    return end;
}

std::optional<RecordingIndex::TimePoint> RecordingIndex::LastEndBefore(TimePoint moment) const {
    std::optional<TimePoint> last;
    for (const auto& list : m_cameras) {
        for (const IndexedRecording& recording : list) {
            // Other cameras may still be recording at that end; only the latest end counts.
            if (recording.end <= moment && (!last || recording.end > *last)) {
                last = recording.end;
            }
        }
    }
    return last;
}

std::pair<RecordingIndex::TimePoint, RecordingIndex::TimePoint> RecordingIndex::DaySpan(
    TimePoint moment) const {
    const auto [dayStart, dayEnd] = LocalDay(moment);
    std::optional<TimePoint> first;
    std::optional<TimePoint> last;
    for (const auto& list : m_cameras) {
        for (const IndexedRecording& recording : list) {
            if (recording.end <= dayStart || recording.start >= dayEnd) {
                continue;
            }
            // Footage across midnight counts only for its part within the day: a file from 23:50
            // to 00:10 begins at 00:00 for the later day.
            first = first ? std::min(*first, std::max(recording.start, dayStart))
                          : std::max(recording.start, dayStart);
            last = last ? std::max(*last, std::min(recording.end, dayEnd))
                        : std::min(recording.end, dayEnd);
        }
    }
    // A day without footage is given whole, from midnight to midnight.
    if (!first || !last || *last <= *first) {
        return {dayStart, dayEnd};
    }
    return {*first, *last};
}

std::vector<int> RecordingIndex::Tics(TimePoint start, TimePoint end, int range) const {
    std::set<int> positions;
    // Also keeps the division by span below from dividing by zero.
    if (end <= start) {
        return {};
    }
    const double span = std::chrono::duration<double>(end - start).count();
    for (const auto& list : m_cameras) {
        for (const IndexedRecording& recording : list) {
            if (recording.start < start || recording.start > end) {
                continue;
            }
            const double offset = std::chrono::duration<double>(recording.start - start).count();
            // Positions run from 0 to range, both included, with fractions cut off. For 08:00 to
            // 10:00 and a range of 600, a start at 08:30 lies at 1800 * 600 / 7200 = 150. The set
            // sorts them and merges starts that fall on the same position.
            positions.insert(static_cast<int>(offset * range / span));
        }
    }
    return {positions.begin(), positions.end()};
}

}  // namespace vyra
