#include "server/net/VideoHandlerSocket.h"

#include "protocol/ControlProtocol.h"
#include "protocol/VideoCommands.h"

namespace vyra {
namespace {

constexpr std::size_t kReadChunk = 8192;

}  // namespace

CInternetVideoHandlerSocket::CInternetVideoHandlerSocket(int socketDescriptor,
                                                         std::string peerAddress, int peerPort,
                                                         const CameraStreamLimits& limits,
                                                         CloseRequest closeRequest,
                                                         CodeCheck codeCheck)
    : VideoConnection(std::move(peerAddress), peerPort, 1, 25, false),
      m_limits(limits),
      m_closeRequest(std::move(closeRequest)),
      m_codeCheck(std::move(codeCheck)),
      m_readNotifier(socketDescriptor, QSocketNotifier::Read),
      m_sender(socketDescriptor, [this] { RequestClose(); }) {
    connect(&m_readNotifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
}

CInternetVideoHandlerSocket::~CInternetVideoHandlerSocket() {
    Shutdown();
}

bool CInternetVideoHandlerSocket::CanTakeFrame() {
    return m_sender.CanTake();
}

bool CInternetVideoHandlerSocket::OfferFrame(const SharedVideoFrame& frame) {
    return m_sender.Offer({frame, frame->Data(), frame->Size(), {}, {}});
}

void CInternetVideoHandlerSocket::OnReadable() {
    char buffer[kReadChunk];
    const long received = m_sender.Receive(buffer, sizeof buffer);
    if (received < 0) {
        return;
    }
    if (received == 0) {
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
    if (m_closeRequested) {
        return;
    }
    m_closeRequested = true;
    m_readNotifier.setEnabled(false);
    m_closeRequest(this);
}

void CInternetVideoHandlerSocket::Shutdown() {
    m_closeRequested = true;
    m_readNotifier.setEnabled(false);
    m_sender.Shutdown();
}

}  // namespace vyra
