#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vyra::testing_support {

// A real mail server on a loopback port (aiosmtpd), started by the test; each message it takes
// is kept as a file. Stops with the object.
class SmtpSink {
public:
    SmtpSink(std::filesystem::path folder, int port);
    ~SmtpSink();
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    bool Ready() const { return m_ready; }
    // The messages taken so far, oldest first, once there are at least count (or the wait
    // ran out).
    std::vector<std::string> Messages(std::size_t count,
                                      std::chrono::milliseconds wait = std::chrono::seconds{20});

private:
    std::filesystem::path m_folder;
    pid_t m_child = -1;
    int m_input = -1;
    bool m_ready = false;
};

}  // namespace vyra::testing_support
