/*
 * Cuts underscore-separated lines into the levels of a tree and turns a path of such levels back
 * into message texts, deletion patterns or a start time. The functions keep no state: the size of
 * the path, its depth in the tree, decides which text or pattern comes out, and Level lets them
 * read levels the path lacks as empty text. HistoryDeletion and ArchiveDeletion build the question
 * and the pattern together from the same path.
 */
#include "ui/menus/BrowserTexts.h"

#include "protocol/TextCase.h"
#include "protocol/Tokens.h"

namespace vyra {
namespace {

// Takes pieces until the count is reached, the line ends or a piece is empty; what follows is
// dropped. "a_b__c" gives "a" and "b".
std::vector<std::string> SplitAtUnderscores(const std::string& line, std::size_t pieces) {
    std::vector<std::string> levels;
    std::size_t start = 0;
    // A line that ends in an underscore leaves start equal to its size, where substr still works
    // and yields the empty piece that ends the loop.
    while (levels.size() < pieces && start <= line.size()) {
        const std::size_t end = line.find('_', start);
        std::string piece = line.substr(start, end == std::string::npos ? end : end - start);
        if (piece.empty()) {
            break;
        }
        levels.push_back(std::move(piece));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return levels;
}

std::string Level(const std::vector<std::string>& path, std::size_t index) {
    return index < path.size() ? path[index] : std::string();
}

// "M/D/Y" of the path's date.
std::string Day(const std::vector<std::string>& path) {
    return Level(path, 1) + "/" + Level(path, 2) + "/" + Level(path, 0);
}

}  // namespace

std::vector<std::string> HistoryTreeLevels(const std::string& line) {
    return SplitAtUnderscores(line, 6);
}

MessageLines HistoryDetails(const std::vector<std::string>& path) {
    // Built before the depth is known: levels the path lacks read as empty, and the cases that use
    // these texts have them.
    const std::string user = ToUpperAscii(Level(path, 3));
    const std::string group = ToUpperAscii(Level(path, 4));
    const std::string day = "ON THE DAY OF " + Day(path);
    switch (path.size()) {
        case 1:
            return {"HISTORY", "FOR THE YEAR " + path[0], "", ""};
        case 2:
            return {"HISTORY", "FOR THE MONTH OF " + path[1] + "/" + path[0], "", ""};
        case 3:
            return {"HISTORY", "FOR THE DAY OF " + Day(path), "", ""};
        case 4:
            return {"HISTORY", "CREATED BY " + user, day, ""};
        case 5:
            return {"HISTORY", "FROM " + group + " MENU", "CREATED BY " + user, day};
        case 6: {
            // The entry "09:05:07 PROGRAM STARTED" contributes its first word, the time.
            TokenReader words(path[5]);
            return {"HISTORY", "CREATED BY " + user, day,
                    "AT TIME " + std::string(words.Next(" "))};
        }
        default:
            return {};
    }
}

Deletion HistoryDeletion(const std::vector<std::string>& path) {
    switch (path.size()) {
        case 0:
            return {};
        case 1:
            return {{"DELETE HISTORY", "FOR THE YEAR " + path[0] + " ?", "", ""}, path[0] + "_*"};
        case 2:
            return {
                {"DELETE HISTORY", "FOR THE MONTH OF " + path[1] + "/" + path[0] + " ?", "", ""},
                path[0] + "_" + path[1] + "_*"};
        // Three levels or more: a user, group or entry selected below 2026, 12, 14 gives
        // "2026_12_14_*" as well, which is why the question names the whole day.
        default:
            return {{"DELETE HISTORY", "FOR THE DAY OF " + Day(path) + " ?", "", ""},
                    path[0] + "_" + path[1] + "_" + path[2] + "_*"};
    }
}

std::vector<std::string> RemoteUserTreeLevels(const std::string& line) {
    return SplitAtUnderscores(line, 2);
}

std::vector<std::string> ArchiveTreeLevels(const std::string& line) {
    return SplitAtUnderscores(line, 6);
}

std::string EventCountText(std::size_t events) {
    if (events == 0) {
        return {};
    }
    return std::to_string(events) + (events == 1 ? " EVENT" : " EVENTS");
}

// The patterns start with the camera, a star while none is selected, although the tree has it
// fifth. The path 2024, 05, 17, 14, "VIDEO 03" gives "03_2024_05_17_14_*"; without the camera it
// is "*_2024_05_17_14_*".
Deletion ArchiveDeletion(const std::vector<std::string>& path) {
    const std::string day = "FOR THE DAY OF " + Day(path);
    // The camera level reads "VIDEO 03".
    const std::string camera = Level(path, 4).size() > 6 ? Level(path, 4).substr(6) : "";
    const std::string year = Level(path, 0);
    const std::string date = year + "_" + Level(path, 1) + "_" + Level(path, 2);
    switch (path.size()) {
        case 1:
            return {{"DELETE VIDEO", "FOR THE YEAR " + year + " ?", "", ""}, "*_" + year + "_*"};
        case 2:
            return {{"DELETE VIDEO", "FOR THE MONTH OF " + path[1] + "/" + year + " ?", "", ""},
                    "*_" + year + "_" + path[1] + "_*"};
        case 3:
            return {{"DELETE VIDEO", day + " ?", "", ""}, "*_" + date + "_*"};
        case 4:
            return {{"DELETE VIDEO", day, "AT HOUR " + path[3] + " ?", ""},
                    "*_" + date + "_" + path[3] + "_*"};
        case 5:
            return {{"DELETE VIDEO", day, "AT HOUR " + path[3], "FROM VIDEO " + camera + " ?"},
                    camera + "_" + date + "_" + path[3] + "_*"};
        case 6: {
            // "14:00:00  1 HOUR": the start's hour, minute and second.
            const std::string& start = path[5];
            // The parts sit at fixed places, and the length checks keep substr from starting past
            // the end of a short text. "14:00:00  1 HOUR" of camera 03 on 2024_05_17 becomes
            // "03_2024_05_17_14_00_00*".
            const std::string hour = start.substr(0, 2);
            const std::string minute = start.size() >= 5 ? start.substr(3, 2) : "";
            const std::string second = start.size() >= 8 ? start.substr(6, 2) : "";
            return {{"DELETE VIDEO", day, "AT " + hour + ":" + minute + ":" + second,
                     "FROM VIDEO " + camera + " ?"},
                    camera + "_" + date + "_" + hour + "_" + minute + "_" + second + "*"};
        }
        default:
            return {};
    }
}

MessageLines KeptRecordingsMessage(const std::vector<int>& cameras) {
    constexpr std::size_t kPerLine = 6;
    MessageLines lines{"KEPT WHILE RECORDING:", "VIDEO", "", ""};
    for (std::size_t i = 0; i < cameras.size() && i / kPerLine + 1 < lines.size(); ++i) {
        std::string& line = lines[i / kPerLine + 1];
        const std::string number = std::to_string(cameras[i]);
        if (!line.empty()) {
            line += ' ';
        }
        line += (number.size() < 2 ? "0" : "") + number;
    }
    return lines;
}

std::optional<std::time_t> ArchivePlayTime(const std::vector<std::string>& path) {
    if (path.size() != 6) {
        return std::nullopt;
    }
    // The recording level: hour, minute and the rest, whose leading number is the second.
    TokenReader start(path[5]);
    const int hour = ToInteger(start.Next(":"));
    const int minute = ToInteger(start.Next(":"));
    const int second = ToInteger(start.Next(":"));
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so 2024 and 05 become 124 and 4.
    local.tm_year = ToInteger(path[0]) - 1900;
    local.tm_mon = ToInteger(path[1]) - 1;
    local.tm_mday = ToInteger(path[2]);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Leaves it to mktime to find out whether summer time applied at that local time.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

}  // namespace vyra
