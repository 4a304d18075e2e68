#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/events/StationEvents.h"
#include "server/settings/SettingsStore.h"
#include "server/settings/UserHistory.h"

namespace vyra {

// Whether two codes are the same, taking as long whatever the first difference: the time of a
// refusal tells nothing about the code.
bool SameCode(std::string_view presented, std::string_view stored);

// The block of addresses one party holds, which wrong codes are counted by: an IPv4 address
// (also as an IPv4-mapped IPv6 address), or an IPv6 address's /64 ("2001:db8:1:2::/64"),
// which a single subscriber gets whole. Text that is no address stands for itself.
std::string AddressBlock(std::string_view peerAddress);

// Wrong codes heard from all addresses together. The budget allows kCapacity at once and one
// more each time its refill interval passes; every time it runs out the interval doubles, up
// to kSlowestRefill, and each interval that passes with the budget whole halves it again.
class WrongCodeBudget {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr int kCapacity = 10;
    static constexpr std::chrono::seconds kFastestRefill{6};
    static constexpr std::chrono::seconds kSlowestRefill{300};

    explicit WrongCodeBudget(TimePoint now) : m_since(now) {}

    // Brings back what came back by now.
    void Update(TimePoint now);
    bool HasRoom() const { return m_left > 0; }
    bool IsWhole() const { return m_left == kCapacity; }
    std::chrono::seconds Refill() const { return m_refill; }
    // One wrong code was heard; HasRoom() must hold. True when it was the budget's last.
    bool Take(TimePoint now);

private:
    int m_left = kCapacity;
    std::chrono::seconds m_refill = kFastestRefill;
    // When the interval running now began.
    TimePoint m_since;
};

// Who may do what over the network: the PASSWORD group's access code and its two rights
// ("VIDEO REQUIRES PASSWORD", "SETTINGS REQUIRES PASSWORD", each on while its status is
// "ENABLED"), and how many codes may be tried. Codes are presented and the rights re-read on
// the user-interface thread; the rights are also read by the frame senders.
//
// A code is refused unheard while its address block is locked out (kWrongCodesAllowed wrong
// codes in kLockWindow), and while the station-wide WrongCodeBudget is spent, unless the block
// is trusted: it gave the right code before and no wrong one since. So guessing from many
// addresses gains a few codes a minute over all of them, while the owner's viewers go on being
// heard. The budget running out is a burst: an event, a notice on the screen until the budget
// is whole again, and a history line at its start and its end. The code a trusted block had
// before the last change is refused without counting: a viewer presents it on every connection
// it makes again after the change.
class AccessGuard {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Wrong codes an address block may present in kLockWindow before it is refused unheard.
    static constexpr int kWrongCodesAllowed = 5;
    static constexpr std::chrono::seconds kLockWindow{60};
    // Refused codes after which a connection is closed.
    static constexpr int kRefusalsPerConnection = 3;
    // Blocks whose wrong codes are remembered; the one quiet longest is forgotten first.
    static constexpr std::size_t kMaxTrackedBlocks = 4096;
    // Trusted blocks remembered; the one that gave its code longest ago is forgotten first.
    static constexpr std::size_t kMaxTrustedBlocks = 64;
    // Refusals of a burst that get a history entry each; the rest are counted in its last one.
    static constexpr std::uint64_t kBurstRefusalsInHistory = 10;
    // Times a trusted block may present the former code without it counting as a wrong one: a
    // viewer's control and sixteen video connections, twice over.
    static constexpr int kFormerCodeUses = 34;

    AccessGuard(
        SettingsStore& store, UserHistory& history, StationEvents& events,
        Clock clock = [] { return std::chrono::steady_clock::now(); });

    // Reads the code and the rights afresh from the settings.
    void Refresh();
    bool SettingsNeedCode() const { return m_settingsNeedCode; }
    bool VideoNeedsCode() const { return m_videoNeedsCode; }
    // Counts the changes of the code; a connection keeps the count of the code it presented.
    std::uint64_t CodeEpoch() const { return m_codeEpoch; }
    // Counts the changes that take access away: the code changed or a right switched on.
    std::uint64_t Revocations() const { return m_revocations; }
    // Whether a connection may go on as the code and rights are now: it needs no code, or it
    // presented the code of this epoch.
    bool Admits(bool presentedCode, std::uint64_t codeEpoch, bool needsCode) const {
        return !needsCode || (presentedCode && codeEpoch == m_codeEpoch);
    }

    // A code presented by a peer for a connection ("CONTROL", "VIDEO 03"): true when it is the
    // code and it was heard. A user history entry says so for every code heard; of those refused
    // unheard, for the first of a lock-out and the first of a burst, since a guesser's flood
    // would fill the disk.
    bool Present(const std::string& peerAddress, int peerPort, std::string_view connection,
                 std::string_view code);
    // Ends a burst once the budget is whole again; called now and then.
    void Tick();
    // Told of every right code heard, from a connection of any kind.
    using CodeAccepted = std::function<void(const std::string& peerAddress)>;
    void SetCodeAccepted(CodeAccepted codeAccepted) { m_codeAccepted = std::move(codeAccepted); }

    std::size_t TrackedBlocks() const { return m_wrongCodes.size(); }

private:
    struct WrongCodes {
        std::deque<std::chrono::steady_clock::time_point> times;  // oldest first
        std::list<std::string>::iterator age;                     // in m_quietest
        bool lockInHistory = false;  // a refusal of this lock-out went into the history
    };
    struct Trust {
        std::string block;
        // It had given the code before it last changed: presenting that former code is no
        // guess, this many times more.
        int formerCodeUses = 0;
    };

    // The block's wrong codes while it is locked out, else nothing.
    WrongCodes* LockOf(const std::string& block, std::chrono::steady_clock::time_point now);
    void NoteWrongCode(const std::string& block, std::chrono::steady_clock::time_point now);
    std::vector<Trust>::iterator TrustOf(const std::string& block);
    void TrustBlock(const std::string& block);
    void NoteRefusal();
    void BeginBurst();
    void EndBurstOnceWhole(std::chrono::steady_clock::time_point now);

    SettingsStore& m_store;
    UserHistory& m_history;
    StationEvents& m_events;
    Clock m_clock;
    CodeAccepted m_codeAccepted;
    std::atomic<bool> m_settingsNeedCode{true};
    std::atomic<bool> m_videoNeedsCode{true};
    std::string m_code;
    std::string m_formerCode;
    std::uint64_t m_codeEpoch = 0;
    std::uint64_t m_revocations = 0;

    std::unordered_map<std::string, WrongCodes> m_wrongCodes;
    std::list<std::string> m_quietest;  // blocks in m_wrongCodes, the longest quiet first
    std::vector<Trust> m_trusted;       // the most recent last
    WrongCodeBudget m_budget;
    bool m_inBurst = false;
    std::uint64_t m_burstRefusals = 0;
};

}  // namespace vyra
