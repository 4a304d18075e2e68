#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/log/Log.h"

namespace vyra {

// Makes the entries of a folder durable: a file made, renamed or removed in it is only on the
// disk once its folder is flushed. On failure errno says why.
bool SyncFolder(const std::filesystem::path& folder);

// Flushes files to the disk from a thread of its own, so that whoever writes them never waits
// for the disk and a power cut loses about one interval of each at most. Any descriptor of a
// file flushes all of it, so the flusher opens the files itself, for reading only. A failed
// flush is logged in its category, once for each file and reason.
class FileFlusher {
public:
    // fdatasync, unless a test counts the calls. Called from the flusher's thread and from
    // Release's caller.
    using Sync = std::function<int(int descriptor)>;

    FileFlusher(std::chrono::milliseconds interval, log::Category category,
                Sync sync = &::fdatasync);
    // Flushes what is held or asked a last time, then stops.
    ~FileFlusher();
    FileFlusher(const FileFlusher&) = delete;
    FileFlusher& operator=(const FileFlusher&) = delete;

    // For a file another writer fills (a recording): flushed every interval until Release,
    // which flushes it a last time and says whether that worked. Keep is false when the file
    // cannot be opened (errno says why).
    bool Keep(const std::filesystem::path& file);
    bool Release(const std::filesystem::path& file);
    // For a file just written to (a history line): flushed once, at once when the last round of
    // flushes is an interval ago, else at the end of that interval; a burst of asks meanwhile
    // makes one flush.
    void FlushSoon(const std::filesystem::path& file);

private:
    struct Descriptor;
    struct Entry {
        std::shared_ptr<Descriptor> descriptor;
        bool kept = false;
        bool asked = false;
    };

    bool Open(const std::filesystem::path& file, Entry& entry);
    bool Flush(const std::filesystem::path& file, const Descriptor& descriptor);
    void StartLocked();
    void Run();
    bool HasWorkLocked() const;

    const std::chrono::milliseconds m_interval;
    const log::Category m_category;
    const Sync m_sync;
    log::RepeatGuard m_troubles;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::filesystem::path, Entry> m_files;
    std::chrono::steady_clock::time_point m_lastRound{};
    bool m_stopping = false;
    // Started by the first file, so that a flusher nobody uses costs no thread.
    std::thread m_thread;
};

}  // namespace vyra
