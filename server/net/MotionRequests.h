#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/events/EventIndex.h"
#include "server/motion/MotionDetector.h"
#include "server/motion/MotionSettings.h"

// What the live page's event list, time slider marks and motion editor ask of the station, read
// from a query or a body without sockets, and the JSON they are answered with.
//
// Times travel as the page counts them: the station's local calendar fields read as if they
// were UTC ("calendar seconds"), so that the browser's own zone never shifts them. Grid cells
// travel as 48 hexadecimal digits, cell 0 the highest bit of the first digit.
namespace vyra {

// Bodies of the editor's Save; far above "camera=16&on=1&sensitivity=10&mask=" and 48 digits.
inline constexpr std::size_t kMaxMotionBody = 256;
inline constexpr std::size_t kMotionCellDigits = kMotionGridCells / 4;
// A list asks for at most this many events; the default is what one screen of it shows.
inline constexpr std::size_t kMostListedEvents = 1000;
inline constexpr std::size_t kDefaultListedEvents = 50;

// GET /motion/events?cameras=1,2&day=2027-01-02 or &from=S&to=S (calendar seconds), &limit=N.
struct MotionEventsQuery {
    std::vector<int> cameras;        // empty: every camera and the station's own events
    std::optional<long long> from;   // calendar seconds
    std::optional<long long> to;     // calendar seconds, after from
    std::size_t limit = kDefaultListedEvents;
};
std::optional<MotionEventsQuery> ParseMotionEventsQuery(std::string_view query);

// GET /motion/snapshot?id=N: the event, 1 or more.
std::optional<std::int64_t> ParseSnapshotQuery(std::string_view query);
// GET /motion/now?camera=N and the like: the camera, 1 to 16.
std::optional<int> ParseCameraQuery(std::string_view query);

// POST /motion/settings, body "camera=3&on=1&sensitivity=7&mask=<48 digits>"; every name once
// and all four there.
struct MotionSettingsChange {
    int camera = 0;
    CameraMotionSettings settings;
};
std::optional<MotionSettingsChange> ParseMotionSettingsChange(std::string_view body);

std::string CellsText(const MotionCells& cells);
std::optional<MotionCells> CellsFromText(std::string_view text);

// Between the wall clock and calendar seconds of the station's zone.
long long CalendarSecondsOf(IndexedEvent::Time time);
IndexedEvent::Time TimeOfCalendarSeconds(long long seconds);

// What the index is asked for the query, and the events it gave, as the page reads them:
// {"events":[{"id":..,"kind":"MOTION","camera":1,"start":S,"length":L or null while it lasts,
// "peak":P,"snapshot":true,"text":""}, ...]}.
EventQuery IndexQueryOf(const MotionEventsQuery& query);
std::string MotionEventsJson(const std::vector<IndexedEvent>& events);
// {"on":true,"eventOpen":false,"motion":true,"relearned":false,"strength":S,"cells":"<hex>"}
std::string MotionNowJson(bool on, bool eventOpen, const MotionVerdict& latest);
// {"cameras":[{"camera":1,"on":true,"sensitivity":5,"mask":"<hex>"}, ... 16 of them]}
std::string MotionSettingsJson(const MotionSettings& settings);

}  // namespace vyra
