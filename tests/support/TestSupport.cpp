#include "TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vyra::testing_support {

std::chrono::system_clock::time_point LocalMoment(int year, int month, int day, int hour,
                                                  int minute, int second) {
    std::tm local{};
    // The structure counts years from 1900 and months from 0, so December 2026 becomes 126 and 11.
    // With tm_isdst at -1, mktime works out itself whether summer time applies.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

bool ShowsCode(std::string_view text, std::string_view code) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // A rejected match does not end the search. In "51000 1000" the code 1000 is first found at 1,
    // after the digit 5, and then at 6, where it stands alone. Going on from at + 1 also finds
    // overlapping matches.
    for (std::size_t at = text.find(code); at != std::string_view::npos;
         at = text.find(code, at + 1)) {
        const std::size_t end = at + code.size();
        if ((at == 0 || !digit(text[at - 1])) && (end == text.size() || !digit(text[end]))) {
            return true;
        }
    }
    return false;
}

void WithoutFreeDescriptors(const std::function<void()>& what) {
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit lower = saved;
    lower.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
    ::setrlimit(RLIMIT_NOFILE, &lower);
    std::vector<int> held;
    for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY)) {
        held.push_back(fd);
    }
    what();
    for (const int fd : held) {
        ::close(fd);
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

std::filesystem::path MakeTemporaryFolder(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the X characters in this buffer and returns a pointer into it; the path
    // copies the text before the buffer goes.
    return ::mkdtemp(pattern.data());
}

std::vector<std::string> SortedNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TemporaryFolderTest::TemporaryFolderTest() : m_folder(MakeTemporaryFolder("vyra-test")) {}

TemporaryFolderTest::~TemporaryFolderTest() {
    std::error_code error;
    // The body runs before the iterator enters a folder, so a locked folder gets its rights back
    // in time to be read and emptied.
    for (auto& entry : std::filesystem::recursive_directory_iterator(m_folder, error)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
    }
    std::filesystem::remove_all(m_folder, error);
}

// Ports are taken below the kernel's range for outgoing connections (32768 and up here, and
// by default): a port the kernel hands out for a probe is free again once the probe closes, and
// any test running beside this one may get it for a connection of its own before the listener
// that wanted it binds, which then fails. Each test process starts at a point of its own, so
// processes that probe at the same moment seldom meet.
std::vector<int> FreePorts(std::size_t count) {
    constexpr int kLowest = 20000;
    constexpr int kHighest = 32767;
    static std::mutex lock;
    static int next = kLowest + static_cast<int>(static_cast<long long>(::getpid()) * 7919 %
                                                 (kHighest - kLowest));
    std::lock_guard guard(lock);
    // Every probe socket stays bound until all are chosen, so no port is chosen twice.
    std::vector<int> sockets;
    std::vector<int> ports;
    for (int tried = 0; ports.size() < count && tried <= kHighest - kLowest; ++tried) {
        const int port = next;
        next = next == kHighest ? kLowest : next + 1;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            sockets.push_back(fd);
            ports.push_back(port);
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    for (const int fd : sockets) {
        ::close(fd);
    }
    return ports;
}

int FreePort() {
    return FreePorts(1).front();
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace vyra::testing_support
