/*
 * Checks how the motion routes' queries and bodies are parsed, how their answers are written, and
 * how a request is matched to its route. Most tests are tables of input and expected result, in
 * which a refusal is an empty optional or an HTTP status. Times travel as calendar seconds, the
 * station's wall clock counted as if it were UTC, and the last test checks their way to real time
 * and back in a zone with summer time.
 */
#include "server/net/MotionRequests.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "server/net/LiveRequests.h"

namespace vyra {
namespace {

// Calendar seconds of a day's midnight, as the page counts them.
long long Midnight(int year, int month, int day) {
    // timegm reads the fields as UTC and ignores the process's zone, so the expected values are
    // the same on every machine. tm_year counts from 1900 and tm_mon from zero.
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    return static_cast<long long>(timegm(&fields));
}

TEST(MotionRequestsTest, EventListQueriesAreReadWithinTheirBounds) {
    struct Case {
        std::string query;
        std::optional<MotionEventsQuery> expected;  // nothing: refused
    };
    // The second of January, not the first; its day runs to the next midnight, 86400 seconds on.
    const long long newYear = Midnight(2027, 1, 2);
    // Repeated cameras are dropped and the order of first mention is kept, so 3,1,3 gives 3 and 1.
    // A limit of 5000 is cut to the most allowed, while one with too many digits is refused. A day
    // excludes from, an empty span such as 200 to 200 is refused, and unknown names are skipped.
    const std::vector<Case> cases = {
        {"", MotionEventsQuery{}},
        {"cameras=3,1,3&limit=20", MotionEventsQuery{{3, 1}, {}, {}, 20}},
        {"day=2027-01-02", MotionEventsQuery{{}, newYear, newYear + 86400, kDefaultListedEvents}},
        {"day=2028-02-29", MotionEventsQuery{{}, Midnight(2028, 2, 29),
                                             Midnight(2028, 3, 1), kDefaultListedEvents}},
        {"from=100&to=200", MotionEventsQuery{{}, 100, 200, kDefaultListedEvents}},
        {"limit=99999", std::nullopt},  // more digits than a count has
        {"limit=5000", MotionEventsQuery{{}, {}, {}, kMostListedEvents}},
        {"unknown=x&cameras=2", MotionEventsQuery{{2}, {}, {}, kDefaultListedEvents}},
        {"cameras=0", std::nullopt},
        {"cameras=17", std::nullopt},
        {"cameras=", std::nullopt},
        {"cameras=1,,2", std::nullopt},
        {"limit=0", std::nullopt},
        {"day=2027-02-30", std::nullopt},
        {"day=2027-13-01", std::nullopt},
        {"day=2027-1-02", std::nullopt},
        {"day=1899-12-31", std::nullopt},
        {"day=9999-01-01", std::nullopt},
        {"day=2027-01-02&from=5", std::nullopt},
        {"from=200&to=200", std::nullopt},
        {"from=-5", std::nullopt},
        {"from=1234567890123", std::nullopt},
        {"to=9999999999", std::nullopt},  // 2286: past the clock's end
        {"to=9000000000", MotionEventsQuery{{}, {}, 9000000000LL, kDefaultListedEvents}},
        {"to=1e9", std::nullopt},
    };
    for (const Case& one : cases) {
        const auto parsed = ParseMotionEventsQuery(one.query);
        // Ends the test if just one side holds a value, so the comparisons below never read an
        // empty optional.
        ASSERT_EQ(parsed.has_value(), one.expected.has_value()) << one.query;
        if (parsed) {
            EXPECT_EQ(parsed->cameras, one.expected->cameras) << one.query;
            EXPECT_EQ(parsed->from, one.expected->from) << one.query;
            EXPECT_EQ(parsed->to, one.expected->to) << one.query;
            EXPECT_EQ(parsed->limit, one.expected->limit) << one.query;
        }
    }
}

TEST(MotionRequestsTest, SnapshotAndCameraQueriesTakeOneNumberInRange) {
    EXPECT_EQ(ParseSnapshotQuery("id=42"), 42);
    EXPECT_EQ(ParseSnapshotQuery("id=42&peak=0.25"), 42);
    EXPECT_EQ(ParseCameraQuery("camera=16"), 16);
    // The last id has 19 digits and would still fit a signed 64-bit number, yet it is refused. An
    // id given twice is refused too, although an unrelated name beside it, as above, does no harm.
    for (const char* bad : {"", "id=0", "id=-1", "id=x", "id=1&id=2", "id=1234567890123456789"}) {
        EXPECT_FALSE(ParseSnapshotQuery(bad)) << bad;
    }
    for (const char* bad : {"", "camera=0", "camera=17", "camera=1&camera=1", "camera=01x"}) {
        EXPECT_FALSE(ParseCameraQuery(bad)) << bad;
    }
}

TEST(MotionRequestsTest, CellsTravelAsHexadecimalDigitsCellZeroFirst) {
    MotionCells cells;
    cells.set(0);
    cells.set(7);
    cells.set(kMotionGridCells - 1);
    const std::string text = CellsText(cells);
    // Cell 0 is the top bit of the first digit, giving 8, and cell 7 the lowest bit of the second,
    // giving 1. The last cell is the lowest bit of the last digit: 2 + 45 + 1 makes 48 digits, or
    // 192 cells.
    EXPECT_EQ(text, "81" + std::string(45, '0') + "1");
    EXPECT_EQ(CellsFromText(text), cells);
    EXPECT_EQ(CellsFromText("81" + std::string(45, '0') + "1"), cells);
    // Capital digits are read as well, although the text above is compared in its own form.
    EXPECT_EQ(CellsFromText(std::string(48, 'F')), MotionCells().set());
    for (const std::string& bad : std::vector<std::string>{std::string(47, '0'), std::string(49, '0'), std::string(47, '0') + "g", std::string()}) {
        EXPECT_FALSE(CellsFromText(bad)) << bad;
    }
}

TEST(MotionRequestsTest, ASaveNamesCameraSwitchSensitivityAndMaskEachOnce) {
    const std::string mask = "8" + std::string(47, '0');
    // The line end after the mask is accepted.
    const auto change =
        ParseMotionSettingsChange("camera=3&on=0&sensitivity=7&mask=" + mask + "\r\n");
    ASSERT_TRUE(change);
    EXPECT_EQ(change->camera, 3);
    EXPECT_FALSE(change->settings.on);
    EXPECT_EQ(change->settings.sensitivity, 7);
    EXPECT_TRUE(change->settings.mask.test(0));
    EXPECT_EQ(change->settings.mask.count(), 1u);

    const std::string good = "&on=1&sensitivity=5&mask=" + mask;
    // Each row spoils one thing in an otherwise good save: a camera or sensitivity out of range, a
    // missing or repeated name, a switch other than 0 or 1, or a mask of 47 digits. The last one
    // is made longer than kMaxMotionBody by its spaces alone.
    for (const std::string& bad : std::vector<std::string>{
             "camera=0" + good,
             "camera=17" + good,
             "on=1&sensitivity=5&mask=" + mask,
             "camera=1&on=2&sensitivity=5&mask=" + mask,
             "camera=1&on=1&sensitivity=0&mask=" + mask,
             "camera=1&on=1&sensitivity=11&mask=" + mask,
             "camera=1&on=1&sensitivity=5&mask=" + mask.substr(1),
             "camera=1&on=1&sensitivity=5",
             "camera=1&camera=2" + good,
             "camera=1" + good + std::string(kMaxMotionBody, ' '),
         }) {
        EXPECT_FALSE(ParseMotionSettingsChange(bad)) << bad;
    }
}

TEST(MotionRequestsTest, TheRoutesAreTheStationsWithTheirMethodsAndQueries) {
    struct Case {
        std::string method, url, query, body;
        bool live;
        // Empty when the request is accepted, and also when it is no live request at all, as for
        // /motion.
        std::string_view refusal;
        LiveRequest::Route route;
    };
    using Route = LiveRequest::Route;
    const std::string mask(48, '0');
    const std::vector<Case> cases = {
        {"GET", "/motion/events", "cameras=1", "", true, {}, Route::MotionEvents},
        {"GET", "/motion/events", "cameras=99", "", true, kHttpBadRequest, Route::Events},
        {"GET", "/motion/snapshot", "id=3", "", true, {}, Route::MotionSnapshot},
        {"GET", "/motion/snapshot", "", "", true, kHttpBadRequest, Route::Events},
        {"GET", "/motion/now", "camera=2", "", true, {}, Route::MotionNow},
        {"GET", "/motion/now", "camera=20", "", true, kHttpBadRequest, Route::Events},
        {"GET", "/motion/settings", "", "", true, {}, Route::MotionSettingsRead},
        {"POST", "/motion/settings", "", "camera=2&on=1&sensitivity=5&mask=" + mask, true, {},
         Route::MotionSettingsWrite},
        {"POST", "/motion/settings", "", "camera=2", true, kHttpBadRequest, Route::Events},
        {"PUT", "/motion/settings", "", "", true, kHttpNotImplemented, Route::Events},
        {"POST", "/motion/now", "", "", true, kHttpNotImplemented, Route::Events},
        {"GET", "/motion", "", "", false, {}, Route::Events},
    };
    for (const Case& one : cases) {
        CInternetHTTPRequestInfo request;
        request.method = one.method;
        request.url = one.url;
        request.query = one.query;
        request.body = one.body;
        const LiveRecognition recognised = RecogniseLiveRequest(request);
        const std::string name = one.method + " " + one.url + "?" + one.query;
        EXPECT_EQ(recognised.live, one.live) << name;
        EXPECT_EQ(recognised.refusal, one.refusal) << name;
        // The route means something only for an accepted live request; in the other rows the
        // Events entry is not compared.
        if (one.refusal.empty() && one.live) {
            EXPECT_EQ(recognised.request.route, one.route) << name;
        }
    }
}

TEST(MotionRequestsTest, EventsAreWrittenAsThePageReadsThem) {
    // Has no end, so its length is written as null instead of a number.
    IndexedEvent open;
    open.id = 7;
    open.kind = kMotionEventKind;
    open.camera = 2;
    // 3661 seconds past midnight are 01:01:01, so a slip in hours, minutes or seconds would show.
    open.start = TimeOfCalendarSeconds(Midnight(2027, 1, 2) + 3661);
    open.peak = 0.125;
    open.hasSnapshot = true;
    // Copied from the first event, so camera, start and peak stay equal and only the fields set
    // below differ.
    IndexedEvent said = open;
    said.id = 8;
    said.kind = kSignalLostEventKind;
    // 12.34 seconds are written with one decimal, as 12.3.
    said.end = said.start + std::chrono::milliseconds(12340);
    said.text = "cable \"out\"\n";
    said.hasSnapshot = false;
    const std::string start = std::to_string(Midnight(2027, 1, 2) + 3661);
    EXPECT_EQ(MotionEventsJson({open, said}),
              "{\"events\":[{\"id\":7,\"kind\":\"MOTION\",\"camera\":2,\"start\":" + start +
                  ",\"length\":null,\"peak\":0.1250,\"snapshot\":true,\"text\":\"\"},"
                  "{\"id\":8,\"kind\":\"SIGNAL LOST\",\"camera\":2,\"start\":" +
                  start +
                  ",\"length\":12.3,\"peak\":0.1250,\"snapshot\":false,"
                  "\"text\":\"cable \\\"out\\\"\\u000a\"}]}");
    EXPECT_EQ(MotionEventsJson({}), "{\"events\":[]}");
}

TEST(MotionRequestsTest, CalendarSecondsGoBothWaysInTheStationsZone) {
    // A zone with summer time: the hour the clocks go back is where a careless count slips.
    const char* saved = std::getenv("TZ");
    // Copied before setenv, which may overwrite or free the text getenv pointed to. Afterwards
    // saved is used only to tell whether TZ was set at all.
    const std::string before = saved == nullptr ? "" : saved;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // One moment in winter, when Berlin is an hour ahead of UTC, and one in summer, when it is
    // two.
    for (const long long calendar : {Midnight(2027, 1, 2) + 3661, Midnight(2027, 7, 1) + 43200}) {
        EXPECT_EQ(CalendarSecondsOf(TimeOfCalendarSeconds(calendar)), calendar);
    }
    const auto query = IndexQueryOf(*ParseMotionEventsQuery("cameras=1,16&day=2027-07-01"));
    // Camera n becomes bit n - 1, so cameras 1 and 16 give 0x8001.
    EXPECT_EQ(query.cameras, (1U << 0) | (1U << 15));
    // Berlin's summer midnight is 22:00 of the day before in UTC.
    EXPECT_EQ(std::chrono::system_clock::to_time_t(query.from), Midnight(2027, 7, 1) - 7200);
    EXPECT_EQ(query.to - query.from, std::chrono::hours(24));
    // The zone belongs to the whole process, so later tests would run in Berlin's time if it were
    // not put back. A variable that was unset is removed again, not set to an empty text, and
    // tzset makes the C library take up the change.
    if (saved == nullptr) {
        unsetenv("TZ");
    } else {
        setenv("TZ", before.c_str(), 1);
    }
    tzset();
}

}  // namespace
}  // namespace vyra
