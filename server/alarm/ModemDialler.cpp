/*
 * Places telephone calls through a modem on a serial line with AT commands. Open has to succeed
 * before Call, because it sets up the raw line, turns echo off and proves that something answers.
 * Both work by writing a command with Send and reading the reply with AwaitResult, which share the
 * descriptor and the bytes left over from earlier reads. Waiting is cut into short slices so that
 * the stop callback is heard soon.
 */
#include "server/alarm/ModemDialler.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vyra {
namespace {

constexpr std::chrono::milliseconds kStopSlice{100};
// A modem's lines are short; a device that streams without line ends is not a modem.
constexpr std::size_t kLineLimit = 256;
constexpr std::size_t kNumberLimit = 32;

// Compared as prefixes, so "CONNECT 9600" counts as CONNECT. A line that matches none, such as an
// echoed command, is no final result.
constexpr std::array<std::pair<std::string_view, CallResult>, 7> kFinalResults{{
    {"OK", CallResult::Placed},
    {"CONNECT", CallResult::Placed},
    {"BUSY", CallResult::Busy},
    {"NO CARRIER", CallResult::NoAnswer},
    {"NO ANSWER", CallResult::NoAnswer},
    {"NO DIALTONE", CallResult::NoDialTone},
    {"ERROR", CallResult::Refused},
}};

std::optional<CallResult> FinalResult(std::string_view line) {
    for (const auto& [word, result] : kFinalResults) {
        if (line.starts_with(word)) {
            return result;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view CallResultText(CallResult result) {
    switch (result) {
        case CallResult::Placed:
            return "PLACED";
        case CallResult::Busy:
            return "BUSY";
        case CallResult::NoAnswer:
            return "NO ANSWER";
        case CallResult::NoDialTone:
            return "NO DIAL TONE";
        case CallResult::Refused:
            return "REFUSED BY THE MODEM";
        case CallResult::NoReply:
            return "NO REPLY FROM THE MODEM";
    }
    return "";
}

// Separators are dropped before the length is checked: "01-23 (45)" becomes "012345", and the
// limit of 32 applies to what is kept. Input made of separators alone gives nothing.
std::optional<std::string> DialableNumber(std::string_view typed) {
    std::string number;
    for (const char c : typed) {
        if (c == ' ' || c == '-' || c == '.' || c == '(' || c == ')') {
            continue;
        }
        const bool digit = c >= '0' && c <= '9';
        const bool dialChar = c == '+' || c == '*' || c == '#' || c == ',';
        if (!digit && !dialChar) {
            return std::nullopt;
        }
        number += c;
    }
    if (number.empty() || number.size() > kNumberLimit) {
        return std::nullopt;
    }
    return number;
}

ModemDialler::ModemDialler(ModemTimings timings, Stop stop)
    : m_timings(timings), m_stop(std::move(stop)) {}

// Also closes the descriptor that a failed Open left behind.
ModemDialler::~ModemDialler() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool ModemDialler::Open(const std::string& device, std::string& error) {
    // O_NONBLOCK keeps open, read and write from waiting in the kernel, where stop could not be
    // asked; the waiting is done in poll instead. O_NOCTTY keeps the modem from becoming the
    // process's controlling terminal.
    m_fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        error = std::string("cannot open the modem: ") + std::strerror(errno);
        return false;
    }
    termios mode{};
    if (::tcgetattr(m_fd, &mode) != 0) {
        error = "the modem device is no serial line";
        return false;
    }
    ::cfmakeraw(&mode);
    ::cfsetspeed(&mode, B115200);
    // CLOCAL ignores the carrier line, which is down while no call is up; CREAD lets the port
    // receive.
    mode.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(m_fd, TCSANOW, &mode);
    ::tcflush(m_fd, TCIOFLUSH);
    // Echo off, so the only lines back are results.
    if (!Send("ATE0") || AwaitResult(m_timings.commandReply) != "OK") {
        error = "the modem does not answer";
        return false;
    }
    return true;
}

CallResult ModemDialler::Call(const std::string& number) {
    // The ";" makes it a voice call: the contact's telephone rings, no data link is set up.
    if (!Send("ATD" + number + ";")) {
        return CallResult::NoReply;
    }
    // Empty on time-out or stop, which leaves result without a value and leads to the hang-up
    // below.
    const std::string reply = AwaitResult(m_timings.dialReply);
    const std::optional<CallResult> result = FinalResult(reply);
    if (result == CallResult::Placed) {
        Hold(m_timings.ringTime);
    }
    // After results such as BUSY or NO CARRIER no call is up, so only a placed or unanswered dial
    // is hung up.
    if (!result || result == CallResult::Placed) {
        // Hang up whatever state the line is in; the reply matters little.
        Send("ATH");
        // Takes the reply to ATH off the line, so that it is less likely to be read as the answer
        // to the next dial.
        AwaitResult(m_timings.commandReply);
    }
    return result.value_or(CallResult::NoReply);
}

bool ModemDialler::Send(std::string_view command) {
    std::string line(command);
    line += '\r';
    std::string_view rest = line;
    while (!rest.empty()) {
        // The write comes before stop is asked, so ATH still goes out after a stop as long as the
        // line takes the bytes. A partial write continues with the rest.
        const ssize_t written = ::write(m_fd, rest.data(), rest.size());
        if (written > 0) {
            rest.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        pollfd ready{m_fd, POLLOUT, 0};
        if (::poll(&ready, 1, static_cast<int>(kStopSlice.count())) < 0 && errno != EINTR) {
            return false;
        }
        if (m_stop && m_stop()) {
            return false;
        }
    }
    return true;
}

std::string ModemDialler::AwaitResult(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::array<char, 256> buffer{};
    while (true) {
        // Either character ends a line: "\r\nOK\r\n" gives two empty lines, then "OK", and leaves
        // "\n" for the next call, where it is one more empty line.
        for (std::size_t end; (end = m_pending.find_first_of("\r\n")) != std::string::npos;) {
            const std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            if (FinalResult(line)) {
                return line;
            }
        }
        if (m_pending.size() > kLineLimit) {
            m_pending.clear();
        }
        // Checked after the buffered lines, so a result that has already been read is returned
        // even when time is up.
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (m_stop && m_stop())) {
            return "";
        }
        const auto slice =
            std::min<std::chrono::steady_clock::duration>(deadline - now, kStopSlice);
        pollfd ready{m_fd, POLLIN, 0};
        // Rounded up, because a remainder under a millisecond would become 0 and make the loop
        // spin until the deadline.
        const int polled =
            ::poll(&ready, 1,
                   static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        if (polled <= 0) {
            continue;
        }
        const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
        if (got > 0) {
            m_pending.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            return "";  // the line is gone
        }
    }
}

void ModemDialler::Hold(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    // A poll on no descriptors is a plain sleep, so the wait can overrun its time by about one
    // slice.
    while (std::chrono::steady_clock::now() < deadline && !(m_stop && m_stop())) {
        ::poll(nullptr, 0, static_cast<int>(kStopSlice.count()));
    }
}

}  // namespace vyra
