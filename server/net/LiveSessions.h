#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vyra {

// The browsers that presented the right access code: a random token each, handed out as a
// cookie and good until it expires or the code's rights change. UI thread only.
class LiveSessions {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Beyond this many the oldest session goes: a flood of logins cannot fill the memory.
    static constexpr std::size_t kMaxSessions = 1024;

    LiveSessions(
        std::chrono::seconds lifetime,
        Clock clock = [] { return std::chrono::steady_clock::now(); });

    // A new session's token: 128 random bits as 32 hexadecimal digits; empty when the system
    // has no randomness to give.
    std::string Open();
    bool IsOpen(std::string_view token);
    void CloseAll() { m_expiries.clear(); }
    std::size_t Count() const { return m_expiries.size(); }

private:
    void DropExpired(std::chrono::steady_clock::time_point now);

    std::chrono::seconds m_lifetime;
    Clock m_clock;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> m_expiries;
};

}  // namespace vyra
