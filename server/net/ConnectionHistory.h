#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "server/settings/UserHistory.h"

namespace vyra {

// The user history's lines of connections that come and go ("PORT 51000 CONTROL CONNECTED"),
// kept within bounds whoever connects. Every address has its first connections of a minute
// written one line each, coming and going, and an address that presented the access code all of
// them. Beyond those a stranger's connections are only counted, and its minute ends in one line
// "N CONNECTIONS FROM ADDRESS IN THE LAST MINUTE": a connection flood costs the history a few
// dozen lines a minute per address instead of two lines per connection. UI thread only.
class ConnectionHistory {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A viewer opens seventeen connections at once (control and sixteen cameras), before it
    // presents any code, and fetches its page: an owner's start is written whole.
    static constexpr int kLinesPerMinute = 20;
    static constexpr std::chrono::seconds kMinute{60};
    // Addresses counted at a time; the connections of any further ones are counted together,
    // under the user kOtherAddresses.
    static constexpr std::size_t kMaxCountedAddresses = 256;
    static constexpr std::string_view kOtherAddresses = "OTHERS";
    // Addresses remembered for having presented the code, and for how long.
    static constexpr std::size_t kMaxKnownAddresses = 64;
    static constexpr std::chrono::hours kKnownFor{12};

    explicit ConnectionHistory(
        UserHistory& history, Clock clock = [] { return std::chrono::steady_clock::now(); });

    // channel as the lines name it: "CONTROL", "HTTP", "VIDEO 01".
    void Connected(const std::string& address, int port, std::string_view channel);
    void Disconnected(const std::string& address, int port, std::string_view channel);
    // The address presented the right code.
    void CodeAccepted(const std::string& address);
    // The code changed: no address is known for it any more.
    void ForgetCodes();
    // Writes the count of every minute that is over; with all, also of those still running.
    void Flush(bool all = false);
    // Whether a count waits to be written.
    bool CountsPending() const;

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Minute {
        TimePoint start;
        int connections = 0;  // all of the minute, written one by one or not
        int written = 0;
    };

    bool Known(const std::string& address, TimePoint now);
    // The address's minute at now, begun afresh when the last one is over; nullptr when the
    // table is full of running minutes.
    Minute* MinuteOf(const std::string& address, TimePoint now);
    // Writes the minute's count when it holds connections not written one by one.
    void EndMinute(std::string_view user, const Minute& minute, std::string_view from);
    void Write(const std::string& address, int port, std::string_view channel,
               std::string_view event);

    UserHistory& m_history;
    Clock m_clock;
    std::map<std::string, Minute> m_minutes;
    Minute m_others;                           // of the addresses the table had no room for
    std::map<std::string, TimePoint> m_known;  // when each address last presented the code
    // The connections open whose coming was written, so that their going is written too.
    // Bounded by the open connections.
    std::set<std::tuple<std::string, int, std::string>> m_writtenOpen;
};

}  // namespace vyra
