/*
 * Connects one viewer's socket to its camera's fan-out: frames go out through m_sender, and
 * received bytes come back through OnReceived, which splits them into lines. Rate and quality
 * commands take effect at once, while access codes are queued to this object's thread for
 * CheckCode. Every way to a close passes through m_closeRequested, so the owner is asked at most
 * once.
 */
#include "server/net/VideoHandlerSocket.h"

#include "protocol/ControlProtocol.h"
#include "protocol/VideoCommands.h"

namespace vyra {

CInternetVideoHandlerSocket::CInternetVideoHandlerSocket(int socketDescriptor,
                                                         std::string peerAddress, int peerPort,
                                                         const CameraStreamLimits& limits,
                                                         CloseRequest closeRequest,
                                                         CodeCheck codeCheck)
    : VideoConnection(std::move(peerAddress), peerPort, 1, 25, false),
      m_limits(limits),
      m_closeRequest(std::move(closeRequest)),
      m_codeCheck(std::move(codeCheck)),
      m_sender(
          socketDescriptor, [this] { RequestClose(); },
          [this](std::string_view received) { return OnReceived(received); }) {
    // Started in the body, when the members its callbacks use are built.
    m_sender.Start();
}

CInternetVideoHandlerSocket::~CInternetVideoHandlerSocket() {
    Shutdown();
}

bool CInternetVideoHandlerSocket::CanTakeFrame() {
    return m_sender.CanTake();
}

bool CInternetVideoHandlerSocket::OfferFrame(const SharedVideoFrame& frame) {
    // The frame goes along with its raw bytes: the pool does not rewrite it while the sender keeps
    // that hold.
    return m_sender.Offer({frame, frame->Data(), frame->Size(), {}, {}});
}

bool CInternetVideoHandlerSocket::OnReceived(std::string_view received) {
    std::vector<LineFramer::Event> events;
    // An empty read counts as out of bounds and leads to a close. Lines completed before a bound
    // was broken are still handled below, and a code among them is queued ahead of the close.
    const bool withinBounds = !received.empty() && m_framer.Feed(received, events);
    for (const LineFramer::Event& event : events) {
        if (event.kind == LineFramer::Event::Kind::Line) {
            OnLine(event.line);
            ++m_linesRead;
        }
    }
    if (!withinBounds) {
        QMetaObject::invokeMethod(
            this, [this] { RequestClose(); }, Qt::QueuedConnection);
    }
    return withinBounds;
}

void CInternetVideoHandlerSocket::OnLine(std::string_view line) {
    // The code is copied because the view may not outlive this call.
    if (const auto code = ParseAccessCode(line)) {
        // The guard and its history belong to the UI thread.
        QMetaObject::invokeMethod(
            this, [this, code = std::string(*code)] { CheckCode(code); }, Qt::QueuedConnection);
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

void CInternetVideoHandlerSocket::CheckCode(const std::string& code) {
    // Codes that came in the same read as a refused one are not heard.
    if (m_closeRequested) {
        return;
    }
    // Without a check function every code is refused. A wrong code closes the connection even
    // after a right one.
    const std::optional<std::uint64_t> codeEpoch =
        m_codeCheck ? m_codeCheck(m_peerAddress, m_peerPort, code) : std::nullopt;
    if (codeEpoch) {
        m_codeEpoch = *codeEpoch;
        m_presentedCode = true;
    } else {
        RequestClose();
    }
}

void CInternetVideoHandlerSocket::RequestClose() {
    if (m_closeRequested) {
        return;
    }
    m_closeRequested = true;
    m_closeRequest(this);
}

void CInternetVideoHandlerSocket::Shutdown() {
    // Set before the sender stops, so a close callback from it no longer reaches the owner.
    m_closeRequested = true;
    m_sender.Shutdown();
}

}  // namespace vyra
