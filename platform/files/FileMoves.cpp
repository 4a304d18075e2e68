#include "platform/files/FileMoves.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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
        ::unlink(from.c_str());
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
