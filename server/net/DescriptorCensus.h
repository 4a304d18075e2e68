#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace vyra {

// The process's limit of open descriptors (RLIMIT_NOFILE's soft limit, at most a million).
int DescriptorLimit();
// Open descriptors, counted in /proc/self/fd; -1 when they cannot be counted (then no
// descriptor is free to count them with). Reads one entry per descriptor: about 1.6 us each,
// 32 ms at 20,000.
int CountOpenDescriptors();

// Whether more descriptors than the reserve are free, as the listeners ask after every accept.
// Counting at every accept would cost a flood of n connections n counts of up to n entries, so
// the census counts now and then and adds the descriptors accepted since: it may see too many
// open (connections closed since the count are still in it), never too few of those it was
// told about. A count is taken again
//  - once it is older than kCountLifetime, for the descriptors the rest of the station opened
//    and closed meanwhile;
//  - when the sum says the reserve is short and at least 1/kRecountShare of the count has been
//    accepted since, so that closed connections do not hold the listeners back: a count of n
//    comes after n/kRecountShare accepts at the least, kRecountShare entries read per accept.
// The newest accepted number also bounds the count from below: the system hands out the lowest
// free number, so every one below it is open. One census serves every listener of the process;
// UI thread only.
class DescriptorCensus {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The exact count, or -1.
    using Counter = std::function<int()>;
    using Limit = std::function<int()>;

    static constexpr std::chrono::milliseconds kCountLifetime{1000};
    static constexpr int kRecountShare = 8;

    explicit DescriptorCensus(
        Clock clock = [] { return std::chrono::steady_clock::now(); },
        Counter counter = CountOpenDescriptors, Limit limit = DescriptorLimit);

    // Descriptors that peers never get: pipelines, recordings, timers and the event loop's own
    // wake-up pipes need theirs whatever the network does. An eighth of the limit, at least 64.
    int Reserve() const;
    // An accepted connection's descriptor.
    void NoteOpened(int descriptor);
    // Connections the station closed itself, so that their descriptors count as free at once.
    void NoteClosed(std::size_t count);
    // After an accept: from the count and what came since, counting afresh as described above.
    bool ReserveFree();
    // From a fresh count: for a listener that waits for descriptors to come back.
    bool ReserveFreeNow();
    // How often the descriptors were counted.
    std::uint64_t Counts() const { return m_counts; }

private:
    void Count(std::chrono::steady_clock::time_point now);
    bool Leaves(long open) const;
    long Estimate() const;

    Clock m_clock;
    Counter m_counter;
    Limit m_limit;
    std::optional<int> m_counted;  // none: never counted, or the count failed
    std::chrono::steady_clock::time_point m_countedAt{};
    long m_openedSince = 0;  // accepted since the count, less those the station closed
    int m_newest = -1;       // the newest accepted number, while no descriptor was closed since
    std::uint64_t m_counts = 0;
};

// The census of this process, which every station listener uses unless given another.
DescriptorCensus& ProcessDescriptors();

}  // namespace vyra
