#include "platform/system/SingleInstance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/log/Log.h"

namespace vyra {
namespace {

void TellRefused(int error) {
    log::Error(log::Category::Station, "the single-instance guard cannot be taken: " +
                                           std::generic_category().message(error));
}

}  // namespace

SingleInstance::SingleInstance(std::string name) : m_name(std::move(name)) {}

SingleInstance::~SingleInstance() {
    Release();
}

bool SingleInstance::Acquire() {
    if (IsHeld()) {
        return true;
    }
    sockaddr_un address{};
    // A leading zero byte puts the name in the abstract namespace; a cut name could clash with
    // another guard, so names that do not fit are refused.
    if (m_name.empty() || m_name.size() + 1 > sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, m_name.data(), m_name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + m_name.size());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        TellRefused(errno);
        return false;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        // In use is the one answer that means another instance runs.
        if (errno != EADDRINUSE) {
            TellRefused(errno);
        }
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool SingleInstance::IsHeld() const {
    return m_fd >= 0;
}

void SingleInstance::Release() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace vyra
