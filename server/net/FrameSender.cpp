#include "server/net/FrameSender.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/log/Log.h"
#include "server/net/Listening.h"

namespace vyra {
namespace {

constexpr std::size_t kReadPiece = 8192;
constexpr int kPiecesPerTurn = 4;

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

std::size_t TotalLength(const FramedPicture& picture) {
    return picture.prefix.size() + picture.bodyLength + picture.suffix.size();
}

// A viewer that went away is the everyday end of a connection.
bool PeerLeft(int error) {
    return error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == ETIMEDOUT ||
           error == EHOSTUNREACH || error == ENETUNREACH;
}

}  // namespace

// What ended the connection: detail for the everyday, once per reason for anything else (the
// same fault would otherwise be said for every viewer).
void FrameSender::Tell(int error) const {
    if (error == 0) {
        return;
    }
    const std::string reason = std::generic_category().message(error);
    log::Detail(log::Category::Net, [&] {
        return "sending to " + PeerOfDescriptor(m_descriptor) + " failed (" + reason +
               "); its connection closes";
    });
    static log::RepeatGuard unusual;
    if (!PeerLeft(error) && unusual.IsNew("send", reason)) {
        log::Warning(log::Category::Net,
                     "sending to a viewer failed (" + reason + "); its connection closes");
    }
}

FrameSender::FrameSender(int descriptor, Failure failure, Readable readable)
    : m_descriptor(descriptor), m_failure(std::move(failure)), m_readable(std::move(readable)) {}

FrameSender::~FrameSender() {
    Shutdown();
}

void FrameSender::Start() {
    if (m_watch != 0 || m_descriptor < 0) {
        return;
    }
    m_watch =
        SocketReactor::Shared().Watch(m_descriptor, EPOLLIN | EPOLLOUT | EPOLLRDHUP,
                                      [this](std::uint32_t events) { return OnReady(events); });
    if (m_watch == 0) {
        std::lock_guard guard(m_sendLock);
        Fail(0);  // the reactor said why
    }
}

bool FrameSender::OnReady(std::uint32_t events) {
    if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0) {
        OnWritable();
    }
    return (events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) != 0 && ReadTurn();
}

bool FrameSender::ReadTurn() {
    // A peer that keeps sending shares the reactor with the others: it is read again later.
    for (int piece = 0; piece < kPiecesPerTurn && m_readable && !m_readingEnded; ++piece) {
        char buffer[kReadPiece];
        ssize_t received = 0;
        do {
            received = ::recv(m_descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        } while (received < 0 && errno == EINTR);
        if (received < 0 && WouldBlock(errno)) {
            return false;
        }
        if (received < 0) {
            Tell(errno);
        }
        const std::string_view bytes(buffer, received > 0 ? static_cast<std::size_t>(received) : 0);
        m_readingEnded = !m_readable(bytes) || bytes.empty();
    }
    return m_readable && !m_readingEnded;
}

void FrameSender::Fail(int error) {
    if (m_failed) {
        return;
    }
    m_failed = true;
    Tell(error);
    // Ending the connection takes the camera locks, which rank before the send lock; and the
    // owner lives on the UI thread.
    QMetaObject::invokeMethod(
        this, [this] { m_failure(); }, Qt::QueuedConnection);
}

bool FrameSender::HoldsBack() const {
    return m_failed || m_shutDown || m_full || m_pending.frame;
}

bool FrameSender::CanTake() {
    std::lock_guard guard(m_sendLock);
    return !HoldsBack();
}

long FrameSender::SendPending() {
    // The three pieces, less what went already; a viewer that went away must not raise SIGPIPE.
    const std::array<std::pair<const void*, std::size_t>, 3> pieces = {{
        {m_pending.prefix.data(), m_pending.prefix.size()},
        {m_pending.body, m_pending.bodyLength},
        {m_pending.suffix.data(), m_pending.suffix.size()},
    }};
    std::array<iovec, 3> vectors{};
    std::size_t count = 0;
    std::size_t skip = m_pendingSent;
    for (const auto& [bytes, length] : pieces) {
        if (skip >= length) {
            skip -= length;
            continue;
        }
        vectors[count].iov_base = const_cast<char*>(static_cast<const char*>(bytes) + skip);
        vectors[count].iov_len = length - skip;
        skip = 0;
        ++count;
    }
    msghdr message{};
    message.msg_iov = vectors.data();
    message.msg_iovlen = count;
    ssize_t sent = 0;
    do {
        sent = ::sendmsg(m_descriptor, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent > 0) {
        m_pendingSent += static_cast<std::size_t>(sent);
    }
    return static_cast<long>(sent);
}

bool FrameSender::Offer(const FramedPicture& picture) {
    std::lock_guard guard(m_sendLock);
    if (HoldsBack() || picture.prefix.size() > m_prefix.size()) {
        return false;
    }
    if (!picture.prefix.empty()) {
        std::memcpy(m_prefix.data(), picture.prefix.data(), picture.prefix.size());
    }
    m_pending = picture;
    m_pending.prefix = std::string_view(m_prefix.data(), picture.prefix.size());
    m_pendingSent = 0;
    const long sent = SendPending();
    if (sent <= 0) {
        m_pending = {};
        if (sent == 0 || WouldBlock(errno)) {
            // The reactor hears when the socket has room again: a full socket reports it once.
            m_full = true;
        } else {
            Fail(errno);
        }
        return false;
    }
    if (m_pendingSent == TotalLength(m_pending)) {
        m_pending = {};
    }
    // Otherwise the socket is full now and the reactor sends the rest once it has room.
    return true;
}

void FrameSender::OnWritable() {
    std::lock_guard guard(m_sendLock);
    m_full = false;
    if (!m_pending.frame || m_failed || m_shutDown) {
        return;
    }
    if (SendPending() < 0) {
        if (!WouldBlock(errno)) {
            Fail(errno);
        }
    } else if (m_pendingSent == TotalLength(m_pending)) {
        m_pending = {};
        m_pendingSent = 0;
    }
}

void FrameSender::Shutdown() {
    // First the reactor lets go: its handler may be waiting for the send lock.
    if (m_watch != 0) {
        SocketReactor::Shared().Unwatch(m_watch);
        m_watch = 0;
    }
    std::lock_guard guard(m_sendLock);
    if (m_shutDown) {
        return;
    }
    m_shutDown = true;
    m_pending = {};
    ::close(m_descriptor);
    m_descriptor = -1;
}

}  // namespace vyra
