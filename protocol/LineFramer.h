#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Cuts the control connection's byte stream into lines. A line ends at LF; CR is dropped wherever
// it occurs; the byte 0x04 marks the end of a block and throws away an unfinished line.
namespace vyra {

inline constexpr char kEndMark = '\x04';

class LineFramer {
public:
    struct Event {
        enum class Kind { Line, EndMark } kind;
        std::string line;
    };

    explicit LineFramer(std::size_t maxLineBytes = 64 * 1024);

    // Appends the events found in bytes to events; false when a line passed the bound (framer
    // then unusable until Reset). Events before the overlong line are still appended.
    bool Feed(std::string_view bytes, std::vector<Event>& events);
    // Forgets the unfinished line and a past overflow.
    void Reset();

private:
    std::size_t m_maxLineBytes;
    std::string m_line;
    bool m_overflowed = false;
};

}  // namespace vyra
