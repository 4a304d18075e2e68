#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "server/settings/SettingsStore.h"
#include "server/settings/UserHistory.h"

namespace vyra {

// Whether two codes are the same, taking as long whatever the first difference: the time of a
// refusal tells nothing about the code.
bool SameCode(std::string_view presented, std::string_view stored);

// Who may do what over the network: the PASSWORD group's access code and its two rights
// ("VIDEO REQUIRES PASSWORD", "SETTINGS REQUIRES PASSWORD", each on while its status is
// "ENABLED"). Codes are presented and the rights re-read on the user-interface thread; the
// rights are also read by the frame senders.
class AccessGuard {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Wrong codes an address may present in kLockWindow before it is refused unheard.
    static constexpr int kWrongCodesAllowed = 5;
    static constexpr std::chrono::seconds kLockWindow{60};

    AccessGuard(
        SettingsStore& store, UserHistory& history,
        Clock clock = [] { return std::chrono::steady_clock::now(); });

    // Reads the rights afresh from the settings.
    void Refresh();
    bool SettingsNeedCode() const { return m_settingsNeedCode; }
    bool VideoNeedsCode() const { return m_videoNeedsCode; }

    // A code presented by a peer for a connection ("CONTROL", "VIDEO 03"): true when it is the
    // code and the address is not locked out. Either way one user history entry says so.
    bool Present(const std::string& peerAddress, int peerPort, std::string_view connection,
                 std::string_view code);

private:
    bool LockedOut(const std::string& peerAddress, std::chrono::steady_clock::time_point now);

    SettingsStore& m_store;
    UserHistory& m_history;
    Clock m_clock;
    std::atomic<bool> m_settingsNeedCode{true};
    std::atomic<bool> m_videoNeedsCode{true};
    // The times of each address's recent wrong codes, oldest first.
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> m_wrongCodes;
};

}  // namespace vyra
