/*
 * Turns parsed HTTP requests for the station's live routes into typed requests or refusals, and
 * builds the small texts that go back: part heads, cookies, event messages. RecogniseLiveRequest
 * is the way in: it matches path and method against a table, then hands a POST body to ReadPost or
 * a GET query to ReadGetQuery, and those lean on the exported parsers further down. Nothing here
 * keeps state between calls or acts on a request; an access code or session token is passed on
 * unchecked for the caller to judge.
 */
#include "server/net/LiveRequests.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "protocol/Cameras.h"
#include "protocol/ControlProtocol.h"
#include "server/alarm/AlarmSensorSources.h"

namespace vyra {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";
// Longer than any name of the station's buttons.
constexpr std::size_t kMaxButtonName = 32;

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    // All blanks or empty: substr would throw on npos, so this must return first.
    if (first == std::string_view::npos) {
        return {};
    }
    // Both ends are inclusive, hence the + 1: for " ab " first is 1, the last is 2, and the length
    // is 2.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// "cameras=1,2&rate=4&quality=75"; other names are ignored, a bad value spoils the request.
bool ReadStreamQuery(std::string_view query, LiveRequest& request) {
    // The cameras field is required, while rate and quality keep the request's defaults when
    // absent. When a field is repeated, the last one counts.
    bool sawCameras = false;
    for (const QueryField& field : QueryFields(query)) {
        if (field.name == "cameras") {
            const auto cameras = ParseCameraList(field.value);
            if (!cameras) {
                return false;
            }
            request.cameras = *cameras;
            sawCameras = true;
        } else if (field.name == "rate" || field.name == "quality") {
            const std::optional<long long> number = ParseDecimal(field.value);
            if (!number) {
                return false;
            }
            (field.name == "rate" ? request.rate : request.quality) = static_cast<int>(*number);
        }
    }
    return sawCameras;
}

// The query of a GET route into the request; false when it is not right.
bool ReadGetQuery(std::string_view query, LiveRequest& request) {
    switch (request.route) {
        case LiveRequest::Route::Stream:
            return ReadStreamQuery(query, request);
        case LiveRequest::Route::MotionEvents: {
            const auto events = ParseMotionEventsQuery(query);
            request.events = events.value_or(MotionEventsQuery{});
            return events.has_value();
        }
        case LiveRequest::Route::MotionSnapshot: {
            const auto id = ParseSnapshotQuery(query);
            request.eventId = id.value_or(0);
            return id.has_value();
        }
        case LiveRequest::Route::MotionNow: {
            const auto camera = ParseCameraQuery(query);
            request.camera = camera.value_or(0);
            return camera.has_value();
        }
        // Events and the motion settings read take no query, so whatever came with them is ignored
        // rather than refused.
        default:
            return true;
    }
}

// Compares against ASCII ranges instead of calling isalpha, so the locale has no say and digits,
// blanks and line breaks are refused.
bool IsButtonName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxButtonName &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// live stays true in a refusal: that sets a live path that was asked for wrongly apart from a path
// that isn't live at all.
LiveRecognition Refused(std::string_view status) {
    LiveRecognition recognition;
    recognition.live = true;
    recognition.refusal = status;
    return recognition;
}

// The body of a POST route: the request as it was meant, or the refusal.
// "N STATE CODE"; the code may be left out by a browser in a session.
bool ReadSensorBody(std::string_view text, LiveRequest& request) {
    std::istringstream words{std::string(text)};
    std::string number;
    std::string state;
    std::string code;
    std::string extra;
    // With the code left out the stream has already failed here, so reading extra fails too and
    // code stays empty. A fourth word makes the body bad.
    words >> number >> state >> code;
    if (words >> extra || number.size() != 1 || number[0] < '1' ||
        number[0] > '0' + kAlarmSensorCount) {
        return false;
    }
    const std::optional<bool> on = SensorPayloadOn(state);
    if (!on) {
        return false;
    }
    // Counted from 1 on the wire and from 0 in the request: "3" becomes sensor 2.
    request.sensor = number[0] - '1';
    request.sensorOn = *on;
    request.argument = code;
    return true;
}

// The size limit applies to the body as received, before trimming, so padding counts towards it.
// The trimmed text becomes the argument for every route, and each case then checks it or adds what
// it parsed.
LiveRecognition ReadPost(LiveRequest::Route route, std::string_view body) {
    if (body.size() > kMaxLiveBody) {
        return Refused(kHttpBadRequest);
    }
    const std::string_view text = Trimmed(body);
    LiveRecognition recognition;
    recognition.live = true;
    recognition.request.route = route;
    recognition.request.argument = std::string(text);
    switch (route) {
        case LiveRequest::Route::Press:
            if (!IsButtonName(text)) {
                return Refused(kHttpBadRequest);
            }
            break;
        case LiveRequest::Route::MotionSettingsWrite: {
            const auto change = ParseMotionSettingsChange(text);
            if (!change) {
                return Refused(kHttpBadRequest);
            }
            recognition.request.motion = *change;
            break;
        }
        // The body holds just the time; it is dressed up as a whole control command so that the
        // control protocol's own parser reads it.
        case LiveRequest::Route::Seek:
            recognition.request.time =
                ParseSetNewPlaybackTime("SetNewPlaybackTime " + std::string(text) + " ");
            if (!recognition.request.time) {
                return Refused(kHttpBadRequest);
            }
            break;
        // On success this replaces the argument, until now the whole body, with the code alone.
        case LiveRequest::Route::Sensor:
            if (!ReadSensorBody(text, recognition.request)) {
                return Refused(kHttpBadRequest);
            }
            break;
        // Login gets here: its text goes on as the argument, and even an empty one isn't refused
        // at this point.
        default:
            break;
    }
    return recognition;
}

}  // namespace

