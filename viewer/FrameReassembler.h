#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Cuts a video connection's byte stream into JPEG pictures, without the socket: each picture
// follows a 16-byte header that starts with "size=" and the picture's length in decimal.
namespace vyra::viewer {

class FrameReassembler {
public:
    static constexpr std::size_t kHeaderBytes = 16;
    // What each of the two buffers holds at first; enough for a picture at the usual qualities.
    static constexpr std::size_t kBufferBytes = 16384;
    // Pictures up to this size are shown: the buffers grow to hold them. A larger one is
    // skipped, byte for byte, and the pictures after it are shown.
    static constexpr std::size_t kMaxFrameBytes = 4 * 1024 * 1024;

    using ShowFrame = std::function<void(const std::uint8_t* jpeg, std::size_t length)>;

    FrameReassembler();

    // Where the next bytes are to be received: after the bytes held, never empty.
    std::span<std::uint8_t> ReceiveSpace();
    // Takes count bytes received into ReceiveSpace and shows every picture they complete, in
    // order.
    void Received(std::size_t count, const ShowFrame& show);

    std::size_t Held() const { return m_fill; }
    std::uint64_t SkippedFrames() const { return m_skippedFrames; }

private:
    std::vector<std::uint8_t>& Current() { return m_buffers[m_current]; }
    void Drop(std::size_t count);
    // Looks for the next header; false when more bytes are needed.
    bool FindHeader();
    void ShowAndMoveOn(const ShowFrame& show);

    std::array<std::vector<std::uint8_t>, 2> m_buffers;
    int m_current = 0;
    std::size_t m_fill = 0;
    bool m_lengthKnown = false;
    std::size_t m_expected = 0;
    std::size_t m_skipRemaining = 0;
    std::uint64_t m_skippedFrames = 0;
};

}  // namespace vyra::viewer
