/*
 * Gives durability tests a journal of flushes and a file system of fixed size. The journal's Sync
 * function does a real fdatasync, appends a record under the mutex and wakes waiters; Flushes and
 * WaitForFlush search that shared list. The file system belongs to a forked child, which mounts a
 * tmpfs in its own mount namespace and reports through a pipe. The constructor waits for that
 * report and then sets either the root path or a reason, so Mounted has to be true before Fill is
 * used.
 */
#include "DiskChecks.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "TestSupport.h"

namespace vyra::testing_support {

std::function<int(int)> SyncJournal::Sync() {
    return [this](int descriptor) {
        // Size and name are taken before the flush, so bytes written while it runs are not counted
        // as kept; a failed fstat leaves the size at 0.
        struct stat info {};
        ::fstat(descriptor, &info);
        std::array<char, 4096> name{};
        const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
        const ssize_t length = ::readlink(link.c_str(), name.data(), name.size() - 1);
        const int result = ::fdatasync(descriptor);
        // Saved because the locking and allocating below may change errno, and the caller expects
        // the one from fdatasync.
        const int reason = errno;
        {
            std::lock_guard lock(m_mutex);
            Flush flush{std::string(name.data(), length > 0 ? length : 0),
                        static_cast<std::uintmax_t>(info.st_size), 1};
            for (const Flush& earlier : m_flushes) {
                flush.number += earlier.file == flush.file ? 1 : 0;
            }
            m_flushes.push_back(std::move(flush));
        }
        m_flushed.notify_all();
        errno = reason;
        return result;
    };
}

std::vector<SyncJournal::Flush> SyncJournal::Flushes(const std::filesystem::path& file) const {
    std::lock_guard lock(m_mutex);
    std::vector<Flush> found;
    for (const Flush& flush : m_flushes) {
        if (flush.file == file) {
            found.push_back(flush);
        }
    }
    return found;
}

std::optional<SyncJournal::Flush> SyncJournal::WaitForFlush(
    const std::function<bool(const Flush&)>& condition, std::chrono::milliseconds deadline) {
    std::unique_lock lock(m_mutex);
    std::optional<Flush> found;
    // The check runs under the mutex and once before waiting, so a flush already noted counts at
    // once; the condition must not call back into this journal, which would lock the mutex again.
    m_flushed.wait_for(lock, deadline, [&] {
        for (const Flush& flush : m_flushes) {
            if (condition(flush)) {
                found = flush;
                return true;
            }
        }
        return false;
    });
    return found;
}

namespace {

// What the child tells: the step that failed (0 for none) and its errno.
struct ChildReport {
    int failedStep = 0;
    int error = 0;
};

bool WriteText(const char* file, const char* text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written =
        ::write(fd, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
    ::close(fd);
    return written;
}

}  // namespace

PrivateFileSystem::PrivateFileSystem(std::size_t bytes)
    : m_mountPoint(MakeTemporaryFolder("vyra-disk")) {
    // Everything the child needs is made before it exists: after fork it only makes calls.
    const std::string mountPoint = m_mountPoint.string();
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    // For user 1000 this is "0 1000 1": id 0 inside stands for 1000 outside, for a range of one
    // id.
    const std::string uidMap = "0 " + std::to_string(::getuid()) + " 1\n";
    const std::string gidMap = "0 " + std::to_string(::getgid()) + " 1\n";
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        m_reason = "no pipe";
        return;
    }
    m_child = ::fork();
    if (m_child == 0) {
        ::close(report[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ChildReport said;
        // Root makes a mount namespace directly; anyone else through a user namespace.
        if (::unshare(CLONE_NEWNS) != 0) {
            // In a new user namespace setgroups has to be denied before an unprivileged process
            // may write gid_map, hence the order of the three writes below.
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
                said = {1, errno};
            } else if (!WriteText("/proc/self/setgroups", "deny") ||
                       !WriteText("/proc/self/uid_map", uidMap.c_str()) ||
                       !WriteText("/proc/self/gid_map", gidMap.c_str())) {
                said = {2, errno};
            }
        }
        // Without this a shared mount tree would pass the tmpfs on to the parent's namespace.
        if (said.failedStep == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
            said = {3, errno};
        }
        if (said.failedStep == 0 &&
            ::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str())) {
            said = {4, errno};
        }
        static_cast<void>(::write(report[1], &said, sizeof said));
        ::close(report[1]);
        // The namespace is reached through this process's /proc entry, so it sleeps until it is
        // killed.
        for (;;) {
            ::pause();
        }
    }
    ::close(report[1]);
    ChildReport said{5, 0};
    // With the parent's write end closed, a child that dies before reporting gives end of file
    // here instead of an endless wait.
    if (m_child < 0 || ::read(report[0], &said, sizeof said) != sizeof said) {
        said = {5, errno};
    }
    ::close(report[0]);
    if (said.failedStep != 0) {
        static const char* const steps[] = {"",
                                            "no mount namespace may be made here",
                                            "the user namespace cannot map this user",
                                            "the mounts cannot be made private",
                                            "no tmpfs may be mounted",
                                            "the child process did not start"};
        m_reason = std::string(steps[said.failedStep]) + " (" +
                   std::generic_category().message(said.error) + ")";
        return;
    }
    m_root = "/proc/" + std::to_string(m_child) + "/root" + mountPoint;
}

PrivateFileSystem::~PrivateFileSystem() {
    // A failed fork leaves -1 here, and kill with -1 would signal every process this user may
    // reach.
    if (m_child > 0) {
        ::kill(m_child, SIGKILL);
        ::waitpid(m_child, nullptr, 0);
    }
    std::error_code error;
    std::filesystem::remove_all(m_mountPoint, error);
}

std::filesystem::path PrivateFileSystem::Fill() const {
    const std::filesystem::path filler = m_root / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::string block(64 * 1024, 'x');
    // Halves the block from 65536 bytes down to 1 whenever a write falls short, so that even a gap
    // smaller than a block is filled.
    for (std::size_t size = block.size(); fd >= 0 && size > 0; size /= 2) {
        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return filler;
}

}  // namespace vyra::testing_support
