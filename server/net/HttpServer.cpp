#include "server/net/HttpServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>

#include "platform/log/Log.h"
#include "server/net/LiveRequests.h"

namespace vyra {
namespace {

// "404 Not Found" of a head's status line.
std::string_view StatusOf(std::string_view head) {
    const std::size_t start = head.find(' ');
    if (start == std::string_view::npos) {
        return {};
    }
    return head.substr(start + 1, head.find('\r') - start - 1);
}

}  // namespace

CInternetHTTPHandlerSocket::CInternetHTTPHandlerSocket(
    qintptr socketDescriptor, const std::function<HttpSite()>& site, LiveRoutes* live,
    std::chrono::milliseconds deadline, ClosedCallback closed, EventsCallback eventsOpened)
    : m_socket(static_cast<int>(socketDescriptor)),
      m_site(site),
      m_live(live),
      m_deadlineLength(deadline),
      m_closed(std::move(closed)),
      m_eventsOpened(std::move(eventsOpened)) {
    if (!m_socket.IsConnected()) {
        // Said by the socket set.
        m_phase = Phase::Closed;
        return;
    }
    m_peerAddress = m_socket.PeerAddress();
    m_peerPort = m_socket.PeerPort();
    m_socket.SetReceived([this](std::string_view bytes) { OnReceive(bytes); });
    m_socket.SetDrained([this] { OnSend(); });
    m_socket.SetEnded([this] {
        if (m_phase != Phase::Closed && m_phase != Phase::Draining) {
            Tell("closed by the peer");
        }
        Close();
    });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        Tell("closed: no progress within " + std::to_string(m_deadlineLength.count()) + " ms");
        Close();
    });
    m_deadline.start(m_deadlineLength);
}

CInternetHTTPHandlerSocket::~CInternetHTTPHandlerSocket() {
    // Quietly: whoever destroys the handler is not to hear from it again.
    m_socket.Close();
}

// Each connection's events are routine: detail only.
void CInternetHTTPHandlerSocket::Tell(const std::string& text) const {
    log::Detail(log::Category::Http,
                [&] { return m_peerAddress + ":" + std::to_string(m_peerPort) + ": " + text; });
}

bool CInternetHTTPHandlerSocket::IsOpen() const {
    return m_phase != Phase::Closed && m_socket.IsConnected();
}

void CInternetHTTPHandlerSocket::Close() {
    if (m_phase == Phase::Closed) {
        return;
    }
    m_phase = Phase::Closed;
    m_deadline.stop();
    m_file.close();
    m_socket.Close();
    if (m_closed) {
        m_closed(this);
    }
}

void CInternetHTTPHandlerSocket::OnReceive(std::string_view bytes) {
    if (m_phase != Phase::Receiving) {
        return;  // one request per connection: anything after it is dropped
    }
    const std::size_t room = kMaxHttpHead + kMaxHttpBody - m_received.size();
    m_received.append(bytes.substr(0, room));
    if (m_requestSize == 0) {
        bool headEnded = false;
        while (m_scanned < m_received.size() && !headEnded) {
            const char byte = m_received[m_scanned++];
            if (byte == '\n') {
                headEnded = !m_lineHasText;
                m_lineHasText = false;
            } else if (byte != '\r') {
                m_lineHasText = true;
            }
        }
        if (!headEnded && m_received.size() < kMaxHttpHead) {
            return;
        }
    } else if (m_received.size() < m_requestSize) {
        return;
    }
    HttpParseResult parsed = ParseHttpRequest(m_received);
    if (parsed.status == HttpParseStatus::Incomplete) {
        // The head is known; only the body's bytes are awaited.
        m_requestSize =
            parsed.used - parsed.request.body.size() + parsed.request.declaredBodyLength;
        return;
    }
    Respond(std::move(parsed));
}

void CInternetHTTPHandlerSocket::Respond(HttpParseResult parsed) {
    m_phase = Phase::Sending;
    m_received = std::string();
    m_request = std::make_unique<CInternetHTTPRequestInfo>(std::move(parsed.request));
    m_request->peerAddress = m_peerAddress;
    const std::time_t now = std::time(nullptr);
    HttpReply reply;
    if (parsed.status == HttpParseStatus::TooLarge) {
        m_request->statusWritten = std::string(kHttpBadRequest);
        reply.head = HttpRefusal(kHttpBadRequest, now);
        Tell("refused: the request is over " + std::to_string(kMaxHttpHead) + " bytes of head or " +
             std::to_string(kMaxHttpBody) + " of body");
    } else if (AnswerLive(now)) {
        return;
    } else {
        reply = AnswerHttpRequest(*m_request, m_site(), now);
        // The path only: a query or a body may carry what is nobody's business.
        Tell(m_request->method + " " + m_request->url + ": " + std::string(StatusOf(reply.head)));
    }
    if (reply.sendFile) {
        m_file = std::move(reply.file);
        m_fileLeft = reply.fileLength;
    }
    m_socket.Write(reply.head);
    // From here the deadline measures how long the peer leaves the response unread.
    OnSend();
}

