#include "server/engine/RecordingRenamer.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace vyra {

bool RecordingRenamer::Rename(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (!error) {
        return true;
    }
    std::lock_guard lock(m_mutex);
    m_kept.push_back({{from, to, error.message()}, false});
    return false;
}

std::vector<RecordingRenamer::Failure> RecordingRenamer::TakeNewFailures() {
    std::lock_guard lock(m_mutex);
    std::vector<Failure> failures;
    for (Kept& kept : m_kept) {
        if (!kept.reported) {
            kept.reported = true;
            failures.push_back(kept.failure);
        }
    }
    return failures;
}

void RecordingRenamer::RetryAll() {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_kept, [](const Kept& kept) {
        std::error_code error;
        if (!fs::exists(kept.failure.from, error) && !error) {
            return true;
        }
        fs::rename(kept.failure.from, kept.failure.to, error);
        return !error;
    });
}

std::size_t RecordingRenamer::Pending() const {
    std::lock_guard lock(m_mutex);
    return m_kept.size();
}

}  // namespace vyra
