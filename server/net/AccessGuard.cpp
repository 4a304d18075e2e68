#include "server/net/AccessGuard.h"

#include <algorithm>

#include "platform/log/Log.h"
#include "protocol/SettingsCatalogue.h"

namespace vyra {

bool SameCode(std::string_view presented, std::string_view stored) {
    // Every byte of the longer one is looked at, whatever matches.
    const std::size_t length = std::max(presented.size(), stored.size());
    unsigned difference = presented.size() == stored.size() ? 0u : 1u;
    for (std::size_t i = 0; i < length; ++i) {
        const auto a = static_cast<unsigned char>(i < presented.size() ? presented[i] : 0);
        const auto b = static_cast<unsigned char>(i < stored.size() ? stored[i] : 0);
        difference |= static_cast<unsigned>(a ^ b);
    }
    return difference == 0 && !stored.empty();
}

AccessGuard::AccessGuard(SettingsStore& store, UserHistory& history, Clock clock)
    : m_store(store), m_history(history), m_clock(std::move(clock)) {
    Refresh();
}

void AccessGuard::Refresh() {
    const SettingsGroup password = m_store.Read(GroupKey::Password);
    m_videoNeedsCode = password.statuses.at(1) == kStatusEnabled;
    m_settingsNeedCode = password.statuses.at(2) == kStatusEnabled;
}

bool AccessGuard::LockedOut(const std::string& peerAddress,
                            std::chrono::steady_clock::time_point now) {
    auto found = m_wrongCodes.find(peerAddress);
    if (found == m_wrongCodes.end()) {
        return false;
    }
    auto& times = found->second;
    while (!times.empty() && now - times.front() >= kLockWindow) {
        times.pop_front();
    }
    if (times.empty()) {
        m_wrongCodes.erase(found);
        return false;
    }
    return static_cast<int>(times.size()) >= kWrongCodesAllowed;
}

bool AccessGuard::Present(const std::string& peerAddress, int peerPort, std::string_view connection,
                          std::string_view code) {
    const auto now = m_clock();
    const std::string where =
        "PORT " + std::to_string(peerPort) + " " + std::string(connection) + " ACCESS CODE ";
    // What was presented is never said, right or wrong: a wrong code is often a typo of the
    // right one.
    const auto tell = [&](const char* outcome) {
        log::Detail(log::Category::Net, [&] {
            return peerAddress + ":" + std::to_string(peerPort) + ": " + std::string(connection) +
                   " access code " + outcome;
        });
    };
    if (LockedOut(peerAddress, now)) {
        tell("refused (too many wrong codes)");
        m_history.AppendUserHistory(peerAddress, "INTERNET",
                                    where + "REFUSED (TOO MANY WRONG CODES)");
        return false;
    }
    if (SameCode(code, m_store.Read(GroupKey::Password).values.at(0))) {
        tell("accepted");
        m_history.AppendUserHistory(peerAddress, "INTERNET", where + "ACCEPTED");
        return true;
    }
    auto& wrong = m_wrongCodes[peerAddress];
    wrong.push_back(now);
    tell("refused");
    if (static_cast<int>(wrong.size()) == kWrongCodesAllowed) {
        log::Warning(log::Category::Net, peerAddress + " gave " +
                                             std::to_string(kWrongCodesAllowed) +
                                             " wrong access codes within a minute; it is locked "
                                             "out until the oldest is a minute old");
    }
    m_history.AppendUserHistory(peerAddress, "INTERNET", where + "REFUSED");
    return false;
}

}  // namespace vyra
