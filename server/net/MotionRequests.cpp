/*
 * Turns query strings and the motion editor's body into checked requests, and events, verdicts and
 * settings into JSON text, keeping no state between calls. A parser gives nothing at the first
 * field it cannot accept, so a caller that holds a result need not check its ranges again. An
 * event list passes through ParseMotionEventsQuery and IndexQueryOf, which moves its bounds from
 * calendar seconds to clock times; MotionEventsJson moves the events' times back. CellsText and
 * CellsFromText are inverses and must keep the same bit order.
 */
#include "server/net/MotionRequests.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "protocol/Cameras.h"
#include "protocol/JsonText.h"
#include "protocol/ControlProtocol.h"
#include "server/net/LiveRequests.h"

namespace vyra {
namespace {

using std::chrono::system_clock;

// True also of days on which the zone changes its clocks, because calendar seconds read the local
// fields as UTC.
constexpr long long kDaySeconds = 24 * 60 * 60;
// More digits than the station's latest year has seconds.
constexpr std::size_t kMaxSecondsDigits = 11;
// The largest number of 18 digits lies below the 64-bit limit of about 9.2e18, so the id fits
// std::int64_t.
constexpr std::size_t kMaxIdDigits = 18;

// The end of the latest year a time line prints: later seconds would overflow the clock.
long long LatestCalendarSeconds() {
    std::tm fields{};
    // tm_year counts from 1900 and a zero tm_mon is January, so this is midnight after the latest
    // year's last day. The caller refuses only what is greater, so a span may end exactly there.
    fields.tm_year = kLatestYear + 1 - 1900;
    fields.tm_mday = 1;
    return static_cast<long long>(timegm(&fields));
}

// "2027-01-02" as calendar seconds of its midnight, within the years a time line prints.
std::optional<long long> DayStart(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const auto year = ParseDecimal(text.substr(0, 4));
    const auto month = ParseDecimal(text.substr(5, 2));
    const auto day = ParseDecimal(text.substr(8, 2));
    // The day has no upper bound here, since that depends on the month; timegm settles it below.
    if (!year || !month || !day || *year < kEarliestYear || *year > kLatestYear || *month < 1 ||
        *month > 12 || *day < 1) {
        return std::nullopt;
    }
    std::tm fields{};
    fields.tm_year = static_cast<int>(*year) - 1900;
    fields.tm_mon = static_cast<int>(*month) - 1;
    fields.tm_mday = static_cast<int>(*day);
    // timegm normalises the fields in place: 2027-02-30 comes back with tm_mon 2 and tm_mday 2
    // against the 1 and 30 put in.
    const std::time_t seconds = timegm(&fields);
    // 2027-02-30 would carry into March: not a day.
    if (fields.tm_mday != *day || fields.tm_mon != *month - 1) {
        return std::nullopt;
    }
    return static_cast<long long>(seconds);
}

// The query's one field by its name; nothing when it is missing or given twice.
std::optional<std::string> OnlyField(std::string_view query, std::string_view name) {
    std::optional<std::string> value;
    for (QueryField& field : QueryFields(query)) {
        if (field.name == name) {
            if (value) {
                return std::nullopt;
            }
            value = std::move(field.value);
        }
    }
    return value;
}

// JSON has no NaN or infinity, so either is written as 0. The format must take one double;
// snprintf cuts the text at 31 characters.
void AppendNumber(std::string& json, double value, const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, std::isfinite(value) ? value : 0.0);
    json += text;
}


const char* Flag(bool value) {
    return value ? "true" : "false";
}

}  // namespace

