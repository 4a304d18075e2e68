/*
 * Passes each frame of one camera first to the tile and then to the viewers. The image and tile
 * rectangle are guarded by the image lock, the sender by the camera lock, and Deliver releases the
 * first before taking the second. To blank the tile, switch off before calling ClearPicture: a
 * frame that gets the image lock later then sees the switch and leaves the image null.
 */
#include "server/engine/FrameOutput.h"

#include "protocol/BlankFrame.h"
#include "server/engine/FrameImage.h"
#include "server/engine/FrameThinning.h"

namespace vyra {

FrameOutput::FrameOutput(int camera, std::mutex& cameraLock, TileRepaintTarget& tiles,
                         int displayFrameRate)
    : m_camera(camera),
      m_cameraLock(cameraLock),
      m_tiles(tiles),
      m_displayFrameRate(displayFrameRate) {}

void FrameOutput::SetTileRect(const QRect& tile) {
    std::lock_guard guard(m_imageLock);
    m_tile = tile;
}

QRect FrameOutput::TileRect() {
    std::lock_guard guard(m_imageLock);
    return m_tile;
}

void FrameOutput::SetFrameSender(FrameSender sender) {
    // The sender runs under this same lock, so once this returns the previous one is no longer
    // running. The caller must not already hold the lock.
    std::lock_guard guard(m_cameraLock);
    m_sender = std::move(sender);
}

void FrameOutput::Deliver(const std::uint8_t* bgr, const FrameKeeper& keeper,
                          std::uint32_t frameCounter, int framesPerSecond, bool still) {
    if (!m_on) {
        return;
    }
    {
        std::lock_guard guard(m_imageLock);
        // Checked again under the lock: a stop in between has shown the blank picture.
        if (!m_on) {
            return;
        }
        KeepFrame(m_image, bgr, keeper);
        if (m_tile.width() > 0 && m_tile.height() > 0 &&
            (still || IsFrameDue(frameCounter, framesPerSecond, m_displayFrameRate))) {
            // The image lock is held here, so the target must not paint within this call.
            m_tiles.RepaintTile(m_camera);
        }
    }
    std::lock_guard guard(m_cameraLock);
    // The switch may have gone off since the picture was stored, so it is read again before
    // sending.
    if (m_sender && m_on) {
        m_sender(bgr, frameCounter, framesPerSecond);
    }
}

void FrameOutput::SendBlankPicture(std::uint32_t frameCounter) {
    std::lock_guard guard(m_cameraLock);
    if (m_sender && m_on) {
        // At one frame a second every viewer is due every frame.
        m_sender(BlankFrame(), frameCounter, 1);
    }
}

void FrameOutput::ClearPicture() {
    std::lock_guard guard(m_imageLock);
    m_image = QImage();
}

void FrameOutput::RepaintTile() {
    m_tiles.RepaintTile(m_camera);
}

}  // namespace vyra
