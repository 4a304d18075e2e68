#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <mutex>
#include <string>

#include "viewer/FrameReassembler.h"
#include "viewer/PictureDecoder.h"
#include "viewer/ViewerCalls.h"
#include "viewer/ViewerSocket.h"

class QWidget;

namespace vyra::viewer {

// One camera's video connection: asks for pictures at the rate and quality the window wants,
// cuts the stream into pictures and draws each one into the rectangle of the window it is given.
// It tells its window when its connect attempt has finished and when it is gone.
class CVideoSocket : public ViewerSocket {
    Q_OBJECT
public:
    CVideoSocket(int camera, ConnectionOwner* window, std::recursive_mutex& drawingLock);
    // Tells the window, unless it was detached first.
    ~CVideoSocket() override;

    void Detach() { m_window = nullptr; }

    void SetTarget(QWidget* target, const QRect& rect);
    QWidget* TargetWindow() const { return m_target; }
    const QRect& TargetRect() const { return m_targetRect; }
    // The last picture shown, or the blank picture.
    const QImage& LastPicture() const { return m_lastPicture; }
    void ShowBlank();

    // "SetInternetFrameRate %02d " and "SetInternetJPEGQuality %03d ".
    // The code goes first on every connection from now on, and at once on this one.
    void SetAccessCode(const std::string& code);
    void SendFrameRate(int framesPerSecond);
    void SendJpegQuality(int quality);

    int Camera() const { return m_camera; }
    std::uint64_t ReceiveCount() const { return m_receiveCount; }
    std::uint64_t FramesDrawn() const { return m_framesDrawn; }

protected:
    void OnConnectFinished(bool connected) override;
    void OnReadyRead() override;

private:
    void ShowFrame(const std::uint8_t* jpeg, std::size_t length);

    int m_camera;
    ConnectionOwner* m_window;
    std::recursive_mutex& m_drawingLock;
    FrameReassembler m_frames;
    PictureDecoder m_decoder;
    QImage m_lastPicture;
    QPointer<QWidget> m_target;
    QRect m_targetRect;
    std::uint64_t m_receiveCount = 0;
    std::uint64_t m_framesDrawn = 0;
    std::string m_accessCode;
};

}  // namespace vyra::viewer