// Unlike OnlyField, this lets a name come twice, and the later value replaces the earlier. Names
// it does not know are passed over.
std::optional<MotionEventsQuery> ParseMotionEventsQuery(std::string_view query) {
    MotionEventsQuery parsed;
    bool sawDay = false;
    bool sawSpan = false;
    for (const QueryField& field : QueryFields(query)) {
        if (field.name == "cameras") {
            const auto cameras = ParseCameraList(field.value);
            if (!cameras) {
                return std::nullopt;
            }
            parsed.cameras = *cameras;
        } else if (field.name == "day") {
            const auto start = DayStart(field.value);
            if (!start) {
                return std::nullopt;
            }
            parsed.from = *start;
            // The bound is the next midnight: day=2027-01-02 gives from 1798848000 and to
            // 1798934400.
            parsed.to = *start + kDaySeconds;
            sawDay = true;
        } else if (field.name == "from" || field.name == "to") {
            const auto seconds = ParseDecimal(field.value, kMaxSecondsDigits);
            if (!seconds || *seconds > LatestCalendarSeconds()) {
                return std::nullopt;
            }
            (field.name == "from" ? parsed.from : parsed.to) = *seconds;
            // Either bound may come without the other, which then stays unset.
            sawSpan = true;
        } else if (field.name == "limit") {
            const auto limit = ParseDecimal(field.value);
            if (!limit || *limit < 1) {
                return std::nullopt;
            }
            // Too high a limit is lowered rather than refused: 5000 becomes 1000. Values below 1
            // are gone by now, so the cast to an unsigned type cannot wrap.
            parsed.limit = std::min(static_cast<std::size_t>(*limit), kMostListedEvents);
        }
    }
    // A day and a span of its own contradict each other; an empty span asks for nothing.
    if ((sawDay && sawSpan) || (parsed.from && parsed.to && *parsed.to <= *parsed.from)) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<std::int64_t> ParseSnapshotQuery(std::string_view query) {
    // A missing or repeated id ends as nothing, just like one that is no number.
    const auto text = OnlyField(query, "id");
    const auto id = text ? ParseDecimal(*text, kMaxIdDigits) : std::nullopt;
    if (!id || *id < 1) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*id);
}

// Reads the camera out of the settings body as well, so it has to tolerate other fields beside its
// own.
std::optional<int> ParseCameraQuery(std::string_view query) {
    const auto text = OnlyField(query, "camera");
    const auto camera = text ? ParseDecimal(*text) : std::nullopt;
    if (!camera || *camera < 1 || *camera > kCameraCount) {
        return std::nullopt;
    }
    return static_cast<int>(*camera);
}

std::optional<MotionSettingsChange> ParseMotionSettingsChange(std::string_view body) {
    if (body.size() > kMaxMotionBody) {
        return std::nullopt;
    }
    // A line break at the end would count as part of the last value: a mask of 48 digits would be
    // 49 characters long and be refused.
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) {
        body.remove_suffix(1);
    }
    const auto camera = ParseCameraQuery(body);
    const auto on = OnlyField(body, "on");
    const auto sensitivityText = OnlyField(body, "sensitivity");
    const auto maskText = OnlyField(body, "mask");
    if (!camera || !on || (*on != "0" && *on != "1") || !sensitivityText || !maskText) {
        return std::nullopt;
    }
    const auto sensitivity = ParseDecimal(*sensitivityText);
    const auto mask = CellsFromText(*maskText);
    if (!sensitivity || *sensitivity < kLeastSensitive || *sensitivity > kMostSensitive ||
        !mask) {
        return std::nullopt;
    }
    // Filled in only after all four fields have passed, so a change is never half applied.
    MotionSettingsChange change;
    change.camera = *camera;
    change.settings.on = *on == "1";
    change.settings.sensitivity = static_cast<int>(*sensitivity);
    change.settings.mask = *mask;
    return change;
}

// Four cells make one digit, the lowest-numbered cell as its highest bit. With cells 0 and 3 set,
// value runs 1, 2, 4, 9 and the first digit is 9.
std::string CellsText(const MotionCells& cells) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(kMotionCellDigits, '0');
    for (std::size_t digit = 0; digit < kMotionCellDigits; ++digit) {
        int value = 0;
        for (std::size_t bit = 0; bit < 4; ++bit) {
            value = value * 2 + (cells.test(digit * 4 + bit) ? 1 : 0);
        }
        text[digit] = kDigits[value];
    }
    return text;
}

