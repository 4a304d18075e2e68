#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vyra {

// One file of a set: its name in the folder and what it is to hold.
struct FileReplacement {
    std::string name;
    std::string content;
};

// The moments of a replacement after which a crash leaves the folder in another state.
enum class ReplacementStep {
    FilesWritten,  // the new files lie under temporary names, flushed
    MarkWritten,   // so does the commit mark
    Committed,     // the mark has its name: the new files win
    FileRenamed,   // one more new file has its name
};
// Told of each step; returning false stops the replacement there as a crash would (tests).
using ReplacementProbe = std::function<bool(ReplacementStep)>;

// Replaces several files of one folder together: whenever a crash, a kill or a power cut comes,
// the folder holds all the old files or, once FinishFileReplacements has run, all the new ones.
// The new files are written under temporary names (".name.XXXXXX", as ReplaceFileAtomically
// does) and flushed; then the commit mark ".<set>.commit", which lists them, is made durable
// under its name, which decides; then they are renamed into place, the folder is flushed and the
// mark removed. Before the commit a failure changes nothing and leaves no temporary file;
// failedName says which file could not be written (empty for the folder or the mark) and errno
// why. A failure after it still puts every file it can in place and leaves the mark for the
// next FinishFileReplacements. The new files have the given mode.
bool ReplaceFilesTogether(const std::filesystem::path& folder, std::string_view setName,
                          const std::vector<FileReplacement>& files, std::string* failedName,
                          mode_t mode = 0600, const ReplacementProbe& probe = {});

struct FinishedReplacements {
    int completed = 0;  // sets whose commit mark was found: their new files are in place
    int removed = 0;    // temporary files of replacements that never committed
};

// For the start, before anyone reads the files: completes every replacement of the folder that
// was committed, and removes what the others left. Only temporary files of names that owns
// accepts are touched, and marks that list anything else are not followed.
FinishedReplacements FinishFileReplacements(const std::filesystem::path& folder,
                                            const std::function<bool(std::string_view)>& owns);

}  // namespace vyra
