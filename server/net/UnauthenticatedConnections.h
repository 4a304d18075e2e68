#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/log/Log.h"
#include "server/net/AccessGuard.h"

namespace vyra {

// A connection that has not presented the access code its rights ask for is closed this long
// after it came. Counted from its start, not from its last byte: without the code it can do
// nothing that takes longer (the viewer presents the code as soon as it is asked, or once its
// user typed it, and connects again if it was cut meanwhile; the live page reopens its stream
// after logging in), and a byte now and then would otherwise keep it for ever.
inline constexpr std::chrono::seconds kUnauthenticatedLimit{30};
// Of those, one address keeps at most this many (an IPv6 address counts with the rest of its
// /64); a newer one closes the oldest. A viewer opens seventeen at once and may wait for its
// user to type the code, a browser a few.
inline constexpr std::size_t kMaxUnauthenticatedPerAddress = 64;
// How often the limit is looked at.
inline constexpr std::chrono::milliseconds kUnauthenticatedSweep{1000};
// When descriptors run short, so many of them are closed at a time, the oldest first.
inline constexpr std::size_t kUnauthenticatedShedBatch = 32;

// The connections that have not presented the access code, and the rules for them: the limit,
// the cap per address, and room made from the oldest when descriptors run short. A connection
// is held to them only while the rights say it needs the code for what it is for:
//  - a video port's connection while the video right is on: it gets no picture without the code;
//  - a control connection or the live page's event stream while both rights are on. Both carry
//    the state, which is open to all; while either right is off, the viewer or browser behind
//    one watches or sets without the code and the connection is its state feed, used however
//    quiet it is;
//  - an HTTP request that has not arrived whole, always: it has not said yet what it wants (its
//    own deadline ends it within 10 s).
// With both rights off nobody presents a code and only those requests are held.
// UI thread only.
class UnauthenticatedConnections : public QObject {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    enum class HeldWhile { VideoNeedsCode, BothNeedCode, Always };
    struct Connection {
        std::string peerAddress;
        HeldWhile heldWhile = HeldWhile::BothNeedCode;
        // Whether it has left the rules behind (it presented the code, its request arrived);
        // asked whenever the rules look at it, since that may happen at any time.
        std::function<bool()> settled;
        // Ends the connection; its owner then calls Remove, which may also come first.
        std::function<void()> close;
    };

    explicit UnauthenticatedConnections(
        const AccessGuard& access, Clock clock = [] { return std::chrono::steady_clock::now(); });

    // A new connection, known by its object (again: it takes the place of the earlier entry);
    // the oldest of its address's beyond the cap are closed.
    void Add(const void* connection, Connection details);
    // It ended or is ending; nothing when it is not one of them.
    void Remove(const void* connection);
    // Closes those past the limit; the sweep does it every kUnauthenticatedSweep.
    void CloseOverdue();
    // Closes up to count of them, the oldest first; how many it closed.
    std::size_t CloseOldest(std::size_t count);
    std::size_t Count() const { return m_entries.size(); }

private:
    using Group = std::pair<std::string, HeldWhile>;
    struct Entry {
        const void* connection;
        Group group;
        std::chrono::steady_clock::time_point since;
        Connection details;
    };
    using Entries = std::map<std::uint64_t, Entry>;

    bool Held(HeldWhile heldWhile) const;
    // Out of every index; the entry as it was.
    Entry Take(Entries::iterator entry);
    // From the oldest on while within() holds: those settled leave the rules quietly, at most
    // `most` of those held to them are taken to be closed.
    std::vector<Entry> TakeOldest(const std::function<bool(const Entry&)>& within,
                                  std::size_t most);
    static void Close(std::vector<Entry>& closing);

    const AccessGuard& m_access;
    Clock m_clock;
    Entries m_entries;  // by arrival, oldest first
    std::uint64_t m_nextArrival = 0;
    std::unordered_map<const void*, std::uint64_t> m_arrivalOf;
    std::map<Group, std::set<std::uint64_t>> m_groups;
    std::size_t m_madeRoom = 0;  // closed for descriptors since the last sweep
    log::RepeatGuard m_roomTroubles;
    QTimer m_sweep;
};

}  // namespace vyra
