#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/net/HttpRequest.h"
#include "server/net/MotionRequests.h"

// What a browser on the live page asks of the station over the HTTP port, read from a request
// without sockets: picture streams, the state as an event stream, button presses, seeking and
// presenting the access code.
namespace vyra {

inline constexpr std::string_view kLivePageName = "live.htm";

// The parts of a picture stream, and their framing.
inline constexpr std::string_view kMjpegBoundary = "vyraframe";
inline constexpr std::string_view kMjpegPartEnd = "\r\n";
// "--vyraframe", Content-Type, Content-Length and X-Camera lines, the empty line, written into
// the caller's buffer (made per picture on the frame path, so no allocation).
struct MjpegPartHead {
    MjpegPartHead(std::size_t jpegLength, int camera);
    std::string_view Text() const { return {m_text, m_length}; }

private:
    char m_text[128];
    std::size_t m_length;
};

// The session a browser gets for the right code: its cookie's name and how long it lasts.
inline constexpr std::string_view kSessionCookieName = "VyraSession";
inline constexpr std::chrono::hours kSessionLifetime{12};
std::string SessionCookie(std::string_view token);
// The session token among a Cookie header's values; empty when there is none.
std::string SessionFromCookies(std::string_view cookieHeader);

// Digits beyond these are no rate, quality or camera.
inline constexpr std::size_t kMaxNumberDigits = 4;
// A number of at most maxDigits decimal digits, nothing else.
std::optional<long long> ParseDecimal(std::string_view text,
                                      std::size_t maxDigits = kMaxNumberDigits);
// "1,2,16": cameras 1 to 16, each once in the order given; nothing for an empty or bad list.
std::optional<std::vector<int>> ParseCameraList(std::string_view text);
// The "name=value" pairs of a query or a form body in their order, values percent-decoded; a
// pair without "=" is skipped.
struct QueryField {
    std::string_view name;
    std::string value;
};
std::vector<QueryField> QueryFields(std::string_view query);

// A request body longer than this is no press, time or code.
inline constexpr std::size_t kMaxLiveBody = 256;

struct LiveRequest {
    enum class Route {
        Stream,  // GET /stream?cameras=1,2&rate=R&quality=Q
        Events,  // GET /events
        Press,   // POST /press, body the button's name
        Seek,    // POST /seek, body "Y m d H M S"
        Login,   // POST /login, body the code
        // The event list and the slider's marks, an event's snapshot, what a camera's detector
        // sees now, and the motion settings, read and changed (see MotionRequests.h).
        MotionEvents,         // GET /motion/events?...
        MotionSnapshot,       // GET /motion/snapshot?id=N
        MotionNow,            // GET /motion/now?camera=N
        MotionSettingsRead,   // GET /motion/settings
        MotionSettingsWrite,  // POST /motion/settings
        Sensor,  // POST /sensor, body "N STATE CODE": alarm sensor N (1 to 5) on or off
    };
    Route route = Route::Events;
    // Stream: the cameras (1 to 16, each once, in the asked order) and what is wanted of them;
    // the video port's starting values when the query leaves them out.
    std::vector<int> cameras;
    int rate = 1;
    int quality = 25;
    // Press: the name; Seek: the time; Login: the code.
    std::string argument;
    std::optional<std::time_t> time;
    MotionEventsQuery events;
    std::int64_t eventId = 0;
    int camera = 0;  // MotionNow
    MotionSettingsChange motion;
    // Sensor: entry 0 to 4, and whether it signals or ends; argument is the code.
    int sensor = 0;
    bool sensorOn = false;
};

struct LiveRecognition {
    // Not one of the station's own paths: the files answer.
    bool live = false;
    // Set when the path is the station's but the request is not right: the status to answer.
    std::string_view refusal;
    LiveRequest request;
};

// Which of the station's own requests this is; a request for anything else is left to the
// files. A wrong method, a bad query or body is a refusal.
LiveRecognition RecogniseLiveRequest(const CInternetHTTPRequestInfo& request);

// One state line as an event of the event stream.
std::string EventStreamMessage(std::string_view line);

// The station's clock for the page's time while nothing plays back, as the station's window
// shows it: "StationClock 2026 12 14 9 5 7 ", the local fields in the form of the time lines.
// Only the event stream carries it; a stream starts with it and gets it every second.
std::string StationClockLine(std::chrono::system_clock::time_point now);

// The alarm panel's state for the page: "AlarmState ARMED ". Only the event stream carries it (a
// stream starts with it and gets it at every change): the control protocol has no such line.
std::string AlarmStateEventLine(std::string_view state);

}  // namespace vyra
