#pragma once

#include <QImage>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/media/CameraPipeline.h"

namespace vyra {

// Where an engine's pictures are shown. The engine calls it from the streaming thread; the
// window only schedules a repaint there and draws on its own thread.
class TileRepaintTarget {
public:
    virtual ~TileRepaintTarget() = default;
    virtual void RepaintTile(int camera) = 0;
};

// Where one camera's pictures go: its current image (painted by the window under ImageLock),
// a repaint of its tile as often as the display rate allows, and its viewers through the frame
// sender under the camera lock. Never holds both locks. Frames come from a streaming thread,
// the rest from the user-interface thread or the engine's own.
class FrameOutput {
public:
    // Hands a 320 x 240 blue-green-red frame to the camera's viewers, with the rate the frames
    // come at; called under the camera lock.
    using FrameSender = std::function<void(const std::uint8_t* bgr, std::uint32_t frameCounter,
                                           int framesPerSecond)>;

    FrameOutput(int camera, std::mutex& cameraLock, TileRepaintTarget& tiles, int displayFrameRate);
    FrameOutput(const FrameOutput&) = delete;
    FrameOutput& operator=(const FrameOutput&) = delete;

    // While off, frames are neither shown nor sent. Returns what it was.
    bool SetOn(bool on) { return m_on.exchange(on); }
    bool On() const { return m_on; }

    // 0 draws nothing.
    void SetDisplayFrameRate(int framesPerSecond) { m_displayFrameRate = framesPerSecond; }
    int DisplayFrameRate() const { return m_displayFrameRate; }
    // An empty rectangle means the camera is not shown.
    void SetTileRect(const QRect& tile);
    QRect TileRect();
    void SetFrameSender(FrameSender sender);

    // One frame of kFrameBytes: made the current image, the tile repainted when the frame is
    // due at the display rate (always for a still picture), then sent.
    void Deliver(const std::uint8_t* bgr, const FrameKeeper& keeper, std::uint32_t frameCounter,
                 int framesPerSecond, bool still = false);
    // The image becomes null (drawn as the blank picture); RepaintTile shows it.
    void ClearPicture();
    // Hands the blank picture to the viewers as a frame every one of them is due, so that none
    // keeps an old picture where the screen shows the blank one.
    void SendBlankPicture(std::uint32_t frameCounter);
    void RepaintTile();

    std::mutex& ImageLock() { return m_imageLock; }
    const QImage& CurrentImage() const { return m_image; }

private:
    const int m_camera;
    std::mutex& m_cameraLock;
    TileRepaintTarget& m_tiles;
    std::atomic<bool> m_on{true};
    std::atomic<int> m_displayFrameRate;

    std::mutex m_imageLock;
    QImage m_image;
    QRect m_tile;
    FrameSender m_sender;  // under the camera lock
};

}  // namespace vyra
