#include "viewer/CVideoSocket.h"

#include <QWidget>

#include <cstdint>
#include <cstdio>

#include "protocol/ControlProtocol.h"
#include "ui/CameraGridPainter.h"

namespace vyra::viewer {
namespace {

constexpr int kFirstFrameRate = 4;
constexpr int kFirstJpegQuality = 25;

}  // namespace

CVideoSocket::CVideoSocket(int camera, ConnectionOwner* window, std::recursive_mutex& drawingLock)
    : m_camera(camera),
      m_window(window),
      m_drawingLock(drawingLock),
      m_lastPicture(BlankCameraImage()) {}

CVideoSocket::~CVideoSocket() {
    if (m_window != nullptr) {
        m_window->VideoConnectionGone(*this);
    }
}

void CVideoSocket::SetTarget(QWidget* target, const QRect& rect) {
    m_target = target;
    m_targetRect = rect;
}

void CVideoSocket::ShowBlank() {
    m_lastPicture = BlankCameraImage();
}

void CVideoSocket::SetAccessCode(const std::string& code) {
    m_accessCode = code;
    // Before the connection is up the code is only stored, and OnConnectFinished sends it.
    if (IsUp() && !code.empty()) {
        Write(AccessCodeLine(code) + "\n");
    }
}

void CVideoSocket::SendFrameRate(int framesPerSecond) {
    char line[48];
    std::snprintf(line, sizeof line, "SetInternetFrameRate %02d \n", framesPerSecond);
    Write(line);
}

void CVideoSocket::SendJpegQuality(int quality) {
    char line[48];
    std::snprintf(line, sizeof line, "SetInternetJPEGQuality %03d \n", quality);
    Write(line);
}

void CVideoSocket::OnConnectFinished(bool) {
    if (m_window != nullptr) {
        m_window->VideoConnectDone();
    }
    if (!m_accessCode.empty()) {
        Write(AccessCodeLine(m_accessCode) + "\n");
    }
    SendFrameRate(kFirstFrameRate);
    SendJpegQuality(kFirstJpegQuality);
}

void CVideoSocket::OnReadyRead() {
    ++m_receiveCount;
    // Reads until the socket has nothing left. The closed test is repeated because handling a
    // frame may end the connection.
    while (!IsClosed()) {
        const std::span<std::uint8_t> space = m_frames.ReceiveSpace();
        const qint64 count =
            m_socket.read(reinterpret_cast<char*>(space.data()), static_cast<qint64>(space.size()));
        if (count < 0) {
            Shutdown();
            return;
        }
        if (count == 0) {
            return;
        }
        m_frames.Received(
            static_cast<std::size_t>(count),
            [this](const std::uint8_t* jpeg, std::size_t length) { ShowFrame(jpeg, length); });
    }
}

void CVideoSocket::ShowFrame(const std::uint8_t* jpeg, std::size_t length) {
    // The window holds the same lock while it changes the target or reads the picture.
    std::lock_guard guard(m_drawingLock);
    // A camera without a visible tile costs no decoding; its last picture stays.
    if (m_targetRect.width() <= 0 || m_targetRect.height() <= 0) {
        return;
    }
    if (m_decoder.Decode(jpeg, length, m_lastPicture)) {
        ++m_framesDrawn;
        if (m_target) {
            m_target->update(m_targetRect);
        }
    }
}

}  // namespace vyra::viewer
