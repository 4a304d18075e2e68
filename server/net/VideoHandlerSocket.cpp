#include "server/net/VideoHandlerSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "protocol/ControlProtocol.h"
#include "protocol/VideoCommands.h"

namespace vyra {
namespace {

constexpr std::size_t kReadChunk = 8192;

// Whatever the socket takes of the bytes at once; a viewer that went away must not raise
// SIGPIPE. -1 with errno on failure.
ssize_t SendBytes(int descriptor, const std::uint8_t* bytes, std::size_t length) {
    ssize_t sent = 0;
    do {
        sent = ::send(descriptor, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

CInternetVideoHandlerSocket::CInternetVideoHandlerSocket(int socketDescriptor,
                                                         std::string peerAddress, int peerPort,
                                                         const CameraStreamLimits& limits,
                                                         CloseRequest closeRequest,
                                                         CodeCheck codeCheck)
    : m_descriptor(socketDescriptor),
      m_peerAddress(std::move(peerAddress)),
      m_peerPort(peerPort),
      m_limits(limits),
      m_closeRequest(std::move(closeRequest)),
      m_codeCheck(std::move(codeCheck)),
      m_readNotifier(socketDescriptor, QSocketNotifier::Read),
      m_writeNotifier(socketDescriptor, QSocketNotifier::Write) {
    m_writeNotifier.setEnabled(false);
    connect(&m_readNotifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    connect(&m_writeNotifier, &QSocketNotifier::activated, this, [this] { OnWritable(); });
}

CInternetVideoHandlerSocket::~CInternetVideoHandlerSocket() {
    Shutdown();
}

bool CInternetVideoHandlerSocket::HoldsBack() const {
    return m_failed || m_shutDown || m_pendingFrame;
}

bool CInternetVideoHandlerSocket::CanTakeFrame() {
    std::lock_guard guard(m_sendLock);
    if (HoldsBack()) {
        return false;
    }
    // Writable is what the kernel reports while a good part of the send buffer is free; a viewer
    // that stopped reading has filled it.
    pollfd writable{m_descriptor, POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&writable, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 1 && (writable.revents & POLLOUT) != 0;
}

bool CInternetVideoHandlerSocket::OfferFrame(const SharedVideoFrame& frame) {
    std::lock_guard guard(m_sendLock);
    if (HoldsBack()) {
        return false;
    }
    const ssize_t sent = SendBytes(m_descriptor, frame->Data(), frame->Size());
    if (sent < 0) {
        if (!WouldBlock(errno)) {
            m_failed = true;
            QMetaObject::invokeMethod(
                this, [this] { RequestClose(); }, Qt::QueuedConnection);
        }
        return false;
    }
    if (static_cast<std::size_t>(sent) < frame->Size()) {
        m_pendingFrame = frame;
        m_pendingSent = static_cast<std::size_t>(sent);
        // Notifiers belong to the UI thread; it switches the write notifier on.
        QMetaObject::invokeMethod(
            this, [this] { UpdateWriteNotifier(); }, Qt::QueuedConnection);
    }
    return true;
}

void CInternetVideoHandlerSocket::UpdateWriteNotifier() {
    std::lock_guard guard(m_sendLock);
    m_writeNotifier.setEnabled(!m_shutDown && !m_failed && m_pendingFrame);
}

void CInternetVideoHandlerSocket::OnWritable() {
    {
        std::lock_guard guard(m_sendLock);
        if (m_pendingFrame && !m_failed && !m_shutDown) {
            const ssize_t sent = SendBytes(m_descriptor, m_pendingFrame->Data() + m_pendingSent,
                                           m_pendingFrame->Size() - m_pendingSent);
            if (sent < 0) {
                m_failed = !WouldBlock(errno);
            } else {
                m_pendingSent += static_cast<std::size_t>(sent);
                if (m_pendingSent == m_pendingFrame->Size()) {
                    m_pendingFrame.reset();
                    m_pendingSent = 0;
                }
            }
        }
        m_writeNotifier.setEnabled(!m_shutDown && !m_failed && m_pendingFrame);
        if (!m_failed) {
            return;
        }
    }
    // Outside the send lock: closing takes the camera lock, which ranks before it.
    RequestClose();
}

void CInternetVideoHandlerSocket::OnReadable() {
    char buffer[kReadChunk];
    ssize_t received = 0;
    do {
        received = ::recv(m_descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    if (received < 0 && WouldBlock(errno)) {
        return;
    }
    if (received <= 0) {
        RequestClose();
        return;
    }
    std::vector<LineFramer::Event> events;
    const bool withinBounds =
        m_framer.Feed(std::string_view(buffer, static_cast<std::size_t>(received)), events);
    for (const LineFramer::Event& event : events) {
        if (event.kind == LineFramer::Event::Kind::Line) {
            OnLine(event.line);
            ++m_linesRead;
        }
    }
    if (!withinBounds) {
        RequestClose();
    }
}

void CInternetVideoHandlerSocket::OnLine(std::string_view line) {
    if (const auto code = ParseAccessCode(line)) {
        if (m_codeCheck && m_codeCheck(m_peerAddress, m_peerPort, *code)) {
            m_presentedCode = true;
        } else {
            RequestClose();
        }
        return;
    }
    const auto command =
        ParseVideoCommand(line, m_limits.highestFrameRate, m_limits.highestQuality);
    if (!command) {
        return;
    }
    (command->setting == VideoCommand::Setting::FrameRate ? m_frameRate : m_quality) =
        command->value;
}

void CInternetVideoHandlerSocket::RequestClose() {
    if (m_closeRequested || m_shutDown) {
        return;
    }
    m_closeRequested = true;
    m_readNotifier.setEnabled(false);
    m_closeRequest(this);
}

void CInternetVideoHandlerSocket::Shutdown() {
    m_readNotifier.setEnabled(false);
    std::lock_guard guard(m_sendLock);
    m_writeNotifier.setEnabled(false);
    if (m_shutDown) {
        return;
    }
    m_shutDown = true;
    m_pendingFrame.reset();
    ::close(m_descriptor);
    m_descriptor = -1;
}

}  // namespace vyra
