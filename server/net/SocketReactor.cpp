/*
 * Waits with one thread on epoll for all watched descriptors and calls their handlers there. Watch
 * and Unwatch share the table of watches with that thread under m_lock, while each watch's running
 * lock is held during its handler. Events carry the watch's id, so one that arrives after Unwatch
 * finds nothing in the table. The destructor ends the thread through an eventfd that is watched
 * like the rest.
 */
#include "server/net/SocketReactor.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vyra {
namespace {

// Watch also returns this value on failure, so no real watch may have it as its id.
constexpr std::uint64_t kStopId = 0;
constexpr int kEventsPerWait = 64;

}  // namespace

SocketReactor& SocketReactor::Shared() {
    static SocketReactor reactor;
    return reactor;
}

SocketReactor::SocketReactor()
    : m_epoll(::epoll_create1(EPOLL_CLOEXEC)), m_stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_epoll < 0 || m_stop < 0) {
        std::perror("socket reactor");
        std::abort();
    }
    epoll_event stop{};
    stop.events = EPOLLIN;
    stop.data.u64 = kStopId;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_stop, &stop);
    // Started last, because Run needs both descriptors and the stop event in place.
    m_thread = std::thread([this] { Run(); });
}

SocketReactor::~SocketReactor() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_stop, &one, sizeof one);
    // The thread still waits on the epoll descriptor, so both may be closed only after it has
    // ended.
    m_thread.join();
    ::close(m_stop);
    ::close(m_epoll);
}

SocketReactor::WatchId SocketReactor::Watch(int descriptor, std::uint32_t events, Handler handler) {
    auto watched = std::make_shared<Watched>();
    watched->descriptor = descriptor;
    // Edge-triggered: epoll reports a change once. A handler that leaves work undone returns true,
    // and Run then rearms the watch.
    watched->events = events | EPOLLET;
    watched->handler = std::move(handler);
    // Registered before epoll can report it, so the thread always finds it.
    std::lock_guard guard(m_lock);
    const WatchId id = m_nextId++;
    epoll_event event{};
    event.events = watched->events;
    event.data.u64 = id;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, descriptor, &event) != 0) {
        return 0;
    }
    m_watched.emplace(id, std::move(watched));
    return id;
}

std::shared_ptr<SocketReactor::Watched> SocketReactor::Find(WatchId id) {
    std::lock_guard guard(m_lock);
    const auto found = m_watched.find(id);
    // The shared pointer keeps the watch alive for the thread even if Unwatch erases it meanwhile.
    return found == m_watched.end() ? nullptr : found->second;
}

void SocketReactor::Rearm(WatchId id, const Watched& watched) {
    // Modifying an edge-triggered watch makes epoll look at the descriptor's state afresh.
    epoll_event event{};
    event.events = watched.events;
    event.data.u64 = id;
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, watched.descriptor, &event);
}

// Call it before closing the descriptor, which epoll needs to remove the watch. An unknown id is
// ignored, so a second call does no harm.
void SocketReactor::Unwatch(WatchId id) {
    std::shared_ptr<Watched> watched;
    {
        std::lock_guard guard(m_lock);
        const auto found = m_watched.find(id);
        if (found == m_watched.end()) {
            return;
        }
        watched = std::move(found->second);
        m_watched.erase(found);
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, watched->descriptor, nullptr);
    }
    // Waits for a handler that is running; events already taken from epoll find it gone.
    std::lock_guard running(watched->running);
    // Frees what the handler captured, and tells a thread that found the watch before it was
    // erased not to call it.
    watched->handler = nullptr;
}

void SocketReactor::Run() {
    std::array<epoll_event, kEventsPerWait> ready{};
    for (;;) {
        const int count = ::epoll_wait(m_epoll, ready.data(), kEventsPerWait, -1);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("socket reactor wait");
            return;
        }
        for (int index = 0; index < count; ++index) {
            const WatchId id = ready[index].data.u64;
            // Leaves at once; other events of the same batch are not handled.
            if (id == kStopId) {
                return;
            }
            const auto watched = Find(id);
            if (!watched) {
                continue;
            }
            // Find has released m_lock by now, so watches can be added while a handler runs.
            // Rearming happens under the running lock too, so an Unwatch that waits for it cannot
            // return in between.
            std::lock_guard running(watched->running);
            if (watched->handler && watched->handler(ready[index].events)) {
                Rearm(id, *watched);
            }
        }
    }
}

}  // namespace vyra
