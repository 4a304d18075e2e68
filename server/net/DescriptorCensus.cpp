/*
 * Judges whether enough file descriptors stay free to go on accepting. An exact count comes from
 * walking /proc/self/fd; until the next one, noted opens and closes adjust it. The resulting
 * estimate is held against the limit less a reserve.
 */
#include "server/net/DescriptorCensus.h"

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>

namespace vyra {

int DescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > 1'000'000) {
        return 1'000'000;
    }
    return static_cast<int>(limit.rlim_cur);
}

int CountOpenDescriptors() {
    std::error_code error;
    std::filesystem::directory_iterator entries("/proc/self/fd", error);
    if (error) {
        return -1;
    }
    int count = 0;
    for (auto entry = entries; entry != std::filesystem::directory_iterator();
         entry.increment(error)) {
        if (error) {
            return -1;
        }
        ++count;
    }
    return count;
}

DescriptorCensus::DescriptorCensus(Clock clock, Counter counter, Limit limit)
    : m_clock(std::move(clock)), m_counter(std::move(counter)), m_limit(std::move(limit)) {}

int DescriptorCensus::Reserve() const {
    // A limit of 1024 keeps 128 back; 256 would give 32, so 64 applies.
    return std::max(64, m_limit() / 8);
}

void DescriptorCensus::NoteOpened(int descriptor) {
    ++m_openedSince;
    m_newest = descriptor;
}

void DescriptorCensus::NoteClosed(std::size_t count) {
    if (count == 0) {
        return;
    }
    // Goes below zero when connections already in the count are closed.
    m_openedSince -= static_cast<long>(count);
    // A lower number may be free now.
    m_newest = -1;
}

void DescriptorCensus::Count(std::chrono::steady_clock::time_point now) {
    ++m_counts;
    const int open = m_counter();
    // After a failed count ReserveFree answers false, and its next call counts again.
    m_counted = open >= 0 ? std::optional<int>(open) : std::nullopt;
    m_countedAt = now;
    m_openedSince = 0;
    m_newest = -1;
}

long DescriptorCensus::Estimate() const {
    // Needs a successful count. With 100 counted, 5 accepted since and 119 the newest number, this
    // gives 120, not 105.
    return std::max<long>(static_cast<long>(*m_counted) + m_openedSince, m_newest + 1L);
}

bool DescriptorCensus::Leaves(long open) const {
    return m_limit() - open > Reserve();
}

bool DescriptorCensus::ReserveFree() {
    const auto now = m_clock();
    if (!m_counted || now - m_countedAt >= kCountLifetime) {
        Count(now);
    } else if (!Leaves(Estimate()) && m_openedSince * kRecountShare >= *m_counted) {
        // After a count of 900, 113 accepts reach the share (904), 112 do not (896).
        Count(now);
    }
    return m_counted && Leaves(Estimate());
}

bool DescriptorCensus::ReserveFreeNow() {
    Count(m_clock());
    return m_counted && Leaves(Estimate());
}

DescriptorCensus& ProcessDescriptors() {
    static DescriptorCensus census;
    return census;
}

}  // namespace vyra
