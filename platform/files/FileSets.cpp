#include "platform/files/FileSets.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>
#include <system_error>

#include "platform/files/FileSync.h"
#include "platform/files/TextFiles.h"

namespace fs = std::filesystem;

namespace vyra {
namespace {

// Not of the temporary files' shape (".name.XXXXXX"), so a mark is never taken for one.
constexpr std::string_view kMarkSuffix = ".committed";
// More than any set of ours lists.
constexpr std::size_t kMostMarkLines = 64;

fs::path MarkOf(const fs::path& folder, std::string_view setName) {
    return folder / ("." + std::string(setName) + std::string(kMarkSuffix));
}

bool IsMarkName(std::string_view name) {
    return name.size() > 1 + kMarkSuffix.size() && name.front() == '.' &&
           name.ends_with(kMarkSuffix);
}

bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

void RemoveAll(const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        ::unlink(file.c_str());
    }
}

// The renames reach the disk before the mark goes. A mark is kept when in doubt, so that the next
// start puts the files in place; false then, errno saying why.
bool Conclude(const fs::path& folder, const fs::path& mark, bool renamed, int reason) {
    if (!SyncFolder(folder)) {
        reason = errno;
        renamed = false;
    }
    if (renamed) {
        ::unlink(mark.c_str());
    }
    errno = reason;
    return renamed;
}

// Each listed temporary file of the mark that is still there takes its name.
bool RollForward(const fs::path& folder, const fs::path& mark,
                 const std::vector<std::string>& temporaries) {
    bool allRenamed = true;
    int reason = 0;
    for (const std::string& name : temporaries) {
        const fs::path temporary = folder / name;
        std::error_code error;
        // Gone means renamed already, by the writer or an earlier roll-forward.
        if (!fs::exists(temporary, error)) {
            continue;
        }
        const fs::path target = folder / *ReplacementTarget(name);
        if (std::rename(temporary.c_str(), target.c_str()) != 0) {
            reason = errno;
            allRenamed = false;
        }
    }
    return Conclude(folder, mark, allRenamed, reason);
}

}  // namespace

bool ReplaceFilesTogether(const fs::path& folder, std::string_view setName,
                          const std::vector<FileReplacement>& files, std::string* failedName,
                          mode_t mode, const ReplacementProbe& probe) {
    const auto proceed = [&probe](ReplacementStep step) { return !probe || probe(step); };
    const auto fail = [failedName](const std::string& name) {
        if (failedName != nullptr) {
            *failedName = name;
        }
        return false;
    };
    std::vector<fs::path> temporaries;
    std::vector<std::string> names;
    std::string markContent;
    for (const FileReplacement& file : files) {
        const auto temporary = WriteTemporaryFile(folder / file.name, file.content, mode);
        if (!temporary) {
            const int reason = errno;
            RemoveAll(temporaries);
            errno = reason;
            return fail(file.name);
        }
        temporaries.push_back(*temporary);
        names.push_back(file.name);
        markContent += temporary->filename().string() + "\n";
    }
    if (!proceed(ReplacementStep::FilesWritten)) {
        return false;
    }
    const fs::path mark = MarkOf(folder, setName);
    const auto markTemporary =
        WriteTemporaryFile(folder / mark.filename().string().substr(1), markContent, 0600);
    if (markTemporary) {
        temporaries.push_back(*markTemporary);
    }
    // The temporary files' names must be on the disk before the mark that lists them.
    if (!markTemporary || !SyncFolder(folder)) {
        const int reason = errno;
        RemoveAll(temporaries);
        errno = reason;
        return fail("");
    }
    if (!proceed(ReplacementStep::MarkWritten)) {
        return false;
    }
    if (std::rename(markTemporary->c_str(), mark.c_str()) != 0) {
        const int reason = errno;
        RemoveAll(temporaries);
        errno = reason;
        return fail("");
    }
    // The commit: from here on the new files win, after a crash too.
    bool complete = SyncFolder(folder);
    int reason = errno;
    if (!proceed(ReplacementStep::Committed)) {
        return false;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (std::rename(temporaries[i].c_str(), (folder / names[i]).c_str()) != 0) {
            reason = errno;
            complete = false;
            fail(names[i]);
        }
        if (!proceed(ReplacementStep::FileRenamed)) {
            return false;
        }
    }
    return Conclude(folder, mark, complete, reason);
}

FinishedReplacements FinishFileReplacements(const fs::path& folder,
                                            const std::function<bool(std::string_view)>& owns) {
    FinishedReplacements finished;
    std::set<std::string> pending;
    const auto names = [&folder] {
        std::vector<std::string> found;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code typeError;
            if (it->is_regular_file(typeError)) {
                found.push_back(it->path().filename().string());
            }
        }
        return found;
    };
    for (const std::string& name : names()) {
        if (!IsMarkName(name)) {
            continue;
        }
        std::vector<std::string> listed;
        bool followed = ReadTextLines(folder / name, kMostMarkLines, listed) && !listed.empty();
        for (const std::string& temporary : listed) {
            const auto target = ReplacementTarget(temporary);
            followed = followed && IsPlainName(temporary) && target && IsPlainName(*target) &&
                       owns(*target);
        }
        if (!followed) {
            ::unlink((folder / name).c_str());
        } else if (RollForward(folder, folder / name, listed)) {
            ++finished.completed;
        } else {
            // Committed all the same: its files wait for the next start.
            pending.insert(listed.begin(), listed.end());
        }
    }
    // What is left of the others: their files, and the marks they had not committed.
    for (const std::string& name : names()) {
        const auto target = ReplacementTarget(name);
        if (target && !pending.contains(name) &&
            (target->ends_with(kMarkSuffix) || owns(*target)) &&
            ::unlink((folder / name).c_str()) == 0) {
            ++finished.removed;
        }
    }
    return finished;
}

}  // namespace vyra
