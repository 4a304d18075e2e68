#pragma once

#include <filesystem>
#include <system_error>

namespace vyra {

enum class MoveResult { Moved, TargetExists, Failed };

// Renames a file within its file system and never replaces another file: when the target
// exists, nothing is moved. error tells why a move failed.
MoveResult RenameWithoutReplacing(const std::filesystem::path& from,
                                  const std::filesystem::path& to, std::error_code& error);

}  // namespace vyra
