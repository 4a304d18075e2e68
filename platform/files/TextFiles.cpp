/*
 * Finds, reads, replaces and appends to small files. A replacement goes through
 * WriteTemporaryFile, which leaves a complete and flushed file beside the target, and then a
 * rename that puts it in place; ReplacementTarget turns such a temporary name back into the
 * target's name, so that leftovers can be recognised. Appending writes straight to the file and
 * does not flush it. The writing functions put errno aside before they clean up, because their
 * callers read the reason from it.
 */
#include "platform/files/TextFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/files/FileSync.h"
#include "protocol/TextCase.h"

namespace vyra {
namespace {

// A write may take only part of the content: if 4 of 10 bytes go, the next round offers the other
// 6. An interrupted call is repeated, and empty content succeeds without any write.
bool WriteAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::optional<std::filesystem::path> FindFileIgnoringCase(const std::filesystem::path& folder,
                                                          std::string_view name) {
    std::error_code error;
    const std::filesystem::path exact = folder / name;
    if (std::filesystem::is_regular_file(exact, error)) {
        return exact;
    }
    // Reached only without an exact match. The folder's order is unspecified, so among several
    // names that differ only in case any one may be returned.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (EqualsIgnoringCase(it->path().filename().string(), name) &&
            it->is_regular_file(error)) {
            return it->path();
        }
    }
    return std::nullopt;
}

std::vector<std::string> SplitTextLines(std::string_view content, std::size_t maxLines) {
    std::vector<std::string> lines;
    while (!content.empty() && lines.size() < maxLines) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        // Without an LF, end is npos and end + 1 would wrap to 0, so the rest is taken off whole.
        // "a\r\nb\n" gives "a" and "b", with no empty line after the last LF.
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
    }
    return lines;
}

bool ReadTextLines(const std::filesystem::path& file, std::size_t maxLines,
                   std::vector<std::string>& lines) {
    lines.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string content;
    std::array<char, 4096> buffer;
    // The last read usually comes up short and fails, yet its bytes count: 5000 bytes arrive as
    // 4096 and then 904, and the read after that gets nothing and ends the loop.
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
        content.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    // A read that failed part of the way is no shorter file.
    if (in.bad()) {
        return false;
    }
    lines = SplitTextLines(content, maxLines);
    return true;
}

std::optional<std::filesystem::path> WriteTemporaryFile(const std::filesystem::path& file,
                                                        std::string_view content, mode_t mode) {
    std::string temporary =
        (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    // Fills in the six X in place and creates the file with mode 0600, which is why only another
    // mode needs the fchmod below.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return std::nullopt;
    }
    const bool written =
        (mode == 0600 || ::fchmod(fd, mode) == 0) && WriteAll(fd, content) && ::fsync(fd) == 0;
    int reason = errno;
    const bool closed = ::close(fd) == 0;
    if (written && !closed) {
        reason = errno;  // a delayed write error (a full disk over NFS) shows at the close
    }
    if (written && closed) {
        return temporary;
    }
    ::unlink(temporary.c_str());
    errno = reason;
    return std::nullopt;
}

bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view content,
                           mode_t mode) {
    const auto temporary = WriteTemporaryFile(file, content, mode);
    if (!temporary) {
        return false;
    }
    // The content was flushed before this rename; the other way round, a power cut could leave the
    // new name on a file whose data never reached the disk.
    if (std::rename(temporary->c_str(), file.c_str()) != 0) {
        const int reason = errno;
        ::unlink(temporary->c_str());
        errno = reason;
        return false;
    }
    // The file is replaced for every reader now; a folder that cannot be flushed only risks the
    // old file coming back after a power cut.
    SyncFolder(file.has_parent_path() ? file.parent_path() : std::filesystem::path("."));
    return true;
}

// Undoes the naming of WriteTemporaryFile: ".log.txt.a1B2c3" has 15 characters, a dot at index 8
// and six letters or digits after it, so the 7 characters from index 1, "log.txt", are returned.
// The length is tested first because the index would wrap for a shorter name. A slash is not
// refused here, so a caller with names from elsewhere must check for one.
std::optional<std::string> ReplacementTarget(std::string_view temporaryName) {
    constexpr std::size_t kUniquePart = 6;
    if (temporaryName.size() < 2 + 1 + kUniquePart || temporaryName.front() != '.' ||
        temporaryName[temporaryName.size() - kUniquePart - 1] != '.') {
        return std::nullopt;
    }
    const std::string_view unique = temporaryName.substr(temporaryName.size() - kUniquePart);
    const bool letterOrDigit = std::all_of(unique.begin(), unique.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    if (!letterOrDigit) {
        return std::nullopt;
    }
    return std::string(temporaryName.substr(1, temporaryName.size() - kUniquePart - 2));
}

bool AppendToFile(const std::filesystem::path& file, std::string_view text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    // All of it or nothing: a line cut short (the disk filled up) is taken back off.
    struct stat before {};
    // The size before the write is where the file is cut back to if the write fails part of the
    // way; when it is unknown, nothing is cut.
    const bool sized = ::fstat(fd, &before) == 0;
    const bool written = WriteAll(fd, text);
    const int reason = errno;
    if (!written && sized) {
        static_cast<void>(::ftruncate(fd, before.st_size));
    }
    const bool closed = ::close(fd) == 0;
    // The truncation and the close may have changed errno, so the reason of the write is put back.
    // If only the close failed, its own errno stands.
    if (!written) {
        errno = reason;
    }
    return closed && written;
}

}  // namespace vyra
