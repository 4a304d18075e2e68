/*
 * Flushes folders and files to the disk, the files mostly from one background thread. Keep and
 * FlushSoon open a file, mark its entry in m_files, start the thread if none runs and wake it; Run
 * then gathers the marked entries into a round and flushes them. Release takes an entry out and
 * flushes it on the caller's own thread. m_mutex guards the entries and the stop flag but is not
 * held during a flush, so a slow disk does not hold up the callers.
 */
#include "platform/files/FileSync.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace vyra {

bool SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    // The close may overwrite errno, so the reason of the fsync is put aside first.
    const int reason = errno;
    ::close(fd);
    errno = reason;
    return synced;
}

// Closes its descriptor when the last holder lets go. An entry and a running round share it, so a
// Release during the round cannot close the number while it is being flushed.
struct FileFlusher::Descriptor {
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() { ::close(fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    const int fd;
};

FileFlusher::FileFlusher(std::chrono::milliseconds interval, log::Category category, Sync sync)
    : m_interval(interval), m_category(category), m_sync(std::move(sync)) {}

FileFlusher::~FileFlusher() {
    {
        // Set under the mutex, or the thread could test the flag, miss the wake-up and sleep on
        // while the join waits for it.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool FileFlusher::Open(const std::filesystem::path& file, Entry& entry) {
    if (entry.descriptor) {
        return true;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    entry.descriptor = std::make_shared<Descriptor>(fd);
    return true;
}

bool FileFlusher::Keep(const std::filesystem::path& file) {
    std::lock_guard lock(m_mutex);
    // This makes the entry when it is missing. Open fails only for an entry without a descriptor,
    // which is a new one, so the erase below loses no earlier mark.
    Entry& entry = m_files[file];
    if (!Open(file, entry)) {
        const int reason = errno;
        m_files.erase(file);
        errno = reason;
        return false;
    }
    entry.kept = true;
    StartLocked();
    m_changed.notify_all();
    return true;
}

bool FileFlusher::Release(const std::filesystem::path& file) {
    std::shared_ptr<Descriptor> descriptor;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_files.find(file);
        if (found == m_files.end()) {
            return true;
        }
        descriptor = std::move(found->second.descriptor);
        m_files.erase(found);
    }
    return Flush(file, *descriptor);
}

void FileFlusher::FlushSoon(const std::filesystem::path& file) {
    std::lock_guard lock(m_mutex);
    Entry& entry = m_files[file];
    if (!Open(file, entry)) {
        const std::string reason = std::generic_category().message(errno);
        m_files.erase(file);
        if (m_troubles.IsNew(file.string(), reason)) {
            log::Error(m_category, file.filename().string() +
                                       " cannot be opened to be flushed to the disk: " + reason);
        }
        return;
    }
    entry.asked = true;
    StartLocked();
    m_changed.notify_all();
}

bool FileFlusher::Flush(const std::filesystem::path& file, const Descriptor& descriptor) {
    if (m_sync(descriptor.fd) == 0) {
        if (m_troubles.Clear(file.string())) {
            log::Info(m_category, file.filename().string() + " is flushed to the disk again");
        }
        return true;
    }
    const std::string reason = std::generic_category().message(errno);
    if (m_troubles.IsNew(file.string(), reason)) {
        log::Error(m_category,
                   file.filename().string() + " cannot be flushed to the disk: " + reason);
    }
    return false;
}

void FileFlusher::StartLocked() {
    if (!m_thread.joinable() && !m_stopping) {
        m_thread = std::thread([this] { Run(); });
    }
}

bool FileFlusher::HasWorkLocked() const {
    for (const auto& [file, entry] : m_files) {
        if (entry.kept || entry.asked) {
            return true;
        }
    }
    return false;
}

void FileFlusher::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // With an interval of 1000 ms and the last round at 5000, a file asked for at 5200 waits
        // until 6000; one asked for at 7000 goes at once.
        m_changed.wait(lock, [this] { return m_stopping || HasWorkLocked(); });
        // One round an interval at most; a stop ends the wait with a last round.
        m_changed.wait_until(lock, m_lastRound + m_interval, [this] { return m_stopping; });
        const bool last = m_stopping;
        std::vector<std::pair<std::filesystem::path, std::shared_ptr<Descriptor>>> round;
        for (auto it = m_files.begin(); it != m_files.end();) {
            Entry& entry = it->second;
            if (entry.kept || entry.asked) {
                round.emplace_back(it->first, entry.descriptor);
            }
            entry.asked = false;
            // A file that was only asked for leaves the map before its flush, so an ask that comes
            // during the flush makes a new entry and gets a round of its own.
            it = entry.kept ? std::next(it) : m_files.erase(it);
        }
        m_lastRound = std::chrono::steady_clock::now();
        lock.unlock();
        for (const auto& [file, descriptor] : round) {
            Flush(file, *descriptor);
        }
        lock.lock();
        if (last) {
            return;
        }
    }
}

}  // namespace vyra