// Takes digits alone: a sign, a blank or an empty text gives nothullopt. maxDigits is what keeps
// the sum from overflowing, so a caller must not raise it above 18, the digits a long long holds
// whatever they are.
std::optional<long long> ParseDecimal(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    long long value = 0;
    for (const char digit : text) {
        value = value * 10 + (digit - '0');
    }
    return value;
}

// Keeps the order of first mention and drops repeats: "2,1,2" gives 2 and 1. An empty item before
// a comma spoils the list, as in "1,,2", but one trailing comma passes, because the loop ends once
// no text is left.
std::optional<std::vector<int>> ParseCameraList(std::string_view text) {
    std::vector<int> cameras;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::optional<long long> camera = ParseDecimal(text.substr(0, comma));
        if (!camera || *camera < 1 || *camera > kCameraCount) {
            return std::nullopt;
        }
        if (std::find(cameras.begin(), cameras.end(), *camera) == cameras.end()) {
            cameras.push_back(static_cast<int>(*camera));
        }
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    if (cameras.empty()) {
        return std::nullopt;
    }
    return cameras;
}

// Splits before decoding, so an encoded & or = inside a value stays part of it. Names are compared
// undecoded, and a piece without = is dropped: "a=1&b&c=" gives a with "1" and c with an empty
// value.
std::vector<QueryField> QueryFields(std::string_view query) {
    std::vector<QueryField> fields;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos) {
            fields.push_back({pair.substr(0, equals), PercentDecode(pair.substr(equals + 1))});
        }
    }
    return fields;
}

MjpegPartHead::MjpegPartHead(std::size_t jpegLength, int camera) {
    const int length = std::snprintf(
        m_text, sizeof m_text,
        "--%.*s\r\nContent-Type: image/jpeg\r\nContent-Length: %zu\r\nX-Camera: "
        "%02d\r\n\r\n",
        static_cast<int>(kMjpegBoundary.size()), kMjpegBoundary.data(), jpegLength, camera);
    // snprintf returns the length the whole text needs, even when it was cut; the clamp keeps
    // m_length to what was written, without the closing null. An encoding error gives an empty
    // head.
    m_length = length < 0 ? 0 : std::min(static_cast<std::size_t>(length), sizeof m_text - 1);
}

