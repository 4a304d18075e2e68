// The live page of the HTTP port as a browser shows it: a real station with test cameras, and
// Debian's Chromium without a screen, clicked with real mouse events over the DevTools pipe.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HeadlessChromium.h"
#include "StationFixture.h"
#include "protocol/ControlProtocol.h"
#include "server/events/EventIndex.h"
#include "server/motion/MotionSettings.h"

// Starts the station and leaves the test when another station holds this machine.
#define STARTED_OR_SKIPPED(start) \
    do {                          \
        start;                    \
        if (IsSkipped()) {        \
            return;               \
        }                         \
    } while (false)

namespace vyra::system_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// StartStation gives this camera its own stream limit of rate 4 and quality 75, which the zoom
// test expects to find in the stream address once the camera is shown alone. That test also writes
// the number out in "tile6" and its camera lists, so change them together.
constexpr int kZoomCamera = 6;

// Recordings in the station's Video folder: a recording in progress has no '-' in its name.
std::vector<fs::path> Recordings(const Station& station, bool finished) {
    // The error_code constructor turns a folder that cannot be opened into an empty loop, so a
    // test that polls before Video exists sees no recordings instead of an exception.
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(station.Folder() / "Video", error)) {
        const std::string name = entry.path().filename().string();
        // Comparing the dash test with the flag lets one condition serve both kinds: finished
        // picks names with a '-', otherwise names without one.
        if (name.ends_with(".avi") && (name.find('-') != std::string::npos) == finished) {
            files.push_back(entry.path());
        }
    }
    return files;
}

// How many different colours the area of the picture holds (coarsely, so that JPEG noise on a
// flat colour does not count).
std::size_t Colours(const QImage& image, const QRect& area) {
    // Sampling every second pixel in both directions looks at about a quarter of the area, so a
    // detail one pixel wide can be missed.
    std::set<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            // The mask drops alpha and the low four bits of each channel: 0xFF12341F becomes
            // 0x103010. Two near values on either side of a multiple of 16, such as 0x0F and 0x10,
            // still count as two colours.
            colours.insert(image.pixel(x, y) & 0xF0F0F0);
        }
    }
    return colours.size();
}

// How many pixels of the area differ clearly between two pictures.
int ChangedPixels(const QImage& before, const QImage& after, const QRect& area) {
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor a = before.pixelColor(x, y);
            const QColor b = after.pixelColor(x, y);
            // The three channel differences are added up and must exceed 60: a shift of 20 in each
            // channel gives exactly 60 and does not count, 21 in each gives 63 and does. Both
            // pictures must cover the whole area.
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                    std::abs(a.blue() - b.blue()) >
                60) {
                ++changed;
            }
        }
    }
    return changed;
}

// The station's calendar fields ("m_timePlayback 2026 12 15 9 5 7 ") as seconds of a UTC clock,
// as the page counts them; -1 for a line without them.
long long CalendarSeconds(const std::string& line) {
    std::tm fields{};
    // The "%*s" skips the leading word and is not counted, so a full line gives six conversions.
    // An empty string, which a map lookup yields for a kind that has not arrived, falls short of
    // six and ends in -1.
    if (std::sscanf(line.c_str(), "%*s %d %d %d %d %d %d", &fields.tm_year, &fields.tm_mon,
                    &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec) != 6) {
        return -1;
    }
    // std::tm counts years from 1900 and months from 0, so 2026 12 is stored as 126 and 11.
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    // timegm reads the fields as UTC, so the zone of the machine running the tests does not shift
    // the result, as mktime would.
    return timegm(&fields);
}

// "2026-12-15 09:05:07".
std::string CalendarText(long long seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm fields{};
    // The inverse of CalendarSeconds: it must use UTC as well, or the text would differ from the
    // station's fields by the machine's zone offset.
    gmtime_r(&time, &fields);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
    return text;
}

// The page's "2026-12-15 09:05:07" in the same count.
long long ShownSeconds(std::string text) {
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '-' || c == ':'; }, ' ');
    return CalendarSeconds("shown " + text);
}

// The station's clock in the same count: it runs on this machine, in this zone.
long long StationClockSeconds() {
    const std::time_t now = std::time(nullptr);
    std::tm fields{};
    localtime_r(&now, &fields);
    return timegm(&fields);
}

// What a viewer on the control port hears of the station's state: the last line of each kind
// and the tics.
struct StationState {
    // Keyed by the first word of the line, with the whole line as the value. CalendarSeconds
    // relies on that word still being there, since it skips one.
    std::map<std::string, std::string> lines;
    // In order of arrival since the last ClearTics; the playback test compares this order with the
    // page's list.
    std::vector<int> tics;
};

