/*
 * Turns the text of a settings file, one line a camera, into an array of motion settings and back
 * again. Reading starts from an array of defaults, checks the file's existence and size before
 * loading it, and passes each line that is neither blank nor a comment to ReadLine, which uses
 * CellList for the mask. A line that fails is logged and costs only itself. Writing goes through
 * MotionSettingsLines, which clamps and formats so that ReadLine accepts the result. A change to
 * the line format therefore has to be made on both sides.
 */
#include "server/motion/MotionSettings.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/files/TextFiles.h"
#include "platform/log/Log.h"
#include "protocol/TextCase.h"
#include "protocol/Tokens.h"

namespace vyra {
namespace {

using log::Category;

// A settings file is a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t kLargestFile = 64 * 1024;
constexpr std::size_t kMostLines = 1000;
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kMaskWord = "mask";

// Written at the head of the file by MotionSettingsLines. Each line has to begin with "#", or
// reading the file back would take it for a camera's line. The limits are spelled out as plain
// text here and do not follow the constants.
const char* const kExplanation[] = {
    "# Motion detection, one line a camera: its number (1 to 16), on or off, the sensitivity",
    "# (1 only large, clear movement, to 10 the smallest change; 5 by default) and, after",
    "# \"mask\", the grid cells to ignore: the picture is 16 cells wide and 12 high, numbered",
    "# from 0 at the top left row by row to 191, e.g. \"mask 0-15,16\" for the top row and",
    "# the first cell below it. A camera without a line detects motion at sensitivity 5.",
};

// The whole text has to be the number: from_chars stops at the first character it cannot use, so
// "5x" fails on the end pointer, while empty text, a leading blank or plus sign and an overflowing
// number fail with an error.
std::optional<int> WholeNumber(std::string_view text, int least, int most) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < least || value > most) {
        return std::nullopt;
    }
    return value;
}

// "0-15,20,33": numbers and ranges of cells, parted by commas.
std::optional<MotionCells> CellList(std::string_view text) {
    // The word "mask" with nothing after it is an error, not an empty mask.
    if (text.empty()) {
        return std::nullopt;
    }
    MotionCells cells;
    TokenReader reader(text);
    std::string_view item;
    while (reader.Next(",", item)) {
        // Without a dash, substr(0, npos) is the whole item and the range is one cell. "3-" and
        // "-3" fail because one side is empty, and "1-2-3" because "2-3" is not a whole number.
        const std::size_t dash = item.find('-');
        const auto first = WholeNumber(item.substr(0, dash), 0, kMotionGridCells - 1);
        const auto last = dash == std::string_view::npos
                              ? first
                              : WholeNumber(item.substr(dash + 1), 0, kMotionGridCells - 1);
        // A range that runs backwards, such as "9-5", refuses the whole list. "7-7" is accepted,
        // and overlapping ranges merely set the same cells again.
        if (!first || !last || *last < *first) {
            return std::nullopt;
        }
        for (int cell = *first; cell <= *last; ++cell) {
            cells.set(static_cast<std::size_t>(cell));
        }
    }
    return cells;
}

// The reverse of CellList, joining neighbouring cells into ranges: cells 0, 1, 2 and 20 become
// "0-2,20".
std::string CellListText(const MotionCells& cells) {
    std::string text;
    for (int cell = 0; cell < kMotionGridCells; ++cell) {
        if (!cells.test(static_cast<std::size_t>(cell))) {
            continue;
        }
        int last = cell;
        while (last + 1 < kMotionGridCells && cells.test(static_cast<std::size_t>(last + 1))) {
            ++last;
        }
        text += (text.empty() ? "" : ",") + std::to_string(cell);
        if (last > cell) {
            text += "-" + std::to_string(last);
        }
        // The loop's own step then goes on behind the run, so no cell of it is listed twice.
        cell = last;
    }
    return text;
}

struct CameraLine {
    int camera = 0;  // 0 to 15
    CameraMotionSettings settings;
};

