/*
 * Writes connections to the user history, one by one or as a count per address and minute.
 * Connected writes everything for an address known to have presented the code; for others it
 * writes up to a limit and then only counts, and one shared minute takes the addresses that find
 * the table full. Ended minutes are noticed when the same address connects again or when Flush
 * runs, so Flush has to be called for the last counts to appear.
 */
#include "server/net/ConnectionHistory.h"

#include <algorithm>

namespace vyra {

ConnectionHistory::ConnectionHistory(UserHistory& history, Clock clock)
    : m_history(history), m_clock(std::move(clock)) {}

void ConnectionHistory::Connected(const std::string& address, int port, std::string_view channel) {
    const TimePoint now = m_clock();
    const auto written = [&] {
        Write(address, port, channel, "CONNECTED");
        // Remembered so that Disconnected writes the going even if the minute has long ended.
        m_writtenOpen.emplace(address, port, std::string(channel));
    };
    if (Known(address, now)) {
        written();
        return;
    }
    Minute* minute = MinuteOf(address, now);
    if (minute == nullptr) {
        if (m_others.connections > 0 && now - m_others.start >= kMinute) {
            EndMinute(kOtherAddresses, m_others, "OTHER ADDRESSES");
            m_others = {};
        }
        if (m_others.connections == 0) {
            m_others.start = now;
        }
        ++m_others.connections;
        return;
    }
    // Counts the written ones too: 50 connections in a minute give 20 lines and then one count of
    // 50.
    ++minute->connections;
    if (minute->written < kLinesPerMinute) {
        ++minute->written;
        written();
    }
}

void ConnectionHistory::Disconnected(const std::string& address, int port,
                                     std::string_view channel) {
    const bool cameWritten = m_writtenOpen.erase({address, port, std::string(channel)}) > 0;
    // A known address has its going written even when its coming was only counted, before it gave
    // the code.
    if (cameWritten || Known(address, m_clock())) {
        Write(address, port, channel, "DISCONNECTED");
    }
}

void ConnectionHistory::CodeAccepted(const std::string& address) {
    // Each right code starts the twelve hours again.
    m_known[address] = m_clock();
    if (m_known.size() > kMaxKnownAddresses) {
        m_known.erase(std::min_element(m_known.begin(), m_known.end(),
                                       [](auto& a, auto& b) { return a.second < b.second; }));
    }
}

void ConnectionHistory::ForgetCodes() {
    m_known.clear();
}

bool ConnectionHistory::Known(const std::string& address, TimePoint now) {
    const auto found = m_known.find(address);
    if (found == m_known.end()) {
        return false;
    }
    if (now - found->second >= kKnownFor) {
        m_known.erase(found);
        return false;
    }
    return true;
}

ConnectionHistory::Minute* ConnectionHistory::MinuteOf(const std::string& address, TimePoint now) {
    const auto found = m_minutes.find(address);
    if (found != m_minutes.end()) {
        if (now - found->second.start >= kMinute) {
            // The old count has to be written before the fresh minute replaces it.
            EndMinute(address, found->second, address);
            found->second = Minute{now};
        }
        return &found->second;
    }
    if (m_minutes.size() >= kMaxCountedAddresses) {
        // Ended minutes are cleared only now that room is needed; if all are still running, the
        // caller counts under the others.
        Flush();
    }
    if (m_minutes.size() >= kMaxCountedAddresses) {
        return nullptr;
    }
    return &m_minutes.emplace(address, Minute{now}).first->second;
}

void ConnectionHistory::Flush(bool all) {
    const TimePoint now = m_clock();
    for (auto it = m_minutes.begin(); it != m_minutes.end();) {
        // With all, running minutes are removed as well, so their addresses start again with a
        // full allowance of lines.
        if (all || now - it->second.start >= kMinute) {
            EndMinute(it->first, it->second, it->first);
            it = m_minutes.erase(it);
        } else {
            ++it;
        }
    }
    if (m_others.connections > 0 && (all || now - m_others.start >= kMinute)) {
        EndMinute(kOtherAddresses, m_others, "OTHER ADDRESSES");
        m_others = {};
    }
}

bool ConnectionHistory::CountsPending() const {
    // The shared minute never writes single lines, so any connection in it is still to be
    // reported.
    return m_others.connections > 0 ||
           std::any_of(m_minutes.begin(), m_minutes.end(), [](const auto& entry) {
               return entry.second.connections > entry.second.written;
           });
}

void ConnectionHistory::EndMinute(std::string_view user, const Minute& minute,
                                  std::string_view from) {
    if (minute.connections > minute.written) {
        m_history.AppendUserHistory(user, "INTERNET",
                                    std::to_string(minute.connections) + " CONNECTIONS FROM " +
                                        std::string(from) + " IN THE LAST MINUTE");
    }
}

void ConnectionHistory::Write(const std::string& address, int port, std::string_view channel,
                              std::string_view event) {
    m_history.AppendUserHistory(
        address, "INTERNET",
        "PORT " + std::to_string(port) + " " + std::string(channel) + " " + std::string(event));
}

}  // namespace vyra
