#include "server/net/LiveSessions.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/log/Log.h"

namespace vyra {

LiveSessions::LiveSessions(std::chrono::seconds lifetime, Clock clock)
    : m_lifetime(lifetime), m_clock(std::move(clock)) {}

std::string LiveSessions::Open() {
    std::array<std::uint8_t, 16> random{};
    std::size_t filled = 0;
    while (filled < random.size()) {
        const ssize_t got = ::getrandom(random.data() + filled, random.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Without random bits no session can be given; every login is refused.
            static log::RepeatGuard failures;
            const std::string reason = std::generic_category().message(errno);
            if (failures.IsNew("getrandom", reason)) {
                log::Error(log::Category::Http, "no session can be made: " + reason);
            }
            return {};
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (const std::uint8_t byte : random) {
        token.push_back(kDigits[byte >> 4]);
        token.push_back(kDigits[byte & 0x0F]);
    }
    const auto now = m_clock();
    DropExpired(now);
    if (m_expiries.size() >= kMaxSessions) {
        // Every session lasts as long, so the one that expires first is the oldest.
        m_expiries.erase(
            std::min_element(m_expiries.begin(), m_expiries.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    m_expiries[token] = now + m_lifetime;
    return token;
}

bool LiveSessions::IsOpen(std::string_view token) {
    if (token.empty()) {
        return false;
    }
    const auto found = m_expiries.find(std::string(token));
    if (found == m_expiries.end()) {
        return false;
    }
    if (m_clock() >= found->second) {
        m_expiries.erase(found);
        return false;
    }
    return true;
}

void LiveSessions::DropExpired(std::chrono::steady_clock::time_point now) {
    std::erase_if(m_expiries, [now](const auto& entry) { return now >= entry.second; });
}

}  // namespace vyra