class LivePageTest : public ::testing::Test {
protected:
    // Cameras 1 to 4 and 6 show a moving ball, 5 and 7 still patterns; the rest have none.
    // The access code as the PASSWORD group's two rights ask for it.
    // A skip inside the fixture does not end the test: the tests return on it themselves.
    void StartStation(bool codeForVideo = false, bool codeForSettings = false) {
        m_station.UseFreePorts();
        for (int camera = 1; camera <= 4; ++camera) {
            m_station.SetCamera(camera, "test://ball", "10");
        }
        m_station.SetCamera(5, "test://smpte", "10");
        m_station.SetCamera(kZoomCamera, "test://ball", "10");
        m_station.SetCamera(7, "test://pinwheel", "10");
        // The grid asks for rate 1 and quality 25, so these values make the change to a single
        // camera visible in both the address and the measured frame rate.
        m_station.LimitStream(kZoomCamera, "04", "75");
        m_station.RequireAccessCode(codeForVideo, codeForSettings);
        // StationStreams reads this to decide whether its own control connection has to give the
        // code first.
        m_codeRequired = codeForVideo || codeForSettings;
        const Station::Started started = m_station.StartAndListen();
        if (started == Station::Started::AnotherStationRuns) {
            GTEST_SKIP() << "another station runs on this machine";
        }
        ASSERT_EQ(started, Station::Started::Listening);
        ASSERT_TRUE(m_browser.Start()) << m_browser.LastError();
        // Size and zone are set before the page is loaded, so its first layout and its first times
        // already use them. The grid test expects screenshots of exactly this size.
        ASSERT_TRUE(m_browser.SetViewport(1000, 800)) << m_browser.LastError();
        // A zone far from the station's: the station's calendar fields must not move with it.
        ASSERT_TRUE(m_browser.SetTimezone("Pacific/Chatham")) << m_browser.LastError();
        ASSERT_TRUE(m_browser.Navigate(PageUrl())) << m_browser.LastError();
    }

    std::string PageUrl() const {
        return "http://127.0.0.1:" + std::to_string(m_station.HttpPort()) + "/live.htm";
    }

