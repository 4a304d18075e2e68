#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>

#include "protocol/SettingsCatalogue.h"

// What the whole station shares and what exists before its main window: the folders beside the
// program, the process-wide file locks, the history flag and the clock.
namespace vyra {

using WallClock = std::function<std::chrono::system_clock::time_point()>;
WallClock SystemWallClock();

struct AppFolders {
    std::filesystem::path program;
    std::filesystem::path video;
    std::filesystem::path history;
    std::filesystem::path settings;

    // Data lives beside the program: moving the program moves its data.
    static AppFolders ForProgramFolder(const std::filesystem::path& programFolder);
    // The folder of the running executable.
    static std::filesystem::path ExecutableFolder();
    // Creates the three sub-folders that are missing; failures are left for their users to meet.
    // The settings folder holds the access code, so only its owner may read it: its mode is made
    // 0700 at every start, also when it was there already.
    void CreateSubFolders() const;
};

// One lock per settings group (in catalogue order), then one per shared file family.
enum class LockId {
    UserHistory = kGroupCount,
    VideoArchive,
    ViewerPage,
    ModemLine,
    ModemPlayback,
};
inline constexpr int kProcessLockCount = kGroupCount + 5;

// Each lock is held around one file operation only, never two at once. They are re-entrant so
// that a writer may read the old contents of its own group.
class ProcessLocks {
public:
    std::recursive_mutex& Of(LockId id) { return m_locks.at(static_cast<std::size_t>(id)); }
    std::recursive_mutex& Of(GroupKey key) { return m_locks.at(static_cast<std::size_t>(key)); }

private:
    std::array<std::recursive_mutex, kProcessLockCount> m_locks;
};

// Whether user actions go to the user history. Readers tolerate a stale value.
class HistoryFlag {
public:
    bool IsOn() const { return m_on.load(std::memory_order_relaxed); }
    void Set(bool on) { m_on.store(on, std::memory_order_relaxed); }

private:
    std::atomic<bool> m_on{true};
};

}  // namespace vyra