bool CInternetHTTPHandlerSocket::AnswerLive(std::time_t now) {
    if (m_live == nullptr) {
        return false;
    }
    LiveAnswer answer = m_live->Answer(*m_request, m_peerPort, now);
    if (answer.kind != LiveAnswer::Kind::Files) {
        Tell(m_request->method + " " + m_request->url + ": " +
             (answer.head.empty() ? std::string() : std::string(StatusOf(answer.head))));
    }
    switch (answer.kind) {
        case LiveAnswer::Kind::Files:
            return false;
        case LiveAnswer::Kind::Reply:
            m_socket.Write(answer.head);
            OnSend();
            return true;
        case LiveAnswer::Kind::Stream:
            HandOverStream(answer);
            return true;
        case LiveAnswer::Kind::Events:
            // Open for as long as the browser keeps it; a reader that stops is cut off by the
            // amount it leaves unread, not by time.
            m_phase = Phase::Events;
            m_deadline.stop();
            m_socket.Write(answer.head);
            for (const std::string& line : answer.events) {
                SendEvent(line);
            }
            if (m_eventsOpened) {
                m_eventsOpened(this, answer.presentedCode);
            }
            return true;
    }
    return false;
}

void CInternetHTTPHandlerSocket::HandOverStream(const LiveAnswer& answer) {
    // The stream gets a descriptor of its own; this handler's request is done with.
    const int descriptor = ::dup(m_socket.Descriptor());
    if (descriptor >= 0) {
        std::size_t sent = 0;
        while (sent < answer.head.size()) {
            const ssize_t now = ::send(descriptor, answer.head.data() + sent,
                                       answer.head.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (now <= 0 && errno != EINTR) {
                break;
            }
            sent += now > 0 ? static_cast<std::size_t>(now) : 0;
        }
        // A fresh connection takes a short head whole; one that does not is not worth keeping.
        if (sent == answer.head.size()) {
            answer.startStream(descriptor);
        } else {
            Tell("the picture stream's head did not go out whole; closed");
            ::close(descriptor);
        }
    } else {
        static log::RepeatGuard undone;
        const std::string reason = std::generic_category().message(errno);
        if (undone.IsNew("dup", reason)) {
            log::Warning(log::Category::Http, "a picture stream cannot be started: " + reason);
        }
    }
    Close();
}

void CInternetHTTPHandlerSocket::SendEvent(const std::string& line) {
    WriteEvent(EventStreamMessage(line));
}

void CInternetHTTPHandlerSocket::SendKeepAlive() {
    // A line starting with a colon is a comment in an event stream, which browsers skip.
    WriteEvent(":\n\n");
}

void CInternetHTTPHandlerSocket::WriteEvent(std::string_view bytes) {
    if (m_phase != Phase::Events) {
        return;
    }
    m_socket.Write(bytes);
    if (m_socket.Unsent() > kMaxUnsentEventBytes) {
        Tell("the events it left unread are over " + std::to_string(kMaxUnsentEventBytes) +
             " bytes; closed");
        // Closed from the event loop: the sender may be walking the connections.
        QMetaObject::invokeMethod(
            this, [this] { Close(); }, Qt::QueuedConnection);
    }
}

void CInternetHTTPHandlerSocket::SendNextChunk() {
    if (!m_file.is_open()) {
        return;
    }
    m_buffer.resize(kHttpBufferSize);
    const std::uint64_t wanted = std::min<std::uint64_t>(m_buffer.size(), m_fileLeft);
    m_file.read(m_buffer.data(), static_cast<std::streamsize>(wanted));
    const std::streamsize got = m_file.gcount();
    if (got > 0) {
        m_socket.Write(std::string_view(m_buffer.data(), static_cast<std::size_t>(got)));
        m_fileLeft -= static_cast<std::uint64_t>(got);
        m_request->bytesSent += static_cast<std::uint64_t>(got);
    }
    // A file that shrank while being sent ends early; one that grew ends at its announced length.
    if (got <= 0 && m_fileLeft > 0) {
        Tell(m_request->url + " ended " + std::to_string(m_fileLeft) + " bytes early");
    }
    if (got <= 0 || m_fileLeft == 0) {
        m_file.close();
    }
}

void CInternetHTTPHandlerSocket::OnSend() {
    if (m_phase != Phase::Sending) {
        return;
    }
    m_deadline.start(m_deadlineLength);
    while (m_file.is_open() && m_socket.IsConnected() && m_socket.Unsent() == 0) {
        SendNextChunk();
    }
    if (m_socket.Unsent() == 0 && !m_file.is_open()) {
        Finish();
    }
}

void CInternetHTTPHandlerSocket::Finish() {
    // Half-close and wait for the peer to close: closing with its bytes unread would reset the
    // connection and could take the response's tail with it.
    m_phase = Phase::Draining;
    ::shutdown(m_socket.Descriptor(), SHUT_WR);
    m_deadline.start(m_deadlineLength);
}

HttpConnections::HttpConnections(std::function<HttpSite()> site, HttpConnectionEvents& events,
                                 std::chrono::milliseconds requestDeadline)
    : m_site(std::move(site)), m_events(events), m_requestDeadline(requestDeadline) {
    QObject::connect(&m_keepAlive, &QTimer::timeout, [this] {
        for (const auto& handler : m_handlers) {
            handler->SendKeepAlive();
        }
    });
    m_keepAlive.start(kEventKeepAlive);
}

HttpConnections::~HttpConnections() {
    // The handlers' destructors do not call OnClosed, so the list is not changed while it is being
    // cleared.
    m_handlers.clear();
}

void HttpConnections::Adopt(qintptr socketDescriptor) {
    auto handler = std::make_unique<CInternetHTTPHandlerSocket>(
        socketDescriptor, m_site, m_live, m_requestDeadline,
        [this](CInternetHTTPHandlerSocket* closed) { OnClosed(closed); },
        [this](CInternetHTTPHandlerSocket* stream, bool presentedCode) {
            if (m_unauthenticated == nullptr) {
                return;
            }
            if (presentedCode) {
                m_unauthenticated->Remove(stream);
            } else {
                m_unauthenticated->Add(
                    stream,
                    {stream->PeerAddress(), UnauthenticatedConnections::HeldWhile::BothNeedCode,
                     [] { return false; }, [stream] { stream->Close(); }});
            }
        });
    if (!handler->IsOpen()) {
        return;
    }
    const std::string address = handler->PeerAddress();
    const int port = handler->PeerPort();
    CInternetHTTPHandlerSocket* adopted = handler.get();
    m_handlers.push_back(std::move(handler));
    m_events.HttpConnected(address, port);
    if (m_unauthenticated != nullptr) {
        m_unauthenticated->Add(adopted, {address, UnauthenticatedConnections::HeldWhile::Always,
                                         [adopted] { return !adopted->AwaitsRequest(); },
                                         [adopted] { adopted->Close(); }});
    }
}

void HttpConnections::OnClosed(CInternetHTTPHandlerSocket* handler) {
    const auto found =
        std::find_if(m_handlers.begin(), m_handlers.end(),
                     [handler](const auto& owned) { return owned.get() == handler; });
    if (found == m_handlers.end()) {
        return;
    }
    if (m_unauthenticated != nullptr) {
        m_unauthenticated->Remove(handler);
    }
    // Deleted from the event loop: the handler is still inside its own callback.
    found->release()->deleteLater();
    m_handlers.erase(found);
    m_events.HttpDisconnected(handler->PeerAddress(), handler->PeerPort());
}

std::vector<std::pair<std::string, int>> HttpConnections::Peers() const {
    std::vector<std::pair<std::string, int>> peers;
    for (const auto& handler : m_handlers) {
        peers.emplace_back(handler->PeerAddress(), handler->PeerPort());
    }
    return peers;
}

void HttpConnections::SendEvent(const std::string& line) {
    for (const auto& handler : m_handlers) {
        handler->SendEvent(line);
    }
}

void HttpConnections::CloseAll() {
    // Close removes the handler from m_handlers through OnClosed, so a copy is walked. Its
    // pointers stay valid because deletion waits for the event loop.
    std::vector<CInternetHTTPHandlerSocket*> open;
    for (const auto& handler : m_handlers) {
        open.push_back(handler.get());
    }
    for (CInternetHTTPHandlerSocket* handler : open) {
        handler->Close();
    }
}

CInternetHTTPListeningSocket::CInternetHTTPListeningSocket(HttpConnections& connections,
                                                           QObject* parent)
    : StationListener(parent), m_connections(connections) {}

// The descriptor's ownership goes along: the handler closes it even when its socket cannot take
// it.
void CInternetHTTPListeningSocket::Take(qintptr socketDescriptor) {
    m_connections.Adopt(socketDescriptor);
}

}  // namespace vyra