    QJsonValue Js(const std::string& expression) {
        const auto value = m_browser.Evaluate(expression);
        EXPECT_TRUE(value.has_value()) << m_browser.LastError();
        return value.value_or(QJsonValue());
    }
    std::string Text(const std::string& id) {
        return Js("document.getElementById('" + id + "').textContent").toString().toStdString();
    }
    int Frames(int camera) {
        return Js("window.vyraFrames[" + std::to_string(camera) + "]").toInt();
    }
    // Waits until the expression is true in the page.
    bool WaitForPage(const std::string& expression, std::chrono::milliseconds deadline = 30s) {
        return WaitFor(
            [&] {
                const auto value = m_browser.Evaluate(expression);
                return value && value->toBool();
            },
            deadline);
    }
    QRect Rect(const std::string& id) {
        const QJsonObject box =
            Js("(() => { const r = document.getElementById('" + id +
               "').getBoundingClientRect(); return {x: r.x, y: r.y, w: r.width, h: r.height}; "
               "})()")
                .toObject();
        return QRect(qRound(box["x"].toDouble()), qRound(box["y"].toDouble()),
                     qRound(box["w"].toDouble()), qRound(box["h"].toDouble()));
    }
    void ClickOn(const std::string& id) {
        const QRect box = Rect(id);
        ASSERT_FALSE(box.isEmpty()) << id << " is not shown";
        ASSERT_TRUE(m_browser.Click(box.x() + box.width() / 2.0, box.y() + box.height() / 2.0))
            << m_browser.LastError();
    }
    std::vector<int> ShownTiles() {
        std::vector<int> shown;
        for (int camera = 1; camera <= 16; ++camera) {
            if (!Js("document.getElementById('tile" + std::to_string(camera) + "').hidden")
                     .toBool()) {
                shown.push_back(camera);
            }
        }
        return shown;
    }
    std::string StreamUrl() { return Js("window.vyraState.streamUrl").toString().toStdString(); }
    // Frames a second of the camera, measured by the page's counter over count frames.
    double FrameRate(int camera, int count) {
        const int start = Frames(camera);
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_TRUE(WaitFor([&] { return Frames(camera) >= start + count; }, 60s)) << camera;
        return count /
               std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    // The state report, read until the station is quiet for a second.
    StationState ReadStationState() {
        LoopbackClient viewer(m_station.ControlPort());
        viewer.Send("GetServerState \n");
        StationState state;
        std::string line;
        while (viewer.ReadLine(line, 1s)) {
            const std::string kind = line.substr(0, line.find(' '));
            if (kind == "SetTic") {
                state.tics.push_back(std::stoi(line.substr(kind.size())));
            } else if (kind == "ClearTics") {
                state.tics.clear();
            } else {
                state.lines[kind] = line;
            }
        }
        return state;
    }
    // The picture streams the station serves, from its list of remote users: the cameras of
    // each connection, by the browser's port.
    std::map<int, std::vector<int>> StationStreams() {
        LoopbackClient control(m_station.ControlPort());
        std::vector<std::string> lines;
        if (m_codeRequired) {
            control.Send("AccessCode 3172 \n");
            control.ReadReply(lines);
        }
        control.Send("ReadRemoteUsersFile\n");
        std::map<int, std::vector<int>> streams;
        if (!control.ReadReply(lines)) {
            ADD_FAILURE() << "no list of remote users";
            return streams;
        }
        for (const std::string& line : lines) {
            int port = 0;
            int camera = 0;
            if (std::sscanf(line.c_str(), "127.0.0.1_%d VIDEO %d", &port, &camera) == 2) {
                streams[port].push_back(camera);
            }
        }
        for (auto& [port, cameras] : streams) {
            std::sort(cameras.begin(), cameras.end());
        }
        return streams;
    }
    // Waits until the station serves one stream, of these cameras.
    bool WaitForOneStreamOf(const std::vector<int>& cameras) {
        return WaitFor([&] {
            const auto streams = StationStreams();
            return streams.size() == 1 && streams.begin()->second == cameras;
        });
    }
    int SliderValue() { return Js("Number(document.getElementById('timeSlider').value)").toInt(); }
    // Footage of about this many of camera 1's pictures in the grid, recorded from the page
    // with its Record button; when the recording began, by the wall clock.
    std::chrono::system_clock::time_point RecordFromThePage(int pictures) {
        ClickOn("Record");
        EXPECT_TRUE(WaitFor([&] { return !Recordings(m_station, false).empty(); }));
        const auto began = std::chrono::system_clock::now();
        const int framesAtStart = Frames(1);
        EXPECT_TRUE(WaitFor([&] { return Frames(1) >= framesAtStart + pictures; }));
        ClickOn("Record");
        EXPECT_TRUE(WaitFor([&] {
            return Recordings(m_station, false).empty() && !Recordings(m_station, true).empty();
        }));
        return began;
    }
    // Gives the page's element of the selector the id, so that it can be clicked.
    void Name(const std::string& selector, const std::string& id) {
        ASSERT_TRUE(Js("(() => { const e = document.querySelector('" + selector +
                       "'); if (e) { e.id = '" + id + "'; } return !!e; })()")
                        .toBool())
            << selector;
    }
    // Sets a form field of the page as a user's choice does.
    void Choose(const std::string& id, const std::string& value, const std::string& event) {
        Js("(() => { const e = document.getElementById('" + id + "'); e.value = '" + value +
           "'; e.dispatchEvent(new Event('" + event + "')); })()");
    }
    void Keep(const QImage& shot, const std::string& name) {
        if (const char* folder = std::getenv("VYRA_SCREENSHOT_DIR")) {
            EXPECT_TRUE(shot.save(QString::fromStdString((fs::path(folder) / name).string())))
                << name;
        }
    }

    Station m_station;
    bool m_codeRequired = false;
    HeadlessChromium m_browser;
};

const std::vector<int> kAllCameras = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST_F(LivePageTest, TheGridShowsMovingPicturesInItsFourByFourPlaces) {
    STARTED_OR_SKIPPED(StartStation());
    EXPECT_EQ(Js("document.title").toString(), "Vyra Server 16.0.0.1 Freeware Live");
    EXPECT_EQ(Text("heading"), "Vyra Server 16.0.0.1 Freeware Live");
    ASSERT_TRUE(WaitForPage("[1, 2, 3, 4, 5, 6, 7].every((c) => window.vyraFrames[c] > 0)", 60s))
        << "frames: " << Frames(1) << " " << Frames(5) << " " << Frames(7);
    EXPECT_EQ(StreamUrl(),
              "/stream?cameras=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16&rate=1&quality=25");
    EXPECT_TRUE(WaitForOneStreamOf(kAllCameras)) << "one connection for every camera shown";

    // Camera c at row (c - 1) / 4, column (c - 1) % 4, in 4:3 tiles of one size.
    const QRect first = Rect("tile1");
    ASSERT_GT(first.width(), 100);
    EXPECT_NEAR(double(first.width()) / first.height(), 4.0 / 3.0, 0.02);
    for (int camera = 1; camera <= 16; ++camera) {
        const QRect tile = Rect("tile" + std::to_string(camera));
        EXPECT_NEAR(tile.x(), first.x() + (camera - 1) % 4 * first.width(), 2) << camera;
        EXPECT_NEAR(tile.y(), first.y() + (camera - 1) / 4 * first.height(), 2) << camera;
        EXPECT_NEAR(tile.width(), first.width(), 1) << camera;
    }

    const QImage before = m_browser.Screenshot();
    ASSERT_FALSE(before.isNull()) << m_browser.LastError();
    EXPECT_EQ(before.size(), QSize(1000, 800));
    // The station's dark grey beside the grid.
    EXPECT_EQ(before.pixel(first.x() / 2, first.y() + first.height()) & 0xFFFFFF, 0x505050u);
    // Every moving camera has drawn new pictures since (each camera is paced on its own).
    const std::vector<int> moving = {1, 2, 3, 4, 6};
    std::map<int, int> framesBefore;
    for (const int camera : moving) {
        framesBefore[camera] = Frames(camera);
    }
    ASSERT_TRUE(WaitFor(
        [&] {
            return std::ranges::all_of(
                moving, [&](int camera) { return Frames(camera) >= framesBefore[camera] + 2; });
        },
        30s));
    const QImage after = m_browser.Screenshot();
    ASSERT_FALSE(after.isNull()) << m_browser.LastError();
    Keep(after, "live-4x4.png");
    for (int camera = 1; camera <= 7; ++camera) {
        // Inside the tile, away from its scaled edges.
        const QRect inside = Rect("tile" + std::to_string(camera)).adjusted(3, 3, -3, -3);
        EXPECT_GT(Colours(after, inside), 4u) << "camera " << camera << " is one colour";
        const int changed = ChangedPixels(before, after, inside);
        if (camera == 5 || camera == 7) {
            EXPECT_LT(changed, inside.width() * inside.height() / 20) << "a still pattern";
        } else {
            EXPECT_GT(changed, 20) << "camera " << camera << " does not move";
        }
    }
    // A camera without a source stays blank: black inside a white frame.
    const QRect blank = Rect("tile16");
    EXPECT_EQ(Colours(after, blank.adjusted(4, 4, -4, -4)), 1u);
    EXPECT_EQ(after.pixel(blank.center()) & 0xFFFFFF, 0u);
    EXPECT_EQ(after.pixel(blank.x() + blank.width() / 2, blank.y()) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(after.pixel(blank.x(), blank.y() + blank.height() / 2) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(Frames(16), 0);
}

TEST_F(LivePageTest, RecordInThePageRecordsAndPressingItAgainStops) {
    STARTED_OR_SKIPPED(StartStation());
    ASSERT_TRUE(WaitForPage("document.getElementById('liveState').textContent === 'Live'"))
        << Text("liveState");
    EXPECT_EQ(Text("playbackState"), "None");
    EXPECT_FALSE(Js("document.getElementById('Record').classList.contains('lit')").toBool());
    EXPECT_TRUE(Js("document.getElementById('timeSlider').disabled").toBool())
        << "nothing to seek without playback";

    ClickOn("Record");
    ASSERT_TRUE(WaitForPage("document.getElementById('liveState').textContent === 'Recording'"))
        << Text("liveState");
    EXPECT_TRUE(Js("document.getElementById('Record').classList.contains('lit')").toBool());
    ASSERT_TRUE(WaitFor([&] { return !Recordings(m_station, false).empty(); }))
        << "no recording in progress under Video/";
    // The cameras start afresh for recording: the page takes up their pictures again.
    const int framesRecording = Frames(1);
    EXPECT_TRUE(WaitFor([&] { return Frames(1) >= framesRecording + 2; }));
    EXPECT_TRUE(WaitForOneStreamOf(kAllCameras));

    ClickOn("Record");
    ASSERT_TRUE(WaitForPage("document.getElementById('liveState').textContent === 'Live'"))
        << Text("liveState");
    EXPECT_FALSE(Js("document.getElementById('Record').classList.contains('lit')").toBool());
    EXPECT_TRUE(WaitFor([&] {
        return Recordings(m_station, false).empty() && !Recordings(m_station, true).empty();
    })) << "the recordings are finished";
}

TEST_F(LivePageTest, TheAlarmStateIsShownAsItChanges) {
    STARTED_OR_SKIPPED(StartStation());
    ASSERT_TRUE(WaitForPage("document.getElementById('alarmState').textContent === 'DISARMED'"))
        << Text("alarmState");
    LoopbackClient viewer(m_station.ControlPort());
    viewer.Send("AccessCode " + m_station.Store().ReadPasswordSettings().values[0] + " \n");
    UploadAlarmState(viewer, "ARMED");
    EXPECT_TRUE(WaitForPage("['ARMING', 'ARMED'].includes("
                            "document.getElementById('alarmState').textContent)"))
        << Text("alarmState");
}

TEST_F(LivePageTest, PlaybackButtonsAndTheTimeSliderDriveTheStation) {
    STARTED_OR_SKIPPED(StartStation());
    ASSERT_TRUE(WaitForPage("document.getElementById('liveState').textContent === 'Live'"));
    // While live the time is the station's clock, going on by the second, as on its window.
    const std::string liveTime = Text("playbackTime");
    EXPECT_TRUE(WaitForPage("document.getElementById('playbackTime').textContent !== '" +
                            liveTime + "'"))
        << liveTime;
    EXPECT_NEAR(ShownSeconds(Text("playbackTime")), StationClockSeconds(), 5)
        << Text("playbackTime");
    // A few seconds of footage, recorded from the page.
    ASSERT_NO_FATAL_FAILURE(RecordFromThePage(5));

    ClickOn("Play");
    ASSERT_TRUE(WaitForPage("window.vyraState.playback === 'PlaybackPlay'"));
    EXPECT_EQ(Text("playbackState"), "Play");
    EXPECT_TRUE(Js("document.getElementById('Play').classList.contains('lit')").toBool());
    EXPECT_FALSE(Js("document.getElementById('timeSlider').disabled").toBool());
    ASSERT_TRUE(WaitForPage("window.vyraState.sliderEnd > window.vyraState.sliderStart"));

    // Hold the thumb and drag it to the middle: the page pauses the station, whose lines leave
    // the held thumb where it is.
    const QRect track = Rect("timeSlider");
    const double y = track.y() + track.height() / 2.0;
    auto xOf = [&](int position) {
        return track.x() + 6 + (track.width() - 12) * position / 1600.0;  // 12 px thumb
    };
    const int from = SliderValue();
    ASSERT_TRUE(m_browser.Mouse("mouseMoved", xOf(from), y));
    ASSERT_TRUE(m_browser.Mouse("mousePressed", xOf(from), y));
    ASSERT_TRUE(m_browser.Mouse("mouseMoved", xOf(800), y, true));
    const int held = SliderValue();
    EXPECT_NEAR(held, 800, 10);
    ASSERT_TRUE(WaitForPage("window.vyraState.playback === 'PlaybackPause'"));
    EXPECT_TRUE(Js("document.getElementById('Pause').classList.contains('lit')").toBool());
    EXPECT_FALSE(Js("document.getElementById('Play').classList.contains('lit')").toBool());
    EXPECT_EQ(SliderValue(), held);
    ASSERT_TRUE(m_browser.Mouse("mouseReleased", xOf(800), y));

    // The release seeks to the thumb's second of the slider's span.
    StationState before = ReadStationState();
    const long long start = CalendarSeconds(before.lines["m_timeSliderStart"]);
    const long long end = CalendarSeconds(before.lines["m_timeSliderEnd"]);
    ASSERT_GT(end, start);
    const long long wanted = start + held * (end - start) / 1600;
    ASSERT_TRUE(WaitFor([&] {
        return CalendarSeconds(ReadStationState().lines["m_timePlayback"]) == wanted;
    })) << "the station plays "
        << ReadStationState().lines["m_timePlayback"];
    EXPECT_TRUE(WaitForPage("document.getElementById('playbackTime').textContent === '" +
                            CalendarText(wanted) + "'"))
        << Text("playbackTime") << " for " << CalendarText(wanted);
    EXPECT_EQ(SliderValue(), qRound((wanted - start) * 1600.0 / (end - start)))
        << "the thumb at the station's time";
    EXPECT_EQ(Js("window.vyraState.playback").toString(), "PlaybackPause");

    // The station's tics under the slider.
    const StationState after = ReadStationState();
    ASSERT_FALSE(after.tics.empty());
    std::vector<int> pageTics;
    for (const QJsonValue tic : Js("window.vyraState.tics").toArray()) {
        pageTics.push_back(tic.toInt());
    }
    EXPECT_EQ(pageTics, after.tics);
    EXPECT_EQ(Js("document.querySelectorAll('#tics span').length").toInt(),
              static_cast<int>(after.tics.size()));
    Keep(m_browser.Screenshot(), "live-playback.png");

    ClickOn("Stop");
    ASSERT_TRUE(WaitForPage("window.vyraState.playback === 'PlaybackNone'"));
    EXPECT_TRUE(Js("document.getElementById('timeSlider').disabled").toBool());
    EXPECT_TRUE(WaitFor([&] {
        return ShownSeconds(Text("playbackTime")) > wanted &&
               std::abs(ShownSeconds(Text("playbackTime")) - StationClockSeconds()) <= 5;
    })) << "back to the clock, not " << Text("playbackTime");
    EXPECT_FALSE(Js("document.querySelector('#buttons .lit')").isObject()) << "nothing lit";
}

TEST_F(LivePageTest, ClicksZoomInStepByStepAndStreamOnlyTheCamerasShown) {
    STARTED_OR_SKIPPED(StartStation());
    ASSERT_TRUE(WaitForPage("window.vyraFrames[1] > 0 && window.vyraFrames[6] > 0", 60s));
    const double gridRate = FrameRate(kZoomCamera, 4);

    struct Step {
        std::vector<int> shown;
        std::string stream;
    };
    // Camera 6 sits at row 1, column 1: a side of 3 starts at row 0, one of 2 at row 1.
    const std::vector<Step> steps = {
        {{1, 2, 3, 5, 6, 7, 9, 10, 11}, "/stream?cameras=1,2,3,5,6,7,9,10,11&rate=1&quality=25"},
        {{6, 7, 10, 11}, "/stream?cameras=6,7,10,11&rate=1&quality=25"},
        {{6}, "/stream?cameras=6&rate=4&quality=75"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.stream);
        ClickOn("tile6");
        EXPECT_EQ(ShownTiles(), step.shown);
        EXPECT_EQ(StreamUrl(), step.stream);
        EXPECT_TRUE(WaitForOneStreamOf(step.shown)) << "the station streams what is shown";
    }
    // The one tile fills the grid.
    const QRect grid = Rect("grid");
    const QRect tile = Rect("tile6");
    EXPECT_NEAR(tile.width(), grid.width(), 2);
    EXPECT_NEAR(tile.height(), grid.height(), 2);

    const double zoomedRate = FrameRate(kZoomCamera, 16);
    RecordProperty("grid_frames_per_s", std::to_string(gridRate));
    RecordProperty("zoomed_frames_per_s", std::to_string(zoomedRate));
    EXPECT_GT(zoomedRate, 2 * gridRate) << "rate 4 against rate 1";
    Keep(m_browser.Screenshot(), "live-zoomed.png");

    ClickOn("tile6");
    EXPECT_EQ(ShownTiles(), kAllCameras);
    EXPECT_EQ(StreamUrl(),
              "/stream?cameras=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16&rate=1&quality=25");
    EXPECT_TRUE(WaitForOneStreamOf(kAllCameras));
    const int framesOfOne = Frames(1);
    EXPECT_TRUE(WaitFor([&] { return Frames(1) > framesOfOne; })) << "the grid's stream again";
}

TEST_F(LivePageTest, AHiddenPageLetsItsStreamGoAndTakesItUpWhenShownAgain) {
    STARTED_OR_SKIPPED(StartStation());
    ASSERT_TRUE(WaitForPage("window.vyraFrames[1] > 0", 60s));
    ASSERT_TRUE(WaitForOneStreamOf(kAllCameras));

    ASSERT_TRUE(m_browser.HidePage()) << m_browser.LastError();
    ASSERT_TRUE(WaitForPage("document.hidden"));
    EXPECT_TRUE(WaitFor([&] { return StationStreams().empty(); })) << "the stream is closed";

    const int hiddenFrames = Frames(1);
    ASSERT_TRUE(m_browser.ShowPage()) << m_browser.LastError();
    ASSERT_TRUE(WaitForPage("!document.hidden"));
    EXPECT_TRUE(WaitForOneStreamOf(kAllCameras));
    EXPECT_TRUE(WaitFor([&] { return Frames(1) > hiddenFrames; })) << "pictures again";
}

TEST_F(LivePageTest, AfterTheStationRestartsThePageTakesUpStateAndPicturesByItself) {
    STARTED_OR_SKIPPED(StartStation());
    ASSERT_TRUE(WaitForPage("window.vyraFrames[1] > 0", 60s));
    m_station.Process().terminate();
    ASSERT_TRUE(m_station.Process().waitForFinished(30000));
    EXPECT_TRUE(WaitForPage("document.getElementById('connection').textContent !== ''"))
        << "the page tells that the station is away";
    const int framesBefore = Frames(1);
    ASSERT_EQ(m_station.StartAndListen(), Station::Started::Listening);

    EXPECT_TRUE(WaitForOneStreamOf(kAllCameras)) << "the stream is opened again";
    EXPECT_TRUE(WaitFor([&] { return Frames(1) > framesBefore; }));
    // The event stream is back too: a time a viewer sets comes in the station's own calendar
    // fields, whatever the browser's zone (it shows once playback starts; live, the clock shows).
    EXPECT_TRUE(WaitForPage("document.getElementById('connection').textContent === ''"));
    LoopbackClient viewer(m_station.ControlPort());
    viewer.Send("SetNewPlaybackTime 2026 12 15 09 05 07 \n");
    EXPECT_TRUE(WaitForPage("window.vyraState.time === Date.UTC(2026, 11, 15, 9, 5, 7) / 1000"))
        << CalendarText(static_cast<long long>(Js("window.vyraState.time").toDouble()));
}

TEST_F(LivePageTest, TheCodeFormKeepsPicturesBackUntilTheRightCode) {
    STARTED_OR_SKIPPED(StartStation(true, true));
    ASSERT_TRUE(WaitForPage("!document.getElementById('codeForm').hidden"));
    EXPECT_EQ(Js("document.activeElement.id").toString(), "code");
    // The code as a finger gives it: the keypad's keys, then Enter.
    auto enter = [&](const std::string& code) {
        for (const char digit : code) {
            Js("[...document.querySelectorAll('#keypad button')].find((b) => b.textContent === '" +
               std::string(1, digit) + "').id = 'key'");
            ClickOn("key");
            Js("document.getElementById('key').removeAttribute('id')");
        }
        EXPECT_EQ(Js("document.getElementById('code').value").toString().toStdString(), code);
        ClickOn("codeSubmit");
    };

    enter("1111");
    EXPECT_TRUE(WaitForPage("/refused/i.test(document.getElementById('codeMessage').textContent)"))
        << Text("codeMessage");
    EXPECT_FALSE(Js("document.getElementById('codeForm').hidden").toBool());
    EXPECT_EQ(Js("window.vyraFrames.reduce((a, b) => a + b, 0)").toInt(), 0) << "no pictures";
    EXPECT_TRUE(StationStreams().empty());
    Keep(m_browser.Screenshot(), "live-code.png");

    enter("3172");
    ASSERT_TRUE(WaitForPage("document.getElementById('codeForm').hidden")) << Text("codeMessage");
    EXPECT_TRUE(WaitForPage("window.vyraFrames[1] > 0 && window.vyraFrames[5] > 0", 60s));
    EXPECT_TRUE(WaitForOneStreamOf(kAllCameras));
    EXPECT_TRUE(WaitForPage("document.getElementById('liveState').textContent === 'Live'"));
}

TEST_F(LivePageTest, WithTheCodeForSettingsOnlyPicturesFlowAndTheButtonsWaitForIt) {
    STARTED_OR_SKIPPED(StartStation(false, true));
    ASSERT_TRUE(WaitForPage("!document.getElementById('codeForm').hidden"));
    EXPECT_TRUE(WaitForPage("window.vyraFrames[1] > 0", 60s)) << "pictures need no code";
    EXPECT_TRUE(WaitForOneStreamOf(kAllCameras));

    Js("document.getElementById('code').value = '3172'");
    ClickOn("codeSubmit");
    ASSERT_TRUE(WaitForPage("document.getElementById('codeForm').hidden")) << Text("codeMessage");
    ClickOn("Record");
    EXPECT_TRUE(WaitForPage("document.getElementById('liveState').textContent === 'Recording'"))
        << Text("liveState");
}

// A JPEG of a flat colour, as the index keeps an event's strongest picture.
std::string SnapshotJpeg() {
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    return bytes.toStdString();
}

std::string DayText(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm fields{};
    localtime_r(&seconds, &fields);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &fields);
    return text;
}

TEST_F(LivePageTest, TheEventListFiltersShowsSnapshotsMarksTheSliderAndPlaysBackFromAnEvent) {
    STARTED_OR_SKIPPED(StartStation());
    ASSERT_TRUE(WaitForPage("document.getElementById('liveState').textContent === 'Live'"));
    const auto recorded = RecordFromThePage(10);
    // Events of the index beside the station's own: one inside the footage with its picture,
    // one of the day before. Opening the index here closes the station's open events as a
    // restart would; the station's later writes to them do no harm to what this test reads.
    using namespace std::chrono;
    const auto inside = floor<seconds>(recorded) + 7s;
    const auto yesterday = floor<seconds>(recorded) - 24h;
    std::int64_t insideId = 0;
    std::int64_t yesterdayId = 0;
    {
        EventIndex index(m_station.Folder() / "Video");
        ASSERT_TRUE(index.IsOpen());
        insideId = index.Begin(kMotionEventKind, 5, inside);
        index.UpdatePeak(insideId, 0.2, 100, 60, 40, 40, SnapshotJpeg(), inside + 1s);
        index.End(insideId, inside + 2s);
        yesterdayId = index.Begin(kMotionEventKind, 7, yesterday);
        index.End(yesterdayId, yesterday + 30s);
    }
    const std::string hasInside =
        "window.vyraState.events.some((e) => e.id === " + std::to_string(insideId) + ")";

    ClickOn("eventsButton");
    ASSERT_TRUE(WaitForPage(hasInside)) << Js("JSON.stringify(window.vyraState.events)")
                                               .toString()
                                               .toStdString();
    Choose("eventCamera", "5", "change");
    ASSERT_TRUE(WaitForPage("window.vyraState.events.length === 1 && " + hasInside));
    EXPECT_TRUE(WaitForPage("(() => { const i = document.querySelector('#eventList img'); "
                            "return i && i.complete && i.naturalWidth === 160; })()"))
        << "the snapshot is shown";
    EXPECT_EQ(Js("document.querySelector('#eventList .length').textContent").toString(), "2 s");
    Choose("eventCamera", "", "change");
    Choose("eventDay", DayText(yesterday), "change");
    EXPECT_TRUE(WaitForPage("window.vyraState.events.length === 1 && "
                            "window.vyraState.events[0].id === " +
                            std::to_string(yesterdayId)))
        << Js("JSON.stringify(window.vyraState.events)").toString().toStdString();
    Choose("eventDay", DayText(inside), "change");
    Choose("eventCamera", "5", "change");
    ASSERT_TRUE(WaitForPage("window.vyraState.events.length === 1 && " + hasInside));
    Keep(m_browser.Screenshot(), "live-events.png");

    // Choosing the event plays the recordings from a few seconds before it.
    Name("#eventList .event", "chosenEvent");
    ClickOn("chosenEvent");
    ASSERT_TRUE(WaitForPage("window.vyraState.playback === 'PlaybackPlay'"));
    const long long playing = CalendarSeconds(ReadStationState().lines["m_timePlayback"]);
    const long long eventStart = CalendarSeconds(TimeLineFor("event", system_clock::to_time_t(inside)));
    EXPECT_GE(playing, eventStart - 5);
    EXPECT_LE(playing, eventStart + 3) << "the station plays from its own choice instead";

    // The slider's span holds the footage: the event is a mark of its own beside the tics.
    EXPECT_TRUE(WaitForPage("window.vyraState.marks.some((m) => m.id === " +
                            std::to_string(insideId) + ")"));
    EXPECT_GE(Js("document.querySelectorAll('#marks span').length").toInt(), 1);
    const QRect mark = Rect("marks");
    EXPECT_FALSE(mark.isEmpty());
    Keep(m_browser.Screenshot(), "live-event-marks.png");
    ClickOn("Stop");
}

TEST_F(LivePageTest, TheMaskEditorShowsTheCameraWithItsGridAndSavesWhatIsClicked) {
    STARTED_OR_SKIPPED(StartStation());
    ASSERT_TRUE(WaitForPage("window.vyraFrames[6] > 0", 60s));
    ClickOn("motionButton");
    Choose("motionCamera", std::to_string(kZoomCamera), "change");
    ASSERT_TRUE(WaitForPage("window.vyraState.editor && window.vyraState.editor.loaded && "
                            "window.vyraState.editor.camera === 6"));
    EXPECT_EQ(ShownTiles(), std::vector<int>{kZoomCamera});
    EXPECT_TRUE(WaitForOneStreamOf({kZoomCamera}));
    EXPECT_EQ(Js("document.querySelectorAll('#tile6 #maskGrid div').length").toInt(), 192);

    for (const int cell : {0, 17, 191}) {
        ClickOn("cell" + std::to_string(cell));
    }
    ClickOn("cell191");  // a second click lets the cell go again
    Choose("motionSensitivity", "8", "input");
    EXPECT_EQ(Text("sensitivityValue"), "8");
    EXPECT_EQ(Js("document.querySelectorAll('#maskGrid .masked').length").toInt(), 2);
    ClickOn("motionSave");
    ASSERT_TRUE(WaitForPage("document.getElementById('motionMessage').textContent === 'Saved.'"))
        << Text("motionMessage");
    const MotionSettings saved =
        ReadMotionSettings(m_station.Folder() / "Settings" / kMotionSettingsFileName);
    const CameraMotionSettings& six = saved[kZoomCamera - 1];
    EXPECT_TRUE(six.on);
    EXPECT_EQ(six.sensitivity, 8);
    EXPECT_EQ(six.mask, MotionCells().set(0).set(17));
    EXPECT_EQ(saved[0], CameraMotionSettings{}) << "other cameras keep theirs";
    EXPECT_NE(m_station.History().find("CAMERA 06 MOTION DETECTION ON, SENSITIVITY 8, 2 CELLS"),
              std::string::npos)
        << "the change is in the user history";

    // The moving ball shows in the cells the detector sees, outside the mask.
    EXPECT_TRUE(WaitForPage("window.vyraState.motionNow && window.vyraState.motionNow.motion && "
                            "document.querySelectorAll('#maskGrid .moving').length > 0",
                            30s))
        << Js("JSON.stringify(window.vyraState.motionNow)").toString().toStdString();
    EXPECT_NE(Text("motionSeen").find("Moving now"), std::string::npos) << Text("motionSeen");
    Keep(m_browser.Screenshot(), "live-motion-editor.png");

    ClickOn("motionButton");
    EXPECT_EQ(ShownTiles(), kAllCameras);
    EXPECT_FALSE(Js("document.getElementById('maskGrid')").isObject());
}

// The driver itself: a browser that dies takes the next call down with it, at once.
TEST(HeadlessChromiumTest, ABrowserThatDiesFailsTheNextCallInsteadOfHanging) {
    HeadlessChromium browser;
    ASSERT_TRUE(browser.Start()) << browser.LastError();
    // A data: address carries the page in itself, so this test needs neither a station nor any
    // other server.
    ASSERT_TRUE(browser.Navigate("data:text/html,<title>t</title><p id=p>page</p>"))
        << browser.LastError();
    EXPECT_EQ(browser.Evaluate("document.getElementById('p').textContent")
                  .value_or(QJsonValue())
                  .toString(),
              "page");
    // An exception inside the page must come back as a missing value with its own error text; the
    // browser stays usable after it.
    EXPECT_FALSE(browser.Evaluate("(() => { throw new Error('x'); })()").has_value());
    EXPECT_NE(browser.LastError().find("threw"), std::string::npos) << browser.LastError();

    // The crash is never answered: the browser's death ends the wait, not the deadline.
    EXPECT_FALSE(browser.Call("Browser.crash", {}, 120s, false).has_value());
    EXPECT_EQ(browser.LastError().find("in time"), std::string::npos) << browser.LastError();
    EXPECT_FALSE(browser.IsRunning());
    // Calls made after the death must fail as well, each in its own way: no value here and a null
    // image below.
    EXPECT_FALSE(browser.Evaluate("1 + 1").has_value());
    EXPECT_TRUE(browser.Screenshot().isNull());
}

}  // namespace
}  // namespace vyra::system_test
