#include "viewer/FrameReassembler.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "protocol/Tokens.h"

namespace vyra::viewer {
namespace {

constexpr std::string_view kSizeMark = "size=";
// The length's digits in a header: "size=" is followed by up to 11 bytes read as a number.
constexpr std::size_t kLengthBytes = 11;

}  // namespace

FrameReassembler::FrameReassembler() {
    for (auto& buffer : m_buffers) {
        buffer.resize(kBufferBytes);
    }
}

std::span<std::uint8_t> FrameReassembler::ReceiveSpace() {
    std::vector<std::uint8_t>& buffer = Current();
    const std::size_t wanted = m_lengthKnown ? m_expected + kHeaderBytes : kBufferBytes;
    if (buffer.size() < wanted) {
        buffer.resize(wanted);
    }
    if (m_fill == buffer.size()) {
        // Only a header's bytes can fill a buffer without completing something; never hand out
        // an empty space, which would read as a closed connection.
        buffer.resize(buffer.size() + kBufferBytes);
    }
    return {buffer.data() + m_fill, buffer.size() - m_fill};
}

void FrameReassembler::Drop(std::size_t count) {
    count = std::min(count, m_fill);
    if (count == 0) {
        return;
    }
    std::vector<std::uint8_t>& buffer = Current();
    std::memmove(buffer.data(), buffer.data() + count, m_fill - count);
    m_fill -= count;
}

void FrameReassembler::Received(std::size_t count, const ShowFrame& show) {
    m_fill += count;
    if (m_skipRemaining > 0) {
        const std::size_t skipped = std::min(m_skipRemaining, m_fill);
        Drop(skipped);
        m_skipRemaining -= skipped;
    }
    while (m_skipRemaining == 0) {
        if (!m_lengthKnown && !FindHeader()) {
            return;
        }
        if (m_lengthKnown) {
            if (m_fill < m_expected + kHeaderBytes) {
                return;
            }
            ShowAndMoveOn(show);
        }
    }
}

bool FrameReassembler::FindHeader() {
    const std::uint8_t* bytes = Current().data();
    const std::string_view held(reinterpret_cast<const char*>(bytes), m_fill);
    const std::size_t found = held.find(kSizeMark);
    if (found == std::string_view::npos) {
        // Nothing here is a picture; keep only what may be the start of a header.
        Drop(m_fill > kSizeMark.size() - 1 ? m_fill - (kSizeMark.size() - 1) : 0);
        return false;
    }
    Drop(found);
    if (m_fill < kHeaderBytes) {
        // The length is read only when all its digits are here.
        return false;
    }
    const std::string_view digits(
        reinterpret_cast<const char*>(Current().data()) + kSizeMark.size(), kLengthBytes);
    const int length = ToInteger(digits.substr(0, digits.find('\0')));
    if (length < 0) {
        // Not a header after all: look on after its mark.
        Drop(kSizeMark.size());
        return true;
    }
    const std::size_t frameBytes = static_cast<std::size_t>(length) + kHeaderBytes;
    if (static_cast<std::size_t>(length) > kMaxFrameBytes) {
        ++m_skippedFrames;
        const std::size_t dropped = std::min(frameBytes, m_fill);
        Drop(dropped);
        m_skipRemaining = frameBytes - dropped;
        return true;
    }
    m_expected = static_cast<std::size_t>(length);
    m_lengthKnown = true;
    return true;
}

void FrameReassembler::ShowAndMoveOn(const ShowFrame& show) {
    const std::size_t frameBytes = m_expected + kHeaderBytes;
    std::vector<std::uint8_t>& current = Current();
    show(current.data() + kHeaderBytes, m_expected);
    // The bytes after the picture move once, to the start of the other buffer.
    const std::size_t tail = m_fill - frameBytes;
    std::vector<std::uint8_t>& other = m_buffers[1 - m_current];
    if (other.size() < tail) {
        other.resize(tail);
    }
    std::memcpy(other.data(), current.data() + frameBytes, tail);
    m_current = 1 - m_current;
    m_fill = tail;
    m_lengthKnown = false;
    m_expected = 0;
}

}  // namespace vyra::viewer
