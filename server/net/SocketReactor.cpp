/*
 * Runs one thread that sleeps in epoll_wait and calls the handler of each descriptor that is
 * ready. Watch files an entry under an id that epoll hands back with the event, and Run looks the
 * entry up by it. m_lock guards the map and is not held during a handler; the entry's own lock is,
 * which lets Unwatch wait for that one handler.
 */
#include "server/net/SocketReactor.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/log/Log.h"

namespace vyra {
namespace {

// Ids given out start at 1, so 0 is free to mark the stop event here and a refusal in Watch.
constexpr std::uint64_t kStopId = 0;
constexpr int kEventsPerWait = 64;

// Every connection is watched: a fault of the watch itself would be said for each of them.
void TellWatchFailed(const char* what, int error) {
    static log::RepeatGuard failures;
    const std::string reason = std::generic_category().message(error);
    if (failures.IsNew(what, reason)) {
        log::Warning(log::Category::Net,
                     std::string("a streaming connection cannot be ") + what + " (" + reason + ")");
    }
}

}  // namespace

SocketReactor& SocketReactor::Shared() {
    static SocketReactor reactor;
    return reactor;
}

SocketReactor::SocketReactor()
    : m_epoll(::epoll_create1(EPOLL_CLOEXEC)), m_stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event stop{};
    stop.events = EPOLLIN;
    stop.data.u64 = kStopId;
    if (m_epoll < 0 || m_stop < 0 || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_stop, &stop) != 0) {
        log::Error(log::Category::Net,
                   "the socket reactor cannot be made: " + std::generic_category().message(errno));
        std::abort();
    }
    // Started last, because Run uses both descriptors at once.
    m_thread = std::thread([this] { Run(); });
}

SocketReactor::~SocketReactor() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_stop, &one, sizeof one);
    // The write made the eventfd readable, which ends Run. The descriptors may be closed only
    // after the thread has gone.
    m_thread.join();
    ::close(m_stop);
    ::close(m_epoll);
}

SocketReactor::WatchId SocketReactor::Watch(int descriptor, std::uint32_t events, Handler handler) {
    auto watched = std::make_shared<Watched>();
    watched->descriptor = descriptor;
    watched->events = events | EPOLLET;
    watched->handler = std::move(handler);
    // Registered before epoll can report it, so the thread always finds it.
    std::lock_guard guard(m_lock);
    // An id is never used again, so a late event cannot reach a newer watch that got the same
    // descriptor number.
    const WatchId id = m_nextId++;
    epoll_event event{};
    event.events = watched->events;
    event.data.u64 = id;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, descriptor, &event) != 0) {
        TellWatchFailed("watched", errno);
        return 0;
    }
    m_watched.emplace(id, std::move(watched));
    return id;
}

// The shared pointer keeps the entry alive for the reactor thread even if Unwatch erases it
// meanwhile.
std::shared_ptr<SocketReactor::Watched> SocketReactor::Find(WatchId id) {
    std::lock_guard guard(m_lock);
    const auto found = m_watched.find(id);
    return found == m_watched.end() ? nullptr : found->second;
}

void SocketReactor::Rearm(WatchId id, const Watched& watched) {
    // Modifying an edge-triggered watch makes epoll look at the descriptor's state afresh.
    epoll_event event{};
    event.events = watched.events;
    event.data.u64 = id;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_MOD, watched.descriptor, &event) != 0) {
        TellWatchFailed("watched again", errno);
    }
}

// An id of 0 or one already unwatched is ignored.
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
    // The thread may have found the entry before it was erased; the empty handler tells it to pass
    // on.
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
            // No streaming connection is read or finished any more from here.
            log::Error(log::Category::Net,
                       "the socket reactor stops: " + std::generic_category().message(errno));
            return;
        }
        for (int index = 0; index < count; ++index) {
            const WatchId id = ready[index].data.u64;
            if (id == kStopId) {
                // Events left in this batch are dropped.
                return;
            }
            const auto watched = Find(id);
            if (!watched) {
                continue;
            }
            std::lock_guard running(watched->running);
            // Tested under the lock, as Unwatch may have come in since Find.
            if (watched->handler && watched->handler(ready[index].events)) {
                Rearm(id, *watched);
            }
        }
    }
}

}  // namespace vyra
