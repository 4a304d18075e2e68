/*
 * Drives the live web routes over real HTTP connections: the page, presses, seeks, login, the
 * picture stream, the event stream and the motion routes. Requests go through Ask, which runs a
 * blocking client under WhileServing, while the tests of long answers put their client on a
 * std::async thread and turn the service with ServeUntil until that client is done. What the
 * service did is then read from m_station, the fanouts, the event index and the history files. The
 * last test needs no network: it checks cookie parsing and session lifetime against a clock it
 * moves by hand.
 */
#include "server/net/LiveService.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "HttpTestClient.h"
#include "StationNetworkFixture.h"
#include "TestSupport.h"
#include "platform/jpeg/JpegCodec.h"
#include "protocol/ControlProtocol.h"
#include "protocol/GroupEntries.h"
#include "protocol/StateTexts.h"
#include "server/net/LivePage.h"
#include "server/net/LiveRequests.h"
#include "server/net/LiveSessions.h"

namespace vyra {
namespace {

using namespace http_test;

// The main window as the live routes reach it: a fixed state report, and what was pressed.
class LiveServiceTest : public testing_support::StationNetworkFixture {
protected:
    LiveServiceTest() {
        // Each line ends in a space, and the event stream test expects that space to reach the
        // browser.
        m_station.stateReport = {"SetNewPlaybackState PlaybackNone ",
                                 "SetNewLiveState LivePreviewShowDisplayWindow "};
        m_station.now = m_now;
        m_network->RestartListeners(m_store.ReadInternetSettings());
    }

