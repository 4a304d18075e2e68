/*
 * Gives the tests fixed local times, temporary folders, unused ports and a search for a code as a
 * separate number. Folders are made by the fixture's constructor and removed by its destructor,
 * while ports are only found, not held: the caller has to bind them itself.
 */
#include "TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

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

std::filesystem::path MakeTemporaryFolder(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the X characters in this buffer and returns a pointer into it; the path
    // copies the text before the buffer goes.
    return ::mkdtemp(pattern.data());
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

std::vector<int> FreePorts(std::size_t count) {
    // Every probe socket stays bound until all are chosen: a port released at once may be handed
    // out again by the next probe, and two listeners would then want one port.
    std::vector<int> sockets;
    std::vector<int> ports;
    // The port is left at 0, which makes bind pick an unused one; getsockname then tells which.
    for (std::size_t i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        sockets.push_back(fd);
        ports.push_back(ntohs(address.sin_port));
    }
    for (const int fd : sockets) {
        ::close(fd);
    }
    return ports;
}

int FreePort() {
    return FreePorts(1).front();
}

}  // namespace vyra::testing_support
