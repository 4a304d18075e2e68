/*
 * Puts a sink of its own into the log for the life of the object and stores each line handed to
 * it; the sink and the readers share one mutex, so other threads may log while a test reads.
 */
#include "CapturedLog.h"

#include <algorithm>

namespace vyra::testing_support {

CapturedLog::CapturedLog() {
    m_previous = log::SetSink([this](std::string_view line) {
        std::lock_guard guard(m_lock);
        m_lines.emplace_back(line);
    });
}

CapturedLog::~CapturedLog() {
    // The sink holds this object's address, so the log must let go of it before the members are
    // destroyed.
    log::SetSink(std::move(m_previous));
    log::SetDetail("");
}

std::vector<std::string> CapturedLog::Lines() const {
    std::lock_guard guard(m_lock);
    return m_lines;
}

std::size_t CapturedLog::Count(std::initializer_list<std::string_view> pieces) const {
    std::lock_guard guard(m_lock);
    return static_cast<std::size_t>(
        std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& line) {
            return std::all_of(pieces.begin(), pieces.end(), [&](std::string_view piece) {
                return line.find(piece) != std::string::npos;
            });
        }));
}

std::string CapturedLog::Text() const {
    std::lock_guard guard(m_lock);
    std::string text;
    for (const std::string& line : m_lines) {
        text += line + "\n";
    }
    return text;
}

}  // namespace vyra::testing_support
