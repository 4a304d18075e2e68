#include "server/net/FrameSender.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vyra {
namespace {

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

std::size_t TotalLength(const FramedPicture& picture) {
    return picture.prefix.size() + picture.bodyLength + picture.suffix.size();
}

}  // namespace

FrameSender::FrameSender(int descriptor, Failure failure)
    : m_descriptor(descriptor),
      m_failure(std::move(failure)),
      m_writeNotifier(descriptor, QSocketNotifier::Write) {
    m_writeNotifier.setEnabled(false);
    connect(&m_writeNotifier, &QSocketNotifier::activated, this, [this] { OnWritable(); });
}

FrameSender::~FrameSender() {
    Shutdown();
}

long FrameSender::Receive(char* buffer, std::size_t size) {
    ssize_t received = 0;
    do {
        received = ::recv(m_descriptor, buffer, size, MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        return WouldBlock(errno) ? -1 : 0;
    }
    return static_cast<long>(received);
}

bool FrameSender::HoldsBack() const {
    return m_failed || m_shutDown || m_pending.frame;
}

bool FrameSender::CanTake() {
    std::lock_guard guard(m_sendLock);
    if (HoldsBack()) {
        return false;
    }
    // Writable is what the kernel reports while a good part of the send buffer is free; a reader
    // that stopped reading has filled it.
    pollfd writable{m_descriptor, POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&writable, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 1 && (writable.revents & POLLOUT) != 0;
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
        if (sent < 0 && !WouldBlock(errno)) {
            m_failed = true;
            QMetaObject::invokeMethod(
                this, [this] { m_failure(); }, Qt::QueuedConnection);
        }
        return false;
    }
    if (m_pendingSent == TotalLength(m_pending)) {
        m_pending = {};
    } else {
        // Notifiers belong to the UI thread; it switches the write notifier on.
        QMetaObject::invokeMethod(
            this, [this] { UpdateWriteNotifier(); }, Qt::QueuedConnection);
    }
    return true;
}

void FrameSender::UpdateWriteNotifier() {
    std::lock_guard guard(m_sendLock);
    m_writeNotifier.setEnabled(!m_shutDown && !m_failed && m_pending.frame);
}

void FrameSender::OnWritable() {
    {
        std::lock_guard guard(m_sendLock);
        if (m_pending.frame && !m_failed && !m_shutDown) {
            if (SendPending() < 0) {
                m_failed = !WouldBlock(errno);
            } else if (m_pendingSent == TotalLength(m_pending)) {
                m_pending = {};
                m_pendingSent = 0;
            }
        }
        m_writeNotifier.setEnabled(!m_shutDown && !m_failed && m_pending.frame);
        if (!m_failed) {
            return;
        }
    }
    // Outside the send lock: ending the connection takes the camera locks, which rank before it.
    m_failure();
}

void FrameSender::Shutdown() {
    std::lock_guard guard(m_sendLock);
    m_writeNotifier.setEnabled(false);
    if (m_shutDown) {
        return;
    }
    m_shutDown = true;
    m_pending = {};
    ::close(m_descriptor);
    m_descriptor = -1;
}

}  // namespace vyra