// Takes capital digits too, though CellsText writes small ones. The exact length guarantees that
// every cell is set from the text.
std::optional<MotionCells> CellsFromText(std::string_view text) {
    if (text.size() != kMotionCellDigits) {
        return std::nullopt;
    }
    MotionCells cells;
    for (std::size_t digit = 0; digit < kMotionCellDigits; ++digit) {
        const char c = text[digit];
        int value = 0;
        if (c >= '0' && c <= '9') {
            value = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            value = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            value = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        // 8 >> bit walks from the highest bit down: a first digit of a, binary 1010, sets cells 0
        // and 2.
        for (std::size_t bit = 0; bit < 4; ++bit) {
            cells.set(digit * 4 + bit, (value & (8 >> bit)) != 0);
        }
    }
    return cells;
}

// Takes the local fields and reads them as UTC. In a zone two hours ahead of UTC the result is
// 7200 more than the Unix time.
long long CalendarSecondsOf(IndexedEvent::Time time) {
    // to_time_t may round or truncate, as the library chooses; floor fixes it to the second
    // already begun.
    const std::time_t seconds = system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(time));
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return 0;
    }
    return static_cast<long long>(timegm(&local));
}

IndexedEvent::Time TimeOfCalendarSeconds(long long seconds) {
    const std::time_t calendar = static_cast<std::time_t>(seconds);
    std::tm fields{};
    if (gmtime_r(&calendar, &fields) == nullptr) {
        return {};
    }
    // gmtime_r has set this to 0, which would make mktime read a summer date as standard time, an
    // hour off. With -1 it finds out from the zone itself.
    fields.tm_isdst = -1;
    const std::time_t local = std::mktime(&fields);
    return local == static_cast<std::time_t>(-1) ? IndexedEvent::Time{}
                                                  : system_clock::from_time_t(local);
}

EventQuery IndexQueryOf(const MotionEventsQuery& query) {
    EventQuery asked;
    for (const int camera : query.cameras) {
        // Camera 1 is bit 0, so cameras 1 and 3 give binary 101. An empty list leaves the mask as
        // it was made.
        asked.cameras |= 1U << (camera - 1);
    }
    if (query.from) {
        asked.from = TimeOfCalendarSeconds(*query.from);
    }
    if (query.to) {
        asked.to = TimeOfCalendarSeconds(*query.to);
    }
    asked.limit = query.limit;
    return asked;
}

std::string MotionEventsJson(const std::vector<IndexedEvent>& events) {
    std::string json = "{\"events\":[";
    for (const IndexedEvent& event : events) {
        // The text ends in an opening bracket only before the first event; after that it ends in a
        // closing brace.
        if (json.back() != '[') {
            json += ',';
        }
        json += "{\"id\":" + std::to_string(event.id) + ",\"kind\":";
        json += JsonString(event.kind);
        json += ",\"camera\":" + std::to_string(event.camera) +
                ",\"start\":" + std::to_string(CalendarSecondsOf(event.start)) + ",\"length\":";
        // The length comes from the clock times, not from calendar seconds, so it keeps its tenths
        // and a change of the zone's clocks does not alter it.
        if (event.end) {
            AppendNumber(json,
                         std::chrono::duration<double>(*event.end - event.start).count(), "%.1f");
        } else {
            json += "null";
        }
        json += ",\"peak\":";
        AppendNumber(json, event.peak, "%.4f");
        json += ",\"snapshot\":" + std::string(Flag(event.hasSnapshot)) + ",\"text\":";
        // A person's text may hold anything.
        json += JsonString(event.text);
        json += '}';
    }
    return json + "]}";
}

std::string MotionNowJson(bool on, bool eventOpen, const MotionVerdict& latest) {
    std::string json = "{\"on\":" + std::string(Flag(on)) +
                       ",\"eventOpen\":" + Flag(eventOpen) + ",\"motion\":" + Flag(latest.motion) +
                       ",\"relearned\":" + Flag(latest.relearned) + ",\"strength\":";
    AppendNumber(json, latest.strength, "%.4f");
    // The cells need no JsonString, as CellsText writes hexadecimal digits only.
    return json + ",\"cells\":\"" + CellsText(latest.cells) + "\"}";
}

std::string MotionSettingsJson(const MotionSettings& settings) {
    std::string json = "{\"cameras\":[";
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        // Cameras count from 1, the settings from 0.
        const CameraMotionSettings& one = settings[static_cast<std::size_t>(camera - 1)];
        if (camera > 1) {
            json += ',';
        }
        json += "{\"camera\":" + std::to_string(camera) + ",\"on\":" + Flag(one.on) +
                ",\"sensitivity\":" + std::to_string(one.sensitivity) + ",\"mask\":\"" +
                CellsText(one.mask) + "\"}";
    }
    return json + "]}";
}

}  // namespace vyra
