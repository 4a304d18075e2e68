#pragma once

#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/Log.h"

namespace vyra::testing_support {

// Takes the log's lines instead of standard error for as long as it lives, from any thread;
// afterwards the lines go where they went before and detail is off again.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> Lines() const;
    // How many lines hold every one of the pieces.
    std::size_t Count(std::initializer_list<std::string_view> pieces) const;
    // The lines as one text, for a failure's message.
    std::string Text() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
    log::Sink m_previous;
};

}  // namespace vyra::testing_support
