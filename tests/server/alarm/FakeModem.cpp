#include "FakeModem.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace vyra::testing_support {

FakeModem::FakeModem(std::map<std::string, std::string> dialAnswers)
    : m_dialAnswers(std::move(dialAnswers)) {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) {
        m_device = ::ptsname(m_master);
    }
    m_thread = std::thread([this] { Answer(); });
}

FakeModem::~FakeModem() {
    m_closing = true;
    m_thread.join();
    if (m_master >= 0) {
        ::close(m_master);
    }
}

std::vector<std::string> FakeModem::Commands() const {
    const std::lock_guard lock(m_lock);
    return m_commands;
}

void FakeModem::Answer() {
    std::string pending;
    char buffer[256];
    while (!m_closing && m_master >= 0) {
        pollfd ready{m_master, POLLIN, 0};
        if (::poll(&ready, 1, 20) <= 0 || (ready.revents & POLLIN) == 0) {
            continue;
        }
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got <= 0) {
            continue;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\r')) != std::string::npos;) {
            const std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            {
                const std::lock_guard lock(m_lock);
                m_commands.push_back(command);
            }
            std::string answer = "OK";
            if (command.starts_with("ATD")) {
                const std::string number = command.substr(3, command.size() - 4);
                if (const auto found = m_dialAnswers.find(number); found != m_dialAnswers.end()) {
                    answer = found->second;
                }
            }
            const std::string reply = "\r\n" + answer + "\r\n";
            [[maybe_unused]] const ssize_t written = ::write(m_master, reply.data(), reply.size());
        }
    }
}

}  // namespace vyra::testing_support
