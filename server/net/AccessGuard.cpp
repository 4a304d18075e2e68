/*
 * Decides whether an access code presented from the network is accepted, and slows down guessing.
 * Present drives it all: it refreshes the code and rights, brings the shared budget up to date,
 * refuses blocks that are locked out or unheard for lack of budget, and only then compares the
 * code. A right code makes the address block trusted. A wrong one removes that trust and is
 * charged both to the block and to the budget common to all blocks, whose last unit begins a
 * burst. The order of these steps matters, as each relies on the state the earlier ones leave
 * behind.
 */
#include "server/net/AccessGuard.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <utility>

#include "platform/log/Log.h"
#include "protocol/SettingsCatalogue.h"
#include "protocol/TextCase.h"

namespace vyra {
namespace {

constexpr const char* kBurstNotice = "WRONG ACCESS CODES FROM THE NETWORK: SOMEONE MAY BE GUESSING";

}  // namespace

bool SameCode(std::string_view presented, std::string_view stored) {
    // Every byte of the longer one is looked at, whatever matches.
    const std::size_t length = std::max(presented.size(), stored.size());
    // Differing lengths count as a difference from the start, since the padding with zeros below
    // would otherwise make a code equal to itself followed by zero bytes.
    unsigned difference = presented.size() == stored.size() ? 0u : 1u;
    for (std::size_t i = 0; i < length; ++i) {
        const auto a = static_cast<unsigned char>(i < presented.size() ? presented[i] : 0);
        const auto b = static_cast<unsigned char>(i < stored.size() ? stored[i] : 0);
        difference |= static_cast<unsigned>(a ^ b);
    }
    // An empty stored code matches nothing, not even an empty one presented. This is what refuses
    // every code until the group has been read, and every former code until there has been a
    // change.
    return difference == 0 && !stored.empty();
}

std::string AddressBlock(std::string_view peerAddress) {
    // A link-local address's zone names an interface, not a party.
    const std::string text(peerAddress.substr(0, peerAddress.find('%')));
    char block[INET6_ADDRSTRLEN] = {};
    in_addr ipv4{};
    if (::inet_pton(AF_INET, text.c_str(), &ipv4) == 1) {
        ::inet_ntop(AF_INET, &ipv4, block, sizeof block);
        return block;
    }
    in6_addr ipv6{};
    if (::inet_pton(AF_INET6, text.c_str(), &ipv6) != 1) {
        return std::string(peerAddress);
    }
    // This has to come before the cut to /64: all IPv4-mapped addresses share their first eight
    // bytes and would fall into one block. The IPv4 address is in the last four bytes, from index
    // 12.
    if (IN6_IS_ADDR_V4MAPPED(&ipv6)) {
        ::inet_ntop(AF_INET, &ipv6.s6_addr[12], block, sizeof block);
        return block;
    }
    std::fill(std::begin(ipv6.s6_addr) + 8, std::end(ipv6.s6_addr), 0);
    ::inet_ntop(AF_INET6, &ipv6, block, sizeof block);
    return std::string(block) + "/64";
}

// Steps through the elapsed time one interval at a time. With 8 left, an interval of 12 s and 40 s
// gone by, the first two steps bring the budget to 10, the third halves the interval to 6 s, and
// the remaining 4 s stay for the next call.
void WrongCodeBudget::Update(TimePoint now) {
    // Bounded: at most kCapacity codes come back, and the interval halves only a few times
    // down to its fastest.
    while (now - m_since >= m_refill) {
        m_since += m_refill;
        if (m_left < kCapacity) {
            ++m_left;
        } else if (m_refill > kFastestRefill) {
            m_refill = std::max<std::chrono::seconds>(kFastestRefill, m_refill / 2);
        } else {
            // Nothing is left to bring back or to halve, so the rest of the time is dropped at
            // once. Otherwise eight quiet hours would take 4800 turns.
            m_since = now;
        }
    }
}

// Update has to have run for the same moment, and one code at least must be left, or the count
// would go below zero.
bool WrongCodeBudget::Take(TimePoint now) {
    if (m_left == kCapacity) {
        // The wait for the first code back begins with the first code taken.
        m_since = now;
    }
    --m_left;
    if (m_left > 0) {
        return false;
    }
    // Running out again and again gives 12, 24, 48, 96 and 192 s, then 300 s instead of 384.
    m_refill = std::min<std::chrono::seconds>(kSlowestRefill, m_refill * 2);
    return true;
}

// The budget's start calls m_clock, so m_clock has to stay declared before m_budget in the class:
// members are initialised in the order of their declaration.
AccessGuard::AccessGuard(SettingsStore& store, UserHistory& history, StationEvents& events,
                         Clock clock)
    : m_store(store),
      m_history(history),
      m_events(events),
      m_clock(std::move(clock)),
      m_budget(m_clock()) {
    // Unreadable at the start, no code is right until the group can be read.
    if (const auto password = m_store.ReadIfReadable(GroupKey::Password)) {
        m_code = password->values.at(0);
        m_videoNeedsCode = password->statuses.at(1) == kStatusEnabled;
        m_settingsNeedCode = password->statuses.at(2) == kStatusEnabled;
    }
}

void AccessGuard::Refresh() {
    // A group that cannot be read now keeps the code and rights known: its defaults would make
    // the factory code right.
    const auto password = m_store.ReadIfReadable(GroupKey::Password);
    if (!password) {
        return;
    }
    const bool video = password->statuses.at(1) == kStatusEnabled;
    const bool settings = password->statuses.at(2) == kStatusEnabled;
    // Compared before the new rights are stored. Only a right going from off to on counts, and a
    // changed code below adds one more, so a single call can raise the count by two.
    if ((video && !m_videoNeedsCode) || (settings && !m_settingsNeedCode)) {
        ++m_revocations;
    }
    m_videoNeedsCode = video;
    m_settingsNeedCode = settings;
    const std::string& code = password->values.at(0);
    if (code != m_code) {
        m_formerCode = std::exchange(m_code, code);
        ++m_codeEpoch;
        ++m_revocations;
        // Only blocks trusted at the moment of the change get these uses; TrustBlock starts later
        // ones at 0. Just one former code is kept, so after two changes the oldest code counts as
        // wrong.
        for (Trust& trust : m_trusted) {
            trust.formerCodeUses = kFormerCodeUses;
        }
    }
}

// Also tidies up: it drops times that have left the window and forgets a block with none
// remaining. Wrong codes at 0, 10, 20, 30 and 40 s lock the block until 60 s, when four are left.
// Codes refused meanwhile are not noted, so they do not prolong the lock-out.
AccessGuard::WrongCodes* AccessGuard::LockOf(const std::string& block,
                                             std::chrono::steady_clock::time_point now) {
    auto found = m_wrongCodes.find(block);
    if (found == m_wrongCodes.end()) {
        return nullptr;
    }
    auto& times = found->second.times;
    while (!times.empty() && now - times.front() >= kLockWindow) {
        times.pop_front();
    }
    if (times.empty()) {
        m_quietest.erase(found->second.age);
        m_wrongCodes.erase(found);
        return nullptr;
    }
    if (static_cast<int>(times.size()) < kWrongCodesAllowed) {
        // The lock-out is over, so the next one gets a history entry of its own.
        found->second.lockInHistory = false;
        return nullptr;
    }
    return &found->second;
}

void AccessGuard::NoteWrongCode(const std::string& block,
                                std::chrono::steady_clock::time_point now) {
    auto found = m_wrongCodes.find(block);
    if (found == m_wrongCodes.end()) {
        if (m_wrongCodes.size() >= kMaxTrackedBlocks) {
            // The list's front is the key for this erase, so it is popped only afterwards.
            m_wrongCodes.erase(m_quietest.front());
            m_quietest.pop_front();
        }
        m_quietest.push_back(block);
        found = m_wrongCodes.emplace(block, WrongCodes{{}, std::prev(m_quietest.end())}).first;
    } else {
        // splice moves the node itself, which keeps the iterator stored in age valid.
        m_quietest.splice(m_quietest.end(), m_quietest, found->second.age);
    }
    found->second.times.push_back(now);
    // Reached once per lock-out, because Present notes no further codes of a block while it is
    // locked.
    if (static_cast<int>(found->second.times.size()) == kWrongCodesAllowed) {
        log::Warning(log::Category::Net, block + " gave " + std::to_string(kWrongCodesAllowed) +
                                             " wrong access codes within a minute; it is locked "
                                             "out until the oldest is a minute old");
    }
}

std::vector<AccessGuard::Trust>::iterator AccessGuard::TrustOf(const std::string& block) {
    return std::find_if(m_trusted.begin(), m_trusted.end(),
                        [&](const Trust& trust) { return trust.block == block; });
}

void AccessGuard::TrustBlock(const std::string& block) {
    auto found = TrustOf(block);
    if (found != m_trusted.end()) {
        // Moves the block to the end and keeps the order of the others, so the front remains the
        // one to drop. Its remaining uses of the former code are kept.
        std::rotate(found, found + 1, m_trusted.end());
        return;
    }
    if (m_trusted.size() >= kMaxTrustedBlocks) {
        m_trusted.erase(m_trusted.begin());
    }
    m_trusted.push_back({block, 0});
}

void AccessGuard::NoteRefusal() {
    if (m_inBurst) {
        ++m_burstRefusals;
    }
}

void AccessGuard::BeginBurst() {
    // The budget can run out several times before it is whole again; all of that is one burst.
    if (m_inBurst) {
        return;
    }
    m_inBurst = true;
    m_burstRefusals = 0;
    m_events.Raise({"WRONG CODE BURST", 0,
                    std::to_string(WrongCodeBudget::kCapacity) +
                        " wrong access codes came from the network in a row; addresses that have "
                        "not given the right code are heard more and more slowly until they stop"});
    m_events.Show(NoticeId::WrongCodeBurst, kBurstNotice);
    m_history.AppendUserHistory(kTouchscreenUser, "PASSWORD",
                                "WRONG CODE BURST: NEW ADDRESSES ARE HEARD SLOWER");
}

void AccessGuard::EndBurstOnceWhole(std::chrono::steady_clock::time_point now) {
    m_budget.Update(now);
    if (!m_inBurst || !m_budget.IsWhole()) {
        return;
    }
    m_inBurst = false;
    m_events.Clear(NoticeId::WrongCodeBurst);
    m_history.AppendUserHistory(
        kTouchscreenUser, "PASSWORD",
        "WRONG CODE BURST OVER: " + std::to_string(m_burstRefusals) + " CODES REFUSED");
}

// Without this call a burst would end, and its notice go away, only when the next code is
// presented.
void AccessGuard::Tick() {
    EndBurstOnceWhole(m_clock());
}

bool AccessGuard::Present(const std::string& peerAddress, int peerPort, std::string_view connection,
                          std::string_view code) {
    const auto now = m_clock();
    Refresh();
    EndBurstOnceWhole(now);
    const std::string block = AddressBlock(peerAddress);
    const std::string where =
        "PORT " + std::to_string(peerPort) + " " + std::string(connection) + " ACCESS CODE ";
    // What was presented is never said, right or wrong: a wrong code is often a typo of the
    // right one.
    const auto answer = [&](bool accepted, const std::string& outcome, bool inHistory = true) {
        log::Detail(log::Category::Net, [&] {
            return peerAddress + ":" + std::to_string(peerPort) + ": " + std::string(connection) +
                   " access code " + ToLowerAscii(outcome);
        });
        if (inHistory) {
            m_history.AppendUserHistory(peerAddress, "INTERNET", where + outcome);
        }
        // Comes after the caller has worked out inHistory, so the limit is compared with the
        // refusals before this one. The code that began the burst is counted as well, since
        // BeginBurst has run by then.
        if (!accepted) {
            NoteRefusal();
        }
        return accepted;
    };
    // Even the right code is refused here, as it is not compared. The exchange lets only the first
    // refusal of a lock-out into the history.
    if (WrongCodes* lock = LockOf(block, now)) {
        return answer(false, "REFUSED (TOO MANY WRONG CODES)",
                      !std::exchange(lock->lockInHistory, true));
    }
    const auto trust = TrustOf(block);
    const bool trusted = trust != m_trusted.end();
    // A spent budget means a burst.
    if (!trusted && !m_budget.HasRoom()) {
        return answer(false, "REFUSED (WRONG CODE BURST)",
                      m_burstRefusals < kBurstRefusalsInHistory);
    }
    if (SameCode(code, m_code)) {
        // May shift the elements of m_trusted, so the iterator trust must not be used after it.
        TrustBlock(block);
        if (m_codeAccepted) {
            m_codeAccepted(peerAddress);
        }
        return answer(true, "ACCEPTED");
    }
    // A viewer that was given the former code presents it once on each connection it makes
    // again after the change.
    if (trusted && trust->formerCodeUses > 0 && SameCode(code, m_formerCode)) {
        --trust->formerCodeUses;
        return answer(false, "REFUSED (FORMER CODE)");
    }
    if (trusted) {
        m_trusted.erase(trust);
    }
    NoteWrongCode(block, now);
    // A trusted block gets here even with the budget spent, and Take must not be called then.
    if (m_budget.HasRoom() && m_budget.Take(now)) {
        BeginBurst();
    }
    return answer(false, "REFUSED");
}

}  // namespace vyra
