#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/FileMoves.h"

namespace vyra {

// Gives finished recordings their final names, never in place of another file: when the name is
// taken (a camera that started twice within a second), "_2", "_3" ... go before the extension,
// which the archive's name rule reads past. A rename that fails is kept and tried again at
// every maintenance pass, so a passing fault never leaves a recording under its start-only name
// for good; each failure is handed out once to be reported. Safe to use from several threads.
class RecordingRenamer {
public:
    struct Failure {
        std::filesystem::path from;
        std::filesystem::path to;
        std::string reason;
    };

    // Renames at once; true when done. On failure the rename is kept for RetryAll.
    bool Rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // How a file is moved without replacing another; tests put in one that fails.
    using Mover =
        std::function<MoveResult(const std::filesystem::path& from, const std::filesystem::path& to,
                                 std::error_code& error)>;
    void UseMover(Mover mover);
    // The failures not handed out before, oldest first.
    std::vector<Failure> TakeNewFailures();
    // Tries every kept rename again; those that succeed (or whose file is gone) are forgotten.
    void RetryAll();
    std::size_t Pending() const;

private:
    // Moves the recording to `to`, or to the first free suffixed form of it.
    bool MoveToFreeName(const std::filesystem::path& from, const std::filesystem::path& to,
                        std::error_code& error) const;

    struct Kept {
        Failure failure;
        bool reported = false;
    };

    mutable std::mutex m_mutex;
    std::vector<Kept> m_kept;
    Mover m_move = RenameWithoutReplacing;
};

}  // namespace vyra
