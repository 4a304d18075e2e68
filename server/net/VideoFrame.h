#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "protocol/FrameHeader.h"

namespace vyra {

// One picture as it goes out on a video connection: the 16-byte frame header and the JPEG
// right behind it in one block, so a connection sends it with one call.
class VideoFrame {
public:
    explicit VideoFrame(std::size_t jpegCapacity);

    std::uint8_t* JpegArea() { return m_bytes.get() + kHeaderRoom; }
    std::size_t JpegCapacity() const { return m_capacity - kHeaderRoom; }
    // Sets the JPEG's length and writes the header for it.
    void SetJpegLength(std::size_t length);

    const std::uint8_t* Data() const { return m_bytes.get(); }
    // Header and JPEG; 0 until a length is set.
    std::size_t Size() const { return m_size; }
    // The JPEG alone, for framings of other kinds.
    const std::uint8_t* JpegData() const { return m_bytes.get() + kHeaderRoom; }
    std::size_t JpegLength() const { return m_size == 0 ? 0 : m_size - kHeaderRoom; }

private:
    static constexpr std::size_t kHeaderRoom = kFrameHeaderBytes;
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::size_t m_capacity;
    std::size_t m_size = 0;
};

using SharedVideoFrame = std::shared_ptr<const VideoFrame>;

// The frames of one camera's encodings. A frame is written again only once no connection holds
// it any more, so a frame handed out stays as it was for as long as anybody sends from it.
// Used by one thread at a time.
class VideoFramePool {
public:
    explicit VideoFramePool(std::size_t jpegCapacity);

    // A frame that nobody else holds.
    std::shared_ptr<VideoFrame> Take();
    std::size_t FramesMade() const { return m_frames.size(); }

private:
    std::size_t m_jpegCapacity;
    std::vector<std::shared_ptr<VideoFrame>> m_frames;
};

}  // namespace vyra
