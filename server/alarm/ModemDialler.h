#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vyra {

// How long the dialler waits for the modem. The defaults suit a telephone line; tests shorten
// them.
struct ModemTimings {
    std::chrono::milliseconds commandReply{5000};  // "OK" to a plain command
    std::chrono::milliseconds dialReply{60000};    // the result of a dial
    std::chrono::milliseconds ringTime{30000};     // a placed call rings this long, then ends
};

enum class CallResult { Placed, Busy, NoAnswer, NoDialTone, Refused, NoReply };
std::string_view CallResultText(CallResult result);  // for the history: "BUSY"

// What a dial string may hold: the number people type, with blanks, dashes, dots and
// brackets dropped; nothing for anything else (letters, ";", line ends), so a contact can
// never send the modem a command of its own.
std::optional<std::string> DialableNumber(std::string_view typed);

// A modem on a serial line, spoken to with AT commands: one call at a time, each hung up after
// the ring time. stop is asked at least every tenth of a second while waiting; true ends the
// wait (a call in progress is still hung up).
class ModemDialler {
public:
    using Stop = std::function<bool()>;
    ModemDialler(ModemTimings timings, Stop stop);
    ~ModemDialler();
    ModemDialler(const ModemDialler&) = delete;
    ModemDialler& operator=(const ModemDialler&) = delete;

    // Opens the device and checks that a modem answers; false with the reason.
    bool Open(const std::string& device, std::string& error);
    // number is a DialableNumber.
    CallResult Call(const std::string& number);

private:
    bool Send(std::string_view command);
    // The first final result line within the wait: "OK", "BUSY", ...; "" on time-out or stop.
    std::string AwaitResult(std::chrono::milliseconds wait);
    // Waits out the time unless stopped first.
    void Hold(std::chrono::milliseconds time);

    ModemTimings m_timings;
    Stop m_stop;
    int m_fd = -1;
    std::string m_pending;  // bytes read that end no line yet
};

}  // namespace vyra
