#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/events/EventIndex.h"

// The recordings in the video folder. A recording is named
// "CC_YYYY_MM_DD_hh_mm_ss.avi" while it is written and gets "-YYYY_MM_DD_hh_mm_ss" for its end
// appended when it is closed. All times are local.
namespace vyra {

// The name a new recording of one camera is written under.
std::filesystem::path MakeRecordingStartName(const std::filesystem::path& videoFolder, int camera,
                                             std::chrono::system_clock::time_point now);
// The name a finished recording is renamed to: its start name with the end time appended.
std::filesystem::path MakeRecordingFinalName(const std::filesystem::path& recording,
                                             std::chrono::system_clock::time_point now);

// A file time on the station's clock; a time past either end of the clock's range (it ends in
// 2262) is taken as that end instead of overflowing.
std::chrono::system_clock::time_point ClockTimeOf(std::time_t seconds);

struct ParsedRecording {
    std::string camera;
    std::chrono::system_clock::time_point start;
    std::chrono::system_clock::time_point end;
};

// A finished recording is read from its name alone. Any other name yields its first token as
// the camera and the times of the file itself, which therefore has to exist. A full name whose
// date fields are no real local time is rejected.
bool ParseRecordingName(const std::filesystem::path& file, ParsedRecording& parsed);

// The camera a recording's name begins with; 0 when it names none of cameras 1 to 16.
int RecordingCamera(const std::filesystem::path& file);

// Whether a camera is writing the recording now.
using OpenRecordingCheck = std::function<bool(const std::filesystem::path& recording)>;

// What a deletion of recordings did.
struct RecordingDeletion {
    bool deletedAny = false;
    // Matching recordings a camera is writing, left in place, newest first.
    std::vector<std::filesystem::path> keptOpen;
};

// "YYYY_MM_DD_hh_VIDEO CC_hh:mm:ss " and the length, as " 1 DAY 2 HOUR 3 MIN 4 SEC" without
// the parts that are zero.
std::string ArchiveListingLine(const ParsedRecording& recording, int camera);

// The recordings are the only files of the folder it lists or deletes: the event index beside
// them (Events.sqlite and its -wal and -shm) stays whatever the pattern.
class VideoArchive {
public:
    // The index, when there is one, forgets the events of every recording deleted here.
    VideoArchive(std::filesystem::path videoFolder, std::recursive_mutex& archiveLock,
                 EventIndex* events = nullptr);

    // One listing line per recording of cameras 1 to 16, in folder order.
    std::vector<std::string> ListArchive() const;
    // The same lines, each with how many events of the index begin in its recording; no
    // count without an index.
    struct ListedRecording {
        std::string line;
        std::optional<std::size_t> events;
    };
    std::vector<ListedRecording> ListArchiveWithEvents() const;
    // Every readable recording, whatever its camera, latest start first. The caller holds the
    // archive lock.
    std::vector<std::filesystem::path> ListRecordingsNewestFirst() const;
    // The same recordings, earliest start first.
    std::vector<std::filesystem::path> ListRecordingsOldestFirst() const;
    // pattern is a name prefix ending in "*" ("03_2024_05_17_14_*"), or a part of the name after
    // the camera between two "*" ("*_2024_*"). Read-only recordings go without a question. A
    // recording a camera is writing stays: its name would go while the camera writes on into
    // the unnamed file, whose rename at the end then fails.
    RecordingDeletion DeleteRecordingsMatching(std::string_view pattern,
                                               const OpenRecordingCheck& isOpen);
    // Deletes one recording and forgets the events it holds; false with the reason when the
    // file is still there.
    bool DeleteRecording(const std::filesystem::path& recording, std::string& reason) const;

    const std::filesystem::path& Folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    std::recursive_mutex& m_archiveLock;
    EventIndex* m_events;
};

}  // namespace vyra
