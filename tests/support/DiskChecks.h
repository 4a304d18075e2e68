#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What reaches the disk, and a disk that fills up, for the tests of the files' durability.
namespace vyra::testing_support {

// Stands in for fdatasync: flushes the same way and notes which file was flushed, at what size.
class SyncJournal {
public:
    struct Flush {
        std::filesystem::path file;  // its name at the moment of the flush
        std::uintmax_t bytes = 0;    // its size then: what a power cut just after it keeps
        std::size_t number = 0;      // 1 for the file's first flush, 2 for the next ...
    };

    // For FileFlusher and whoever takes one of its Sync functions.
    std::function<int(int descriptor)> Sync();
    std::vector<Flush> Flushes(const std::filesystem::path& file) const;
    // The first flush that satisfies the condition, waited for until the deadline.
    std::optional<Flush> WaitForFlush(const std::function<bool(const Flush&)>& condition,
                                      std::chrono::milliseconds deadline);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_flushed;
    std::vector<Flush> m_flushes;
};

// A small tmpfs that only this test sees: mounted in the mount namespace of a child process made
// for it, and reached through that child's root in /proc, so nothing outside the test ever sees
// it and it goes with the child. Needs the right to make a mount namespace (root, or a user
// namespace where they are allowed); otherwise Reason() says why it is missing.
class PrivateFileSystem {
public:
    explicit PrivateFileSystem(std::size_t bytes);
    ~PrivateFileSystem();
    PrivateFileSystem(const PrivateFileSystem&) = delete;
    PrivateFileSystem& operator=(const PrivateFileSystem&) = delete;

    bool Mounted() const { return !m_root.empty(); }
    const std::string& Reason() const { return m_reason; }
    // Its root, as this process reaches it.
    const std::filesystem::path& Root() const { return m_root; }
    // Writes a file until not one more byte fits; removing it makes room again.
    std::filesystem::path Fill() const;

private:
    pid_t m_child = -1;
    std::filesystem::path m_mountPoint;
    std::filesystem::path m_root;
    std::string m_reason;
};

}  // namespace vyra::testing_support
