/*
 * Tries a move under the wanted name and then under suffixed ones, and keeps the moves that failed
 * in a list that RetryAll works through later. One mutex guards the list and the mover and stays
 * held during the moves themselves, so that even Pending waits for disk work in progress.
 */
#include "server/engine/RecordingRenamer.h"

#include <algorithm>
#include <system_error>

#include "platform/files/FileSync.h"

namespace fs = std::filesystem;

namespace vyra {

namespace {

// Enough for every camera to restart many times within one second.
constexpr int kLastSuffix = 99;

}  // namespace

void RecordingRenamer::UseMover(Mover mover) {
    std::lock_guard lock(m_mutex);
    m_move = std::move(mover);
}

bool RecordingRenamer::MoveToFreeName(const fs::path& from, const fs::path& to,
                                      std::error_code& error) const {
    fs::path candidate = to;
    // The first pass tries the plain name and each later pass the one made before it, so the bound
    // of one more than kLastSuffix is what gets _99 tried; the _100 made last is not.
    for (int suffix = 2; suffix <= kLastSuffix + 1; ++suffix) {
        switch (m_move(from, candidate, error)) {
            case MoveResult::Moved:
                // Until its folder is flushed, a power cut can bring the old name back.
                SyncFolder(candidate.parent_path());
                return true;
            case MoveResult::Failed:
                return false;
            case MoveResult::TargetExists:
                candidate = to.parent_path() / (to.stem().string() + "_" + std::to_string(suffix) +
                                                to.extension().string());
                break;
        }
    }
    error = std::make_error_code(std::errc::file_exists);
    return false;
}

bool RecordingRenamer::Rename(const fs::path& from, const fs::path& to) {
    std::lock_guard lock(m_mutex);
    std::error_code error;
    if (MoveToFreeName(from, to, error)) {
        return true;
    }
    // The wanted name is kept, not the last suffixed one, so a retry starts from the plain name
    // again.
    m_kept.push_back({{from, to, error.message()}, false});
    return false;
}

std::vector<RecordingRenamer::Failure> RecordingRenamer::TakeNewFailures() {
    std::lock_guard lock(m_mutex);
    std::vector<Failure> failures;
    for (Kept& kept : m_kept) {
        if (!kept.reported) {
            // Only marked, not removed: the entry has to stay for RetryAll.
            kept.reported = true;
            failures.push_back(kept.failure);
        }
    }
    return failures;
}

void RecordingRenamer::RetryAll() {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_kept, [this](const Kept& kept) {
        std::error_code error;
        // exists also returns false when it cannot tell, so the error must be clear before the
        // file counts as gone.
        if (!fs::exists(kept.failure.from, error) && !error) {
            return true;
        }
        return MoveToFreeName(kept.failure.from, kept.failure.to, error);
    });
}

std::size_t RecordingRenamer::Pending() const {
    std::lock_guard lock(m_mutex);
    return m_kept.size();
}

}  // namespace vyra
