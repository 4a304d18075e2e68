#include "server/net/LoopSocket.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/log/Log.h"
#include "server/net/Listening.h"

namespace vyra {
namespace {

// What one turn of the loop takes: ready sockets, and bytes of each, so that a peer that keeps
// sending does not keep the loop from the others (what is left is still ready next turn).
constexpr int kReadyPerTurn = 256;
constexpr std::size_t kBytesPerRead = 64 * 1024;
// Unsent output shorter than this is moved to the front rather than kept behind sent bytes.
constexpr std::size_t kCompactAfter = 64 * 1024;

}  // namespace

LoopSocketSet& LoopSocketSet::Shared() {
    static LoopSocketSet set;
    return set;
}

LoopSocketSet::LoopSocketSet() {
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0) {
        log::Error(log::Category::Net, "the connections of the station cannot be watched: epoll " +
                                           std::string(std::strerror(errno)));
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_epoll, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { OnReady(); });
}

LoopSocketSet::~LoopSocketSet() {
    m_notifier.reset();
    if (m_epoll >= 0) {
        ::close(m_epoll);
    }
}

LoopSocketSet::Id LoopSocketSet::Add(int descriptor, LoopSocket* socket) {
    if (m_epoll < 0) {
        return 0;
    }
    const Id id = m_nextId++;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = id;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, descriptor, &event) != 0) {
        log::Warning(log::Category::Net, "a connection cannot be watched: " +
                                             std::string(std::strerror(errno)));
        return 0;
    }
    m_sockets.emplace(id, socket);
    return id;
}

void LoopSocketSet::WatchWritable(Id id, int descriptor, bool writable) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | (writable ? EPOLLOUT : 0u);
    event.data.u64 = id;
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, descriptor, &event);
}

void LoopSocketSet::Remove(Id id, int descriptor) {
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, descriptor, nullptr);
    m_sockets.erase(id);
}

void LoopSocketSet::Later(Id id, std::function<void(LoopSocket&)> what) {
    QMetaObject::invokeMethod(
        this,
        [this, id, what = std::move(what)] {
            const auto found = m_sockets.find(id);
            if (found != m_sockets.end()) {
                what(*found->second);
            }
        },
        Qt::QueuedConnection);
}

void LoopSocketSet::OnReady() {
    std::array<epoll_event, kReadyPerTurn> ready{};
    const int count = ::epoll_wait(m_epoll, ready.data(), kReadyPerTurn, 0);
    for (int i = 0; i < count; ++i) {
        // A handler may close other sockets of this turn: each is looked up afresh.
        const auto found = m_sockets.find(ready[i].data.u64);
        if (found != m_sockets.end()) {
            found->second->OnEvents(ready[i].events);
        }
    }
}

LoopSocket::LoopSocket(int descriptor, LoopSocketSet& set) : m_set(set), m_descriptor(descriptor) {
    if (m_descriptor < 0) {
        return;
    }
    const int flags = ::fcntl(m_descriptor, F_GETFL);
    ::fcntl(m_descriptor, F_SETFL, (flags < 0 ? 0 : flags) | O_NONBLOCK);
    PeerOfSocket(m_descriptor, m_peerAddress, m_peerPort);
    m_id = m_set.Add(m_descriptor, this);
}

LoopSocket::~LoopSocket() {
    Close();
}

void LoopSocket::Close() {
    if (m_descriptor < 0) {
        return;
    }
    if (m_id != 0) {
        m_set.Remove(m_id, m_descriptor);
        m_id = 0;
    }
    ::close(m_descriptor);
    m_descriptor = -1;
    m_over = true;
}

void LoopSocket::Write(std::string_view bytes) {
    if (!IsConnected() || m_ending || bytes.empty()) {
        return;
    }
    if (Unsent() == 0) {
        m_unsent.clear();
        m_unsentStart = 0;
        const ssize_t sent = ::send(m_descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Over();
            return;
        }
        bytes.remove_prefix(sent > 0 ? static_cast<std::size_t>(sent) : 0);
        if (bytes.empty()) {
            return;
        }
    }
    m_unsent.append(bytes);
    if (!m_watchingWritable) {
        m_watchingWritable = true;
        m_set.WatchWritable(m_id, m_descriptor, true);
    }
}

void LoopSocket::EndAfterWriting() {
    if (!IsConnected() || m_ending) {
        return;
    }
    m_ending = true;
    if (Unsent() == 0) {
        Over();
    }
}

void LoopSocket::OnEvents(std::uint32_t events) {
    if (events & EPOLLOUT) {
        Flush();
    }
    if (!IsConnected()) {
        return;
    }
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        Read();
    }
}

void LoopSocket::Read() {
    // Every socket of the set reads on the one thread into the same buffer.
    static std::array<char, kBytesPerRead> bytes;
    const ssize_t got = ::recv(m_descriptor, bytes.data(), bytes.size(), 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        Over();
        return;
    }
    if (got < 0 || m_ending) {
        // What comes after the end was asked for is not read, only drained.
        return;
    }
    if (m_received) {
        m_received(std::string_view(bytes.data(), static_cast<std::size_t>(got)));
    }
}

void LoopSocket::Flush() {
    while (Unsent() > 0) {
        const ssize_t sent = ::send(m_descriptor, m_unsent.data() + m_unsentStart, Unsent(),
                                    MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                Over();
                return;
            }
            break;
        }
        m_unsentStart += static_cast<std::size_t>(sent);
    }
    if (Unsent() == 0) {
        m_unsent.clear();
        m_unsentStart = 0;
        m_watchingWritable = false;
        m_set.WatchWritable(m_id, m_descriptor, false);
    } else if (m_unsentStart > kCompactAfter && m_unsentStart > Unsent()) {
        m_unsent.erase(0, m_unsentStart);
        m_unsentStart = 0;
    }
    if (m_ending && Unsent() == 0) {
        Over();
        return;
    }
    if (m_drained) {
        m_drained();
    }
}

void LoopSocket::Over() {
    if (m_over) {
        return;
    }
    m_over = true;
    // Nothing more is heard of the descriptor until the owner closes it.
    ::epoll_ctl(m_set.m_epoll, EPOLL_CTL_DEL, m_descriptor, nullptr);
    m_set.Later(m_id, [](LoopSocket& socket) {
        if (socket.m_ended) {
            socket.m_ended();
        }
    });
}

}  // namespace vyra