// Why the line cannot be read, or its camera and settings.
std::optional<CameraLine> ReadLine(std::string_view text, std::string& why) {
    TokenReader reader(text);
    const auto camera = WholeNumber(reader.Next(kBlanks), 1, kCameraCount);
    if (!camera) {
        why = "no camera number from 1 to 16";
        return std::nullopt;
    }
    CameraLine line{*camera - 1, {}};
    const std::string_view state = reader.Next(kBlanks);
    // Checked before the assignment below, which would turn any other word into off.
    if (!EqualsIgnoringCase(state, "on") && !EqualsIgnoringCase(state, "off")) {
        why = "neither on nor off";
        return std::nullopt;
    }
    line.settings.on = EqualsIgnoringCase(state, "on");
    const auto sensitivity = WholeNumber(reader.Next(kBlanks), kLeastSensitive, kMostSensitive);
    if (!sensitivity) {
        why = "no sensitivity from 1 to 10";
        return std::nullopt;
    }
    line.settings.sensitivity = *sensitivity;
    std::string_view word;
    if (reader.Next(kBlanks, word)) {
        // Any word other than "mask" ends in the same refusal as a bad list.
        const std::optional<MotionCells> mask =
            EqualsIgnoringCase(word, kMaskWord) ? CellList(reader.Next(kBlanks)) : std::nullopt;
        if (!mask) {
            why = "the mask is not a list of cells from 0 to 191";
            return std::nullopt;
        }
        line.settings.mask = *mask;
    }
    // In "3 on 5 mask 0-3 7" the 7 is left over. The line is refused rather than read with part of
    // its mask missing.
    if (reader.Next(kBlanks, word)) {
        why = "more than a camera's settings";
        return std::nullopt;
    }
    return line;
}

// Blank lines count as comments too. A "#" is recognised only as the first character after the
// blanks, not behind a camera's settings.
bool IsComment(std::string_view line) {
    const std::size_t start = line.find_first_not_of(kBlanks);
    return start == std::string_view::npos || line[start] == '#';
}

}  // namespace

MotionSettings ReadMotionSettings(const std::filesystem::path& file) {
    MotionSettings settings{};
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        return settings;
    }
    // The size is checked before the file is loaded, so a huge file is never read into memory.
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    std::vector<std::string> lines;
    if (error || size > kLargestFile) {
        log::Error(Category::Settings, file.string() + ": not a motion settings file (" +
                                           (error ? error.message() : "too large") +
                                           "); every camera detects motion as by default");
        return settings;
    }
    if (!ReadTextLines(file, kMostLines, lines)) {
        log::Error(Category::Settings, file.string() + ": cannot be read (" + std::strerror(errno) +
                                           "); every camera detects motion as by default");
        return settings;
    }
    for (std::size_t number = 0; number < lines.size(); ++number) {
        if (IsComment(lines[number])) {
            continue;
        }
        std::string why;
        const std::optional<CameraLine> line = ReadLine(lines[number], why);
        if (!line) {
            log::Warning(Category::Settings, file.filename().string() + " line " +
                                                 std::to_string(number + 1) + " skipped: " + why +
                                                 ": " + log::OneLine(lines[number], 80));
            continue;
        }
        // The last readable line for a camera wins and replaces everything: "3 on 5 mask 0-15"
        // followed by "3 on 7" leaves camera 3 without a mask. ReadLine has already limited the
        // index to 0 to 15.
        settings[static_cast<std::size_t>(line->camera)] = line->settings;
    }
    return settings;
}

std::vector<std::string> MotionSettingsLines(const MotionSettings& settings) {
    std::vector<std::string> lines(std::begin(kExplanation), std::end(kExplanation));
    for (int camera = 0; camera < kCameraCount; ++camera) {
        const CameraMotionSettings& one = settings[static_cast<std::size_t>(camera)];
        // A sensitivity out of range is clamped, because ReadLine would refuse the line and the
        // camera's on or off and mask would be lost with it.
        std::string line =
            std::to_string(camera + 1) + (one.on ? " on " : " off ") +
            std::to_string(std::clamp(one.sensitivity, kLeastSensitive, kMostSensitive));
        // An empty mask is left out altogether, since CellList does not accept an empty list.
        if (one.mask.any()) {
            line += " " + std::string(kMaskWord) + " " + CellListText(one.mask);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

bool WriteMotionSettings(const std::filesystem::path& file, const MotionSettings& settings) {
    std::string content;
    for (const std::string& line : MotionSettingsLines(settings)) {
        content += line + "\n";
    }
    if (!ReplaceFileAtomically(file, content)) {
        log::Error(Category::Settings,
                   file.string() + ": cannot be written (" + std::strerror(errno) + ")");
        return false;
    }
    return true;
}

}  // namespace vyra
