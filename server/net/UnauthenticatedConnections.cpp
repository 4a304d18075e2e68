/*
 * Tracks connections by arrival number until they settle, end or are closed by a rule. That number
 * ties three indexes together: m_entries by age, m_groups by address block and kind, m_arrivalOf
 * by object. Add applies the cap, the timer runs CloseOverdue, and CloseOldest makes room on
 * request. Each first takes its entries out of the indexes and only then calls Close, whose
 * callbacks may come back into Remove.
 */
#include "server/net/UnauthenticatedConnections.h"

#include <algorithm>
#include <vector>

#include "platform/log/Log.h"

namespace vyra {

UnauthenticatedConnections::UnauthenticatedConnections(const AccessGuard& access, Clock clock)
    : m_access(access), m_clock(std::move(clock)) {
    connect(&m_sweep, &QTimer::timeout, this, [this] { CloseOverdue(); });
    m_sweep.start(kUnauthenticatedSweep);
}

bool UnauthenticatedConnections::Held(HeldWhile heldWhile) const {
    switch (heldWhile) {
        case HeldWhile::VideoNeedsCode:
            return m_access.VideoNeedsCode();
        case HeldWhile::BothNeedCode:
            return m_access.VideoNeedsCode() && m_access.SettingsNeedCode();
        case HeldWhile::Always:
            return true;
    }
    return true;
}

// Reads the group from the moved-out entry, since the stored one has given it up; the key stays
// readable until the last erase. A group goes with its last member.
UnauthenticatedConnections::Entry UnauthenticatedConnections::Take(Entries::iterator entry) {
    Entry taken = std::move(entry->second);
    const auto group = m_groups.find(taken.group);
    group->second.erase(entry->first);
    if (group->second.empty()) {
        m_groups.erase(group);
    }
    m_arrivalOf.erase(taken.connection);
    m_entries.erase(entry);
    return taken;
}

// Out of the indexes first: a connection that closes may remove itself, or others.
void UnauthenticatedConnections::Close(std::vector<Entry>& closing) {
    for (Entry& entry : closing) {
        log::Detail(log::Category::Net,
                    [&] { return entry.details.peerAddress + ": closed without the access code"; });
        entry.details.close();
    }
}

void UnauthenticatedConnections::Add(const void* connection, Connection details) {
    // Otherwise an object added twice would leave its first entry behind, and taking that one
    // later would erase the arrival of the second.
    Remove(connection);
    const Group group{AddressBlock(details.peerAddress), details.heldWhile};
    std::vector<Entry> closing;
    // The cap counts one kind of one address block: with 64 there, the oldest is taken, 63 stay
    // and the new one makes 64. A group may have outgrown the cap while its kind was not held, so
    // the loop can take several.
    if (Held(details.heldWhile)) {
        for (auto same = m_groups.find(group);
             same != m_groups.end() && same->second.size() >= kMaxUnauthenticatedPerAddress;
             same = m_groups.find(group)) {
            Entry oldest = Take(m_entries.find(*same->second.begin()));
            if (!oldest.details.settled()) {
                closing.push_back(std::move(oldest));
            }
        }
    }
    if (!closing.empty()) {
        // One key, so that a flood from many addresses cannot grow the guard.
        static log::RepeatGuard crowded;
        if (crowded.IsNew("crowded", group.first)) {
            log::Warning(log::Category::Net,
                         group.first + " holds more than " +
                             std::to_string(kMaxUnauthenticatedPerAddress) +
                             " connections without the access code; its oldest are closed");
        }
    }
    const std::uint64_t arrival = m_nextArrival++;
    m_groups[group].insert(arrival);
    m_arrivalOf[connection] = arrival;
    m_entries.emplace(arrival, Entry{connection, group, m_clock(), std::move(details)});
    Close(closing);
}

void UnauthenticatedConnections::Remove(const void* connection) {
    const auto found = m_arrivalOf.find(connection);
    if (found != m_arrivalOf.end()) {
        Take(m_entries.find(found->second));
    }
}

// An entry neither settled nor held stays with its old arrival time and does not count towards
// most; once the rights hold it again, its whole age counts.
std::vector<UnauthenticatedConnections::Entry> UnauthenticatedConnections::TakeOldest(
    const std::function<bool(const Entry&)>& within, std::size_t most) {
    std::vector<Entry> taken;
    for (auto entry = m_entries.begin();
         entry != m_entries.end() && taken.size() < most && within(entry->second);) {
        const auto next = std::next(entry);
        if (entry->second.details.settled()) {
            Take(entry);
        } else if (Held(entry->second.details.heldWhile)) {
            taken.push_back(Take(entry));
        }
        entry = next;
    }
    return taken;
}

void UnauthenticatedConnections::CloseOverdue() {
    // Restarts the count at each sweep, so the shortage can end only after an interval in which
    // CloseOldest closed nothing.
    if (std::exchange(m_madeRoom, 0) == 0 && m_roomTroubles.Clear("room")) {
        log::Info(log::Category::Net, "descriptors are no longer short");
    }
    const auto now = m_clock();
    // Those that came later are younger.
    std::vector<Entry> closing =
        TakeOldest([now](const Entry& entry) { return now - entry.since >= kUnauthenticatedLimit; },
                   m_entries.size());
    Close(closing);
}

std::size_t UnauthenticatedConnections::CloseOldest(std::size_t count) {
    // Settled entries are dropped uncounted: with 3 settled ahead of 40 held and a count of 32, 35
    // leave and 32 is returned.
    std::vector<Entry> closing = TakeOldest([](const Entry&) { return true; }, count);
    if (!closing.empty()) {
        m_madeRoom += closing.size();
        if (m_roomTroubles.IsNew("room", "short")) {
            log::Warning(log::Category::Net,
                         "descriptors are short: the oldest connections without the access code "
                         "are closed to make room for new ones");
        }
    }
    Close(closing);
    return closing.size();
}

}  // namespace vyra
