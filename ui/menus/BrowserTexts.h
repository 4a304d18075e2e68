#pragma once

#include <array>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// How the browsers cut their lines into tree levels, and the texts and patterns of DETAILS,
// DELETE and PLAY, apart from their widgets.
namespace vyra {

using MessageLines = std::array<std::string, 4>;

// A user history line "2026_12_14_TOUCHSCREEN_SHUTDOWN_09:05:07 PROGRAM STARTED" as year, month,
// day, user, group and entry: cut at every underscore into at most six pieces, stopping at the
// first empty piece; the entry ends at the next underscore of the text.
std::vector<std::string> HistoryTreeLevels(const std::string& line);
// The message box lines of DETAILS for the selected node's path (year first).
MessageLines HistoryDetails(const std::vector<std::string>& path);
struct Deletion {
    MessageLines lines;
    std::string pattern;
};
// What DELETE asks and deletes: a year, a month, or the whole day of anything below a day.
Deletion HistoryDeletion(const std::vector<std::string>& path);

// A remote users line "192.0.2.4_51000 VIDEO 01" as the user (the peer address) and the
// connection (port, a blank and the kind); no connection when the line ends after the user.
std::vector<std::string> RemoteUserTreeLevels(const std::string& line);

// An archive listing line "2024_05_17_14_VIDEO 03_14:00:00  1 HOUR" as year, month, day, hour,
// camera and recording.
std::vector<std::string> ArchiveTreeLevels(const std::string& line);
// What DELETE in the archive asks and deletes, by the depth of the selection.
Deletion ArchiveDeletion(const std::vector<std::string>& path);
// What the archive says after a deletion that left the recordings of these cameras (1 to 16, in
// order) in place because they are being written: the cameras six to a line.
MessageLines KeptRecordingsMessage(const std::vector<int>& cameras);
// What stands beside an hour or a recording that holds events: "1 EVENT", "12 EVENTS"; nothing
// for none.
std::string EventCountText(std::size_t events);
// The local start time of a selected recording; nothing above the recording level.
std::optional<std::time_t> ArchivePlayTime(const std::vector<std::string>& path);

}  // namespace vyra
