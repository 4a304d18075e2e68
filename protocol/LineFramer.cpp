/*
 * Splits a byte stream that arrives in arbitrary pieces into line and end-mark events. Text
 * without a line feed stays in m_line between Feed calls, so a line cut across two reads comes out
 * whole. Once a line exceeds the bound, Feed keeps failing until Reset.
 */
#include "protocol/LineFramer.h"

namespace vyra {

LineFramer::LineFramer(std::size_t maxLineBytes) : m_maxLineBytes(maxLineBytes) {}

bool LineFramer::Feed(std::string_view bytes, std::vector<Event>& events) {
    if (m_overflowed) {
        return false;
    }
    static constexpr std::string_view kSpecial("\n\r\x04", 3);
    std::size_t position = 0;
    while (position < bytes.size()) {
        const std::size_t special = bytes.find_first_of(kSpecial, position);
        const std::size_t end = special == std::string_view::npos ? bytes.size() : special;
        // Checked before appending so that a peer sending no line feed cannot make us grow.
        if (end - position > m_maxLineBytes - m_line.size()) {
            m_overflowed = true;
            m_line.clear();
            return false;
        }
        m_line.append(bytes.substr(position, end - position));
        if (special == std::string_view::npos) {
            break;
        }
        switch (bytes[special]) {
            case '\n':
                events.push_back({Event::Kind::Line, std::move(m_line)});
                // A moved-from string has an unspecified value, so it is emptied before reuse.
                m_line.clear();
                break;
            case kEndMark:
                m_line.clear();
                events.push_back({Event::Kind::EndMark, {}});
                break;
            default:  // CR
                break;
        }
        position = special + 1;
    }
    return true;
}

void LineFramer::Reset() {
    m_line.clear();
    m_overflowed = false;
}

}  // namespace vyra
