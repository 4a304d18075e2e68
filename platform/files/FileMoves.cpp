#include "platform/files/FileMoves.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/log/Log.h"

namespace vyra {
namespace {

MoveResult Failure(std::error_code& error) {
    error = std::error_code(errno, std::generic_category());
    return errno == EEXIST ? MoveResult::TargetExists : MoveResult::Failed;
}

}  // namespace

MoveResult RenameWithoutReplacing(const std::filesystem::path& from,
                                  const std::filesystem::path& to, std::error_code& error) {
    error.clear();
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return MoveResult::Moved;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return Failure(error);
    }
    // A file system that cannot rename without replacing can still refuse a second link.
    if (::link(from.c_str(), to.c_str()) == 0) {
        // Moved all the same; the old name stays as a second link to the file.
        if (::unlink(from.c_str()) != 0) {
            log::Warning(log::Category::Record, from.filename().string() + " stays beside " +
                                                    to.filename().string() + ": " +
                                                    std::generic_category().message(errno));
        }
        return MoveResult::Moved;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) {
        return Failure(error);
    }
    // Neither: the best left is to look first.
    if (std::filesystem::exists(to, error)) {
        return MoveResult::TargetExists;
    }
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return MoveResult::Moved;
    }
    return Failure(error);
}

}  // namespace vyra
