#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyra {

// The entry of folder whose name equals name when case is ignored; an exact match wins.
std::optional<std::filesystem::path> FindFileIgnoringCase(const std::filesystem::path& folder,
                                                          std::string_view name);

// The first maxLines lines of a text. A line ends at LF; a CR at its end is not part of it; a
// last line without LF still counts.
std::vector<std::string> SplitTextLines(std::string_view content, std::size_t maxLines);

// Reads up to maxLines lines of a file (small files: it is read whole), as SplitTextLines cuts
// them. False when the file cannot be opened or read.
bool ReadTextLines(const std::filesystem::path& file, std::size_t maxLines,
                   std::vector<std::string>& lines);

// Replaces file with content so that readers see either the old or the new file, never a part:
// the content goes to a temporary file in the same folder, is flushed to disk and renamed over
// the old one, and the folder is flushed so that the new name is on the disk too. On failure the
// old file is left as it was and no temporary file remains. The new file has the given mode (the
// owner's alone unless asked). On failure errno says why.
bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view content,
                           mode_t mode = 0600);

// Writes content to a new file beside file, named ".name.XXXXXX", with the given mode, and
// flushes it to the disk; its path, or nothing (errno says why, and no file remains).
std::optional<std::filesystem::path> WriteTemporaryFile(const std::filesystem::path& file,
                                                        std::string_view content, mode_t mode);

// The file a temporary file of ReplaceFileAtomically was to replace: "name" for ".name.XXXXXX"
// (six letters or digits), nothing for any other name. A process killed while it replaced a file
// leaves its temporary file behind.
std::optional<std::string> ReplacementTarget(std::string_view temporaryName);

// Appends text to the end of file, creating the file when it is missing. On failure errno says
// why.
bool AppendToFile(const std::filesystem::path& file, std::string_view text);

}  // namespace vyra