// HttpOnly keeps the token from page scripts, and SameSite=Strict keeps browsers from sending it
// along with requests that other sites start.
std::string SessionCookie(std::string_view token) {
    return std::string(kSessionCookieName) + "=" + std::string(token) +
           "; Path=/; Max-Age=" + std::to_string(std::chrono::seconds(kSessionLifetime).count()) +
           "; HttpOnly; SameSite=Strict";
}

// Compares the whole name up to the first =, so a longer name with the same beginning doesn't
// match and a token may itself contain =. The first match wins; an empty result means no session
// was presented.
std::string SessionFromCookies(std::string_view cookieHeader) {
    while (!cookieHeader.empty()) {
        const std::size_t semicolon = cookieHeader.find(';');
        const std::string_view cookie = Trimmed(cookieHeader.substr(0, semicolon));
        cookieHeader = semicolon == std::string_view::npos ? std::string_view()
                                                           : cookieHeader.substr(semicolon + 1);
        const std::size_t equals = cookie.find('=');
        if (equals != std::string_view::npos && cookie.substr(0, equals) == kSessionCookieName) {
            return std::string(cookie.substr(equals + 1));
        }
    }
    return {};
}

LiveRecognition RecogniseLiveRequest(const CInternetHTTPRequestInfo& request) {
    struct Path {
        std::string_view path;
        LiveRequest::Route route;
        std::string_view method;
    };
    static constexpr Path kPaths[] = {
        {"/stream", LiveRequest::Route::Stream, "GET"},
        {"/events", LiveRequest::Route::Events, "GET"},
        {"/press", LiveRequest::Route::Press, "POST"},
        {"/seek", LiveRequest::Route::Seek, "POST"},
        {"/login", LiveRequest::Route::Login, "POST"},
        {"/motion/events", LiveRequest::Route::MotionEvents, "GET"},
        {"/motion/snapshot", LiveRequest::Route::MotionSnapshot, "GET"},
        {"/motion/now", LiveRequest::Route::MotionNow, "GET"},
        {"/motion/settings", LiveRequest::Route::MotionSettingsRead, "GET"},
        {"/motion/settings", LiveRequest::Route::MotionSettingsWrite, "POST"},
        {"/sensor", LiveRequest::Route::Sensor, "POST"},
    };
    const auto samePath = [&](const Path& path) { return request.url == path.path; };
    // Looks by path alone first, so that an unknown path returns a default recognition while a
    // known path with the wrong method is refused below.
    const auto anyMethod = std::find_if(std::begin(kPaths), std::end(kPaths), samePath);
    if (anyMethod == std::end(kPaths)) {
        return {};
    }
    // Goes on from the first row with this path, since a path may have a row per method: POST
    // /motion/settings passes over the GET row and takes the next one.
    const auto found = std::find_if(anyMethod, std::end(kPaths), [&](const Path& path) {
        return samePath(path) && request.method == path.method;
    });
    if (found == std::end(kPaths)) {
        return Refused(kHttpNotImplemented);
    }
    if (found->method == "POST") {
        return ReadPost(found->route, request.body);
    }
    LiveRecognition recognition;
    recognition.live = true;
    recognition.request.route = found->route;
    if (!ReadGetQuery(request.query, recognition.request)) {
        return Refused(kHttpBadRequest);
    }
    return recognition;
}

// The empty line ends the event for the browser, so line must hold no line break of its own.
std::string EventStreamMessage(std::string_view line) {
    return "data: " + std::string(line) + "\n\n";
}

std::string StationClockLine(std::chrono::system_clock::time_point now) {
    return TimeLineFor("StationClock", std::chrono::system_clock::to_time_t(now));
}

std::string AlarmStateEventLine(std::string_view state) {
    return "AlarmState " + std::string(state) + " ";
}

}  // namespace vyra
