#include "server/net/VideoFrame.h"

#include <atomic>
#include <cstring>

namespace vyra {

VideoFrame::VideoFrame(std::size_t jpegCapacity)
    : m_bytes(std::make_unique_for_overwrite<std::uint8_t[]>(kHeaderRoom + jpegCapacity)),
      m_capacity(kHeaderRoom + jpegCapacity) {}

void VideoFrame::SetJpegLength(std::size_t length) {
    const auto header = MakeFrameHeader(static_cast<std::uint32_t>(length));
    std::memcpy(m_bytes.get(), header.data(), header.size());
    m_size = kHeaderRoom + length;
}

VideoFramePool::VideoFramePool(std::size_t jpegCapacity) : m_jpegCapacity(jpegCapacity) {}

std::shared_ptr<VideoFrame> VideoFramePool::Take() {
    for (const auto& frame : m_frames) {
        // Only the pool holds it: nobody can take a new hold on it but through this pool.
        if (frame.use_count() == 1) {
            // The last holder let go on another thread; its reads come before our writes.
            std::atomic_thread_fence(std::memory_order_acquire);
            return frame;
        }
    }
    m_frames.push_back(std::make_shared<VideoFrame>(m_jpegCapacity));
    return m_frames.back();
}

}  // namespace vyra
