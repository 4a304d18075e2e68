#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace vyra {

// Gives finished recordings their final names. A rename that fails is kept and tried again at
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
    // The failures not handed out before, oldest first.
    std::vector<Failure> TakeNewFailures();
    // Tries every kept rename again; those that succeed (or whose file is gone) are forgotten.
    void RetryAll();
    std::size_t Pending() const;

private:
    struct Kept {
        Failure failure;
        bool reported = false;
    };

    mutable std::mutex m_mutex;
    std::vector<Kept> m_kept;
};

}  // namespace vyra