    // One request and its whole answer.
    Response Ask(const std::string& request) {
        // The client blocks until its answer is complete, so it has to run while the service is
        // being served; calling it directly from the test body would leave nobody to answer.
        return WhileServing([&] {
            Client client(static_cast<quint16>(m_ports.http));
            client.Send(request);
            return ParseResponse(client.ReadToEnd(10s));
        });
    }
    Response Post(const std::string& path, const std::string& body,
                  const std::string& cookie = "") {
        // Content-Length is taken from the body, so a test cannot send a wrong length through
        // here; the refusal table writes its requests out by hand for that reason. An empty cookie
        // leaves the whole Cookie line out instead of sending it blank.
        return Ask("POST " + path + " HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n" + (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n" + body);
    }
    Response Get(const std::string& path, const std::string& cookie = "") {
        return Ask("GET " + path + " HTTP/1.0\r\n" +
                   (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n");
    }
};

TEST_F(LiveServiceTest, ThePageItsPressesAndSeeksAndWhatIsRefused) {
    const Response page = Get("/live.htm");
    EXPECT_EQ(page.status, "200 OK");
    EXPECT_EQ(page.Header("Content-type"), "text/html");
    EXPECT_EQ(page.body, LivePageText());
    EXPECT_EQ(Get("/").Header("Location").substr(0, 7), "http://");
    EXPECT_NE(Get("/").Header("Location").find("/index.htm"), std::string::npos);

    EXPECT_EQ(Post("/press", "Record").status, "204 No Content");
    // The line end after the six numbers is accepted as part of a seek body.
    EXPECT_EQ(Post("/seek", "2026 12 15 10 00 00\r\n").status, "204 No Content");
    EXPECT_EQ(m_station.presses, std::vector<std::string>{"Record"});
    // Stops the test here if the count is wrong, because the next line indexes the first seek.
    ASSERT_EQ(m_station.seeks.size(), 1u);
    EXPECT_EQ(m_station.seeks[0], ToLocalTime({2026, 12, 15, 10, 0, 0}));

    struct Refusal {
        std::string request;
        std::string status;
    };
    // Each row is a raw request with the status it must get. A known path with the wrong method
    // gives 501, a known path with a bad body or query gives 400, and an unknown path gives 404,
    // even one that merely starts like a route, as /streams does. Camera 17 spoils the whole list
    // although camera 1 beside it is good.
    const std::vector<Refusal> refusals = {
        {"GET /press HTTP/1.0\r\n\r\n", "501 Not Implemented"},
        {"POST /events HTTP/1.0\r\nContent-Length: 1\r\n\r\nx", "501 Not Implemented"},
        {"HEAD /stream?cameras=1 HTTP/1.0\r\n\r\n", "501 Not Implemented"},
        {"POST /press HTTP/1.0\r\nContent-Length: 7\r\n\r\nRec ord", "400 Bad Request"},
        {"POST /press HTTP/1.0\r\nContent-Length: 0\r\n\r\n", "400 Bad Request"},
        {"POST /seek HTTP/1.0\r\nContent-Length: 10\r\n\r\n2026 13 45", "400 Bad Request"},
        {"POST /seek HTTP/1.0\r\nContent-Length: 19\r\n\r\n99999 1 1 0 0 0 0 0", "400 Bad Request"},
        {"GET /stream HTTP/1.0\r\n\r\n", "400 Bad Request"},
        {"GET /stream?cameras= HTTP/1.0\r\n\r\n", "400 Bad Request"},
        {"GET /stream?cameras=0 HTTP/1.0\r\n\r\n", "400 Bad Request"},
        {"GET /stream?cameras=1,17 HTTP/1.0\r\n\r\n", "400 Bad Request"},
        {"GET /stream?cameras=1&rate=-3 HTTP/1.0\r\n\r\n", "400 Bad Request"},
        {"GET /stream?cameras=1&quality=99999 HTTP/1.0\r\n\r\n", "400 Bad Request"},
        {"GET /streams HTTP/1.0\r\n\r\n", "404 Not Found"},
    };
    for (const Refusal& refusal : refusals) {
        const Response response = Ask(refusal.request);
        EXPECT_EQ(response.status, refusal.status) << refusal.request;
        EXPECT_TRUE(response.body.empty()) << refusal.request;
    }
    // Still the one press and one seek from the top of the test, so no refused request got through
    // to the station.
    EXPECT_EQ(m_station.presses.size(), 1u);
    EXPECT_EQ(m_station.seeks.size(), 1u);
}

TEST_F(LiveServiceTest, TheCodeGivesASessionCookieAndWrongCodesLockTheAddress) {
    // The first argument asks the code for pictures, the second for settings; the motion test
    // below sets them one at a time and shows the difference. Here both are on, so presses, seeks
    // and streams are all refused without a session.
    RequireCode(true, true);
    EXPECT_EQ(Post("/press", "Record").status, "403 Forbidden");
    EXPECT_EQ(Post("/seek", "2026 12 15 10 00 00").status, "403 Forbidden");
    EXPECT_EQ(Get("/stream?cameras=1").status, "403 Forbidden");
    EXPECT_EQ(Post("/login", "1234").status, "403 Forbidden");
    EXPECT_TRUE(m_station.presses.empty());

    const Response login = Post("/login", "3172");
    // Everything after this uses the cookie, so a failed login ends the test here.
    ASSERT_EQ(login.status, "204 No Content");
    const std::string cookie = login.Header("Set-Cookie");
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
    // 43200 seconds are twelve hours.
    EXPECT_NE(cookie.find("; Max-Age=43200"), std::string::npos) << cookie;
    // Cuts the attributes off at the first semicolon, since a browser sends back just the name and
    // value. What is left is the name, the equals sign and a token of 32 characters.
    const std::string session = cookie.substr(0, cookie.find(';'));
    ASSERT_EQ(session.size(), std::string("VyraSession=").size() + 32) << cookie;
    EXPECT_NE(Post("/login", "3172").Header("Set-Cookie"), cookie) << "each login its own";

    // The session is found although another cookie stands before it. The token in the next request
    // has the right name and length but was never handed out, so form alone does not open
    // anything.
    EXPECT_EQ(Post("/press", "Play", "other=1; " + session).status, "204 No Content");
    EXPECT_EQ(Post("/press", "Play", "VyraSession=0123456789abcdef0123456789abcdef").status,
              "403 Forbidden");
    EXPECT_EQ(m_station.presses, std::vector<std::string>{"Play"});

    // The code is never written down; the attempts are.
    const std::string history = testing_support::ReadBytes(
        m_history.Folder() / [&] { return m_history.ListUserHistoryFiles().back().filename(); }());
    // The refused guess must stay out of the history just as the right code must.
    EXPECT_FALSE(testing_support::ShowsCode(history, "3172"));
    EXPECT_FALSE(testing_support::ShowsCode(history, "1234"));

    // Four more wrong codes make five in the minute: even the right code is refused now.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The 1234 sent earlier is the first of the five, so the good logins in between must not
        // have cleared the count.
        EXPECT_EQ(Post("/login", "0000").status, "403 Forbidden");
    }
    EXPECT_EQ(Post("/login", "3172").status, "403 Forbidden");
    // A session handed out before stays good until the code's rights change.
    EXPECT_EQ(Post("/press", "Stop", session).status, "204 No Content");
    // Setting the same rights again is enough to end the sessions: the cookie that worked one line
    // earlier is now refused.
    RequireCode(true, true);
    EXPECT_EQ(Post("/press", "Stop", session).status, "403 Forbidden");
}

// The stream's parts as a browser reads them: each picture with its camera.
struct Part {
    // The boundary line has no colon, so it is kept as a key with an empty value; the stream test
    // looks for it under that key.
    std::map<std::string, std::string> headers;
    std::string jpeg;
};

// Reads the response head and then parts until count have come or the limit passes, waiting
// the pause before each read.
std::pair<std::string, std::vector<Part>> ReadParts(Client& client, std::size_t count,
                                                    std::chrono::milliseconds limit,
                                                    std::chrono::milliseconds pause = 0ms) {
    std::string bytes;
    std::string head;
    std::vector<Part> parts;
    const auto deadline = Clock::now() + limit;
    // Start of the next unread part in bytes. The buffer is never trimmed, so offsets found
    // earlier stay valid as more is received.
    std::size_t at = 0;
    while (parts.size() < count && Clock::now() < deadline) {
        if (head.empty()) {
            if (const std::size_t end = bytes.find("\r\n\r\n"); end != std::string::npos) {
                // Keeps the blank line, so that even the last header in head is followed by a line
                // end and can be searched for with one on both sides.
                head = bytes.substr(0, end + 4);
                at = end + 4;
                continue;
            }
        } else if (const std::size_t end = bytes.find("\r\n\r\n", at); end != std::string::npos) {
            // Built anew on every pass. If the picture is not all here yet, this part is dropped
            // and its headers are parsed again from the same place after the next read.
            Part part;
            std::size_t line = at;
            while (line < end) {
                const std::size_t next = bytes.find("\r\n", line);
                const std::string text = bytes.substr(line, next - line);
                const std::size_t colon = text.find(": ");
                part.headers[colon == std::string::npos ? text : text.substr(0, colon)] =
                    colon == std::string::npos ? "" : text.substr(colon + 2);
                // For the last header next equals end, so line moves past end and the loop stops.
                line = next + 2;
            }
            // A part without Content-Length makes stoul throw, and the exception comes out of the
            // future's get in the test.
            const std::size_t length = std::stoul(part.headers["Content-Length"]);
            // Waits for the picture and the line end behind it. With at 100, end 180 and a length
            // of 5000, the picture runs from 184 to 5184, and the next part starts at 5186 once
            // 5186 bytes are here.
            if (bytes.size() >= end + 4 + length + 2) {
                part.jpeg = bytes.substr(end + 4, length);
                EXPECT_EQ(bytes.substr(end + 4 + length, 2), "\r\n");
                parts.push_back(std::move(part));
                at = end + 4 + length + 2;
                continue;
            }
        }
        std::this_thread::sleep_for(pause);
        // A read that brings nothing is no reason to stop before the limit. Once the limit has
        // passed the parts so far are returned, so callers must check how many they got.
        if (!client.Receive(bytes, 100ms) && Clock::now() >= deadline) {
            break;
        }
    }
    return {head, parts};
}

TEST_F(LiveServiceTest, AStreamCarriesItsCamerasPicturesFromTheFanoutsEncodings) {
    // A viewer on camera 1's video port at the same quality step shares every encoding.
    Client viewer(static_cast<quint16>(m_ports.video[0]));
    // Waiting here puts this viewer into the fanout before the browser, which is why the browser's
    // lane is viewers[1] further down.
    ServeUntil([&] { return m_network->Fanout(1).Peers().size() == 1; }, 10s);

    std::vector<std::uint8_t> picture(kFrameWidth * kFrameHeight * 3);
    for (std::size_t i = 0; i < picture.size(); ++i) {
        picture[i] = static_cast<std::uint8_t>(i * 7);
    }
    // Asks more than the factory limits (1 frame a second, quality 25) allow.
    auto browser = std::async(std::launch::async, [&] {
        Client client(static_cast<quint16>(m_ports.http));
        // Camera 2 is named twice and camera 1 with a leading zero. The wait below expects one
        // lane for each, so repeats are dropped and 01 means 1.
        client.Send("GET /stream?cameras=2,01,2&rate=30&quality=90 HTTP/1.0\r\n\r\n");
        return ReadParts(client, 6, 20s);
    });
    ServeUntil(
        [&] {
            return m_network->Fanout(1).Peers().size() == 2 &&
                   m_network->Fanout(2).Peers().size() == 1;
        },
        10s);
    const auto viewers = m_network->Fanout(1).Viewers();
    ASSERT_EQ(viewers.size(), 2u);
    // The request asked for 30 and 90; the lane got the limits instead of a refusal.
    EXPECT_EQ(viewers[1].frameRate, 1);
    EXPECT_EQ(viewers[1].quality, 25);

    std::uint32_t frame = 0;
    // The condition does the cameras' work: every pass hands one picture to both cameras, then
    // looks whether the browser has finished. The browser gives up by itself after 20 seconds,
    // inside the 30 allowed here, so the get that follows does not hang on a stream that brought
    // too little.
    ServeUntil(
        [&] {
            for (int camera : {1, 2}) {
                // Each camera has its own lock, indexed from zero, and it is held just for that
                // camera's SendFrame.
                std::lock_guard guard(m_cameraLocks[camera - 1]);
                m_network->Fanout(camera).SendFrame(picture.data(), frame, 1);
            }
            ++frame;
            std::this_thread::sleep_for(20ms);
            return browser.wait_for(0s) == std::future_status::ready;
        },
        30s);
    const auto [head, parts] = browser.get();
    EXPECT_EQ(head.substr(0, 17), "HTTP/1.0 200 OK\r\n");
    EXPECT_NE(head.find("\r\nContent-Type: multipart/x-mixed-replace; boundary=vyraframe\r\n"),
              std::string::npos)
        << head;
    ASSERT_EQ(parts.size(), 6u);
    std::map<std::string, int> perCamera;
    JpegCodec codec;
    for (const Part& part : parts) {
        EXPECT_TRUE(part.headers.contains("--vyraframe"));
        EXPECT_EQ(part.headers.at("Content-Type"), "image/jpeg");
        ++perCamera[part.headers.at("X-Camera")];
        std::vector<std::uint8_t> bgr;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(codec.DecodeToBgr(reinterpret_cast<const std::uint8_t*>(part.jpeg.data()),
                                      part.jpeg.size(), bgr, width, height));
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);
    }
    // Checked before the lookups below, because operator[] adds a missing camera with a count of
    // zero and would hide that it never came.
    EXPECT_EQ(perCamera.size(), 2u);
    // Six parts shared evenly would be three for each camera; two leaves room for one camera being
    // a picture ahead when the browser stops reading.
    EXPECT_GE(perCamera["01"], 2);
    EXPECT_GE(perCamera["02"], 2);
    // At most one encoding a frame for camera 1, however many watch it.
    EXPECT_LE(m_network->Fanout(1).Encodings(), frame);

    // The browser went: both its lanes leave, the video port's viewer stays.
    EXPECT_TRUE(ServeUntil(
        [&] {
            for (int camera : {1, 2}) {
                std::lock_guard guard(m_cameraLocks[camera - 1]);
                m_network->Fanout(camera).SendFrame(picture.data(), frame, 1);
            }
            ++frame;
            return m_network->Fanout(1).Peers().size() == 1 && m_network->Fanout(2).Peers().empty();
        },
        10s));
}

TEST_F(LiveServiceTest, ABrowserThatFallsBehindGetsWholePicturesAndSkipsTheRest) {
    // Noise makes large pictures, which a small receive buffer takes only in pieces.
    std::vector<std::uint8_t> picture(kFrameWidth * kFrameHeight * 3);
    std::uint32_t noise = 12345;
    for (std::uint8_t& byte : picture) {
        // The unsigned product wraps, which is well defined, and the fixed start value gives the
        // same picture on every run. The byte comes from bits 16 to 23 because the low bits of
        // such a generator repeat after a short period.
        noise = noise * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(noise >> 16);
    }
    auto browser = std::async(std::launch::async, [&] {
        Client client(static_cast<quint16>(m_ports.http), 4096);
        client.Send("GET /stream?cameras=3 HTTP/1.0\r\n\r\n");
        // The reader rests 20 ms before each read while the loop below offers a picture about
        // every 2 ms, so it is kept well behind.
        return ReadParts(client, 8, 30s, 20ms);
    });
    ServeUntil([&] { return m_network->Fanout(3).Peers().size() == 1; }, 10s);
    std::uint32_t frame = 0;
    ServeUntil(
        [&] {
            {
                std::lock_guard guard(m_cameraLocks[2]);
                m_network->Fanout(3).SendFrame(picture.data(), frame++, 1);
            }
            std::this_thread::sleep_for(2ms);
            return browser.wait_for(0s) == std::future_status::ready;
        },
        40s);
    const auto parts = browser.get().second;
    // All eight must have come within the reader's 30 seconds; after that each one has to decode,
    // which a picture cut short to catch up would put at risk.
    ASSERT_EQ(parts.size(), 8u);
    JpegCodec codec;
    for (const Part& part : parts) {
        std::vector<std::uint8_t> bgr;
        int width = 0;
        int height = 0;
        EXPECT_TRUE(codec.DecodeToBgr(reinterpret_cast<const std::uint8_t*>(part.jpeg.data()),
                                      part.jpeg.size(), bgr, width, height));
        EXPECT_EQ(part.headers.at("X-Camera"), "03");
    }
    // More than 16 pictures were offered for the 8 received.
    EXPECT_GT(frame, 2 * parts.size()) << "the pictures it could not take were skipped";
    // Some pictures were never queued at all, so falling behind does not pile them up for later.
    EXPECT_LT(m_network->Fanout(3).FramesQueued(), frame);
}

TEST_F(LiveServiceTest, TheEventStreamGivesTheStateThenEveryLineAsItComes) {
    // Settings need the code but pictures do not, so the stream opens without a cookie and still
    // reports that a code is required.
    RequireCode(false, true);
    // Written on the browser's thread and read on this one, hence atomic.
    std::atomic<bool> opened{false};
    auto browser = std::async(std::launch::async, [&] {
        Client client(static_cast<quint16>(m_ports.http));
        client.Send("GET /events HTTP/1.0\r\n\r\n");
        std::string bytes;
        while (bytes.find("BlankVideo 03") == std::string::npos && client.Receive(bytes, 10s)) {
            // The AccessCode line is the last of the opening state, so once it is seen the browser
            // is listening and the whole state has gone out. Lines sent earlier could mix with the
            // state or miss the browser.
            opened = bytes.find("AccessCode Required") != std::string::npos;
        }
        return bytes;
    });
    ASSERT_TRUE(ServeUntil([&] { return opened.load(); }, 10s));
    // The station's clock ticks for the page alone.
    m_network->TellBrowsers(StationClockLine(m_now + 1s));
    // From a thread of its own, as the cameras' threads do.
    std::thread([&] { m_network->BroadcastToViewers("BlankVideo 03 "); }).join();
    ServeUntil([&] { return browser.wait_for(0s) == std::future_status::ready; }, 20s);
    const std::string bytes = browser.get();
    EXPECT_NE(bytes.find("\r\nContent-Type: text/event-stream\r\n"), std::string::npos) << bytes;
    // One unbroken text, starting at the blank line that ends the head, so it proves the order and
    // that nothing comes in between. The first clock line is the station's time on opening, the
    // second is the tick sent above, one second later.
    EXPECT_NE(bytes.find("\r\n\r\ndata: SetNewPlaybackState PlaybackNone \n\n"
                         "data: SetNewLiveState LivePreviewShowDisplayWindow \n\n"
                         "data: StationClock 2026 12 14 9 5 7 \n\n"
                         "data: AlarmState DISARMED \n\n"
                         "data: AccessCode Required \n\n"
                         "data: StationClock 2026 12 14 9 5 8 \n\n"
                         "data: BlankVideo 03 \n\n"),
              std::string::npos)
        << bytes;
}

TEST_F(LiveServiceTest, TheMotionRoutesAnswerFromTheIndexAndTheStationWithTheCodesRights) {
    using std::chrono::system_clock;
    const auto start = system_clock::from_time_t(ToLocalTime({2027, 1, 2, 10, 0, 0}));
    const std::int64_t seen = m_eventIndex.Begin(kMotionEventKind, 2, start);
    m_eventIndex.UpdatePeak(seen, 0.25, 20, 40, 60, 80, "not really a JPEG", start + 1s);
    m_eventIndex.End(seen, start + 12s);
    // Camera 5 gets an event an hour later that has neither an end nor a snapshot, to be told
    // apart from the first by camera, by order and by its missing picture.
    const std::int64_t other = m_eventIndex.Begin(kMotionEventKind, 5, start + 1h);
    ASSERT_GT(seen, 0);
    ASSERT_GT(other, 0);
    // The comma closes the number, so id 1 is not found inside id 12.
    const std::string seenId = "\"id\":" + std::to_string(seen) + ",";
    const std::string otherId = "\"id\":" + std::to_string(other) + ",";

    const Response cameraTwo = Get("/motion/events?cameras=2,3&day=2027-01-02");
    EXPECT_EQ(cameraTwo.status, "200 OK");
    EXPECT_EQ(cameraTwo.Header("Content-Type"), "application/json");
    EXPECT_NE(cameraTwo.body.find(seenId), std::string::npos) << cameraTwo.body;
    EXPECT_NE(cameraTwo.body.find("\"length\":12.0,\"peak\":0.2500,\"snapshot\":true"),
              std::string::npos)
        << cameraTwo.body;
    EXPECT_EQ(cameraTwo.body.find(otherId), std::string::npos) << cameraTwo.body;
    const std::string everyCamera = Get("/motion/events").body;
    EXPECT_LT(everyCamera.find(otherId), everyCamera.find(seenId)) << "newest first";
    EXPECT_EQ(Get("/motion/events?day=2027-01-01").body, "{\"events\":[]}");

    const Response snapshot = Get("/motion/snapshot?id=" + std::to_string(seen));
    EXPECT_EQ(snapshot.status, "200 OK");
    EXPECT_EQ(snapshot.Header("Content-Type"), "image/jpeg");
    // The stored bytes come back unchanged; this text would not survive any decoding on the way.
    EXPECT_EQ(snapshot.body, "not really a JPEG");
    EXPECT_EQ(Get("/motion/snapshot?id=" + std::to_string(other)).status, "404 Not Found");

    // The station's arrays count from zero, so index 2 is the camera the page calls 3.
    m_station.motionNow[2].on = true;
    m_station.motionNow[2].latest.motion = true;
    m_station.motionNow[2].latest.cells.set(4);
    EXPECT_NE(Get("/motion/now?camera=3").body.find("\"motion\":true"), std::string::npos);
    // Four cells go into a digit, the lowest cell in its highest bit. Cell 4 is therefore the top
    // bit of the second digit, which gives 08.
    EXPECT_NE(Get("/motion/now?camera=3").body.find("\"cells\":\"08"), std::string::npos);

    // The digit c sets cells 0 and 1; 48 digits cover the whole grid.
    const std::string mask = "c" + std::string(47, '0');
    const std::string save = "camera=4&on=0&sensitivity=9&mask=" + mask;
    EXPECT_EQ(Post("/motion/settings", save).status, "204 No Content");
    EXPECT_FALSE(m_station.motionSettings[3].on);
    EXPECT_EQ(m_station.motionSettings[3].sensitivity, 9);
    EXPECT_EQ(m_station.motionSettings[3].mask, *CellsFromText(mask));
    // The station is told who made the change, by the address of the connection.
    EXPECT_EQ(m_station.calls.back(), "ChangeMotionSettings 4 by 127.0.0.1");
    EXPECT_NE(Get("/motion/settings")
                  .body.find("{\"camera\":4,\"on\":false,\"sensitivity\":9,\"mask\":\"" + mask),
              std::string::npos);
    m_station.motionSettingsWritable = false;
    // A station that cannot store the settings turns the same good request into a 500.
    EXPECT_EQ(Post("/motion/settings", save).status, "500 Internal Server Error");
    m_station.motionSettingsWritable = true;

    // What shows the pictures asks the code pictures need; a change, the code settings need.
    const std::vector<std::string> reads = {"/motion/events", "/motion/snapshot?id=1",
                                            "/motion/now?camera=1", "/motion/settings"};
    RequireCode(true, false);
    for (const std::string& read : reads) {
        EXPECT_EQ(Get(read).status, "403 Forbidden") << read;
    }
    EXPECT_EQ(Post("/motion/settings", save).status, "204 No Content");
    RequireCode(false, true);
    for (const std::string& read : reads) {
        // Only the refusal for want of a code is ruled out. The snapshot route may well answer 404
        // here, depending on what id 1 is.
        EXPECT_NE(Get(read).status, "403 Forbidden") << read;
    }
    const std::size_t changes = m_station.calls.size();
    EXPECT_EQ(Post("/motion/settings", save).status, "403 Forbidden");
    EXPECT_EQ(m_station.calls.size(), changes) << "nothing changed without the code";
    const std::string cookie = Post("/login", "3172").Header("Set-Cookie");
    EXPECT_EQ(Post("/motion/settings", save, cookie.substr(0, cookie.find(';'))).status,
              "204 No Content");
}

TEST(LiveRequestsTest, CookiesAndSessions) {
    EXPECT_EQ(SessionFromCookies("a=1; VyraSession=abc; b=2"), "abc");
    // The name has to match whole: neither a longer name that starts with it nor one that ends
    // with it counts.
    EXPECT_EQ(SessionFromCookies("VyraSessionX=abc; XVyraSession=def"), "");
    EXPECT_EQ(SessionFromCookies(""), "");

    auto now = std::chrono::steady_clock::time_point{};
    // The clock is read through a reference to now, so moving now ages the sessions without any
    // waiting.
    LiveSessions sessions(std::chrono::seconds(60), [&] { return now; });
    const std::string first = sessions.Open();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_TRUE(sessions.IsOpen(first));
    EXPECT_FALSE(sessions.IsOpen(""));
    EXPECT_FALSE(sessions.IsOpen(first.substr(0, 31)));
    // Exactly the lifetime already counts as expired.
    now += std::chrono::seconds(60);
    EXPECT_FALSE(sessions.IsOpen(first)) << "expired";
    // A flood of logins keeps the newest sessions and no more.
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < LiveSessions::kMaxSessions + 10; ++i) {
        // A millisecond between logins gives each session an age of its own, so it is clear which
        // ones are the oldest and have to go.
        now += std::chrono::milliseconds(1);
        tokens.push_back(sessions.Open());
    }
    EXPECT_EQ(sessions.Count(), LiveSessions::kMaxSessions);
    EXPECT_FALSE(sessions.IsOpen(tokens.front()));
    EXPECT_TRUE(sessions.IsOpen(tokens.back()));
}

}  // namespace
}  // namespace vyra
