/*
 * Runs a whole station as its own process and talks to it over loopback sockets, as control, video
 * and browser clients would. The fixture starts one station per test on free ports with a single
 * limited test camera, and the tests share nothing but that setup and its request helper. Many
 * checks rest on order: a connection's requests are answered in sequence, so the reply to a later
 * request shows that an earlier upload was carried out. Where no such reply can be used, the test
 * polls the settings store, the history or a port until the change shows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <thread>

#include "StationFixture.h"
#include "TestSupport.h"
#include "platform/jpeg/JpegCodec.h"
#include "protocol/ControlProtocol.h"
#include "protocol/FrameHeader.h"
#include "server/motion/MotionSettings.h"

namespace vyra::system_test {
namespace {

// Googletest builds a new fixture object for each test, so the settings, files and ports that one
// test changes never reach another. The station must be fully configured before it is started,
// which is why SetUp writes everything first and starts last.
class StationNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_station.UseFreePorts();
        m_station.SetCamera(1, "test://ball", "10");
        m_station.LimitStream(1, "02", "50");  // camera 1: at most 2 frames a second, quality 50
        // The ball would be a motion event, whose lines would come amid the replies read here.
        MotionSettings motion;
        // The list counts from zero, so entry 0 is camera 1.
        motion[0].on = false;
        ASSERT_TRUE(WriteMotionSettings(
            m_station.Folder() / "Settings" / kMotionSettingsFileName, motion));
        const Station::Started started = m_station.StartAndListen();
        // Skipping or failing fatally in SetUp keeps the test body from running, so no test talks
        // to a station that is not listening.
        if (started == Station::Started::AnotherStationRuns) {
            GTEST_SKIP() << "another station runs on this machine";
        }
        ASSERT_EQ(started, Station::Started::Listening);
    }

    // Sends one request line and collects its reply. It uses EXPECT because a function that
    // returns a value cannot use ASSERT: after a failed read the test goes on with whatever lines
    // arrived, so callers that index into the result check its size first.
    std::vector<std::string> Reply(LoopbackClient& viewer, const std::string& request) {
        viewer.Send(request + "\n");
        std::vector<std::string> lines;
        EXPECT_TRUE(viewer.ReadReply(lines)) << request;
        return lines;
    }

    Station m_station;
};

// One whole 320 x 240 JPEG, as every frame the station sends must be.
void ExpectStationPicture(JpegCodec& codec, const std::string& jpeg) {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    // ASSERT leaves only this helper, not the test that called it; a picture that cannot be
    // decoded skips the size checks and the caller carries on.
    ASSERT_TRUE(codec.DecodeToBgr(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size(),
                                  pixels, width, height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
}

TEST_F(StationNetworkTest, StateReportGroupReadsAndWhatIsNotAnswered) {
    LoopbackClient viewer(m_station.ControlPort());
    viewer.Send("GetServerState \n");
    // The report is read by count, line by line, so that any extra line stays in the stream and
    // spoils the next reply.
    std::vector<std::string> report(6);
    for (std::string& line : report) {
        ASSERT_TRUE(viewer.ReadLine(line));
    }
    EXPECT_EQ(report, (std::vector<std::string>{"SetNewPlaybackState PlaybackNone ",
                                                "SetNewLiveState LivePreviewShowDisplayWindow ",
                                                "m_timePlayback 1970 1 1 1 1 1 ",
                                                "m_timeSliderStart 1970 1 1 1 1 1 ",
                                                "m_timeSliderEnd 1970 1 1 1 1 1 ", "ClearTics "}));
    // Nothing follows the six lines and "ReadHistoryFile" gets no answer: the next bytes are the
    // Shutdown group's reply.
    viewer.Send("ReadHistoryFile\n");
    // A settings group is read as all its labels, then all its values, then all its statuses. This
    // group has one entry, hence three lines: label, empty value, status.
    EXPECT_EQ(Reply(viewer, "ReadShutdownFile"),
              (std::vector<std::string>{"SYSTEM", "", "ENABLED"}));
    EXPECT_EQ(Reply(viewer, "ReadVideoFile").size(), 192u);
    // The reply has no lines, yet it must come: Reply fails the test when ReadReply does.
    EXPECT_EQ(Reply(viewer, "VideoSwap 3"), std::vector<std::string>{});
    // However the name tries to leave the history folder, nothing outside it is read.
    for (const std::string name :
         {"../Settings/PASSWORDValue.ini", "..\\Settings\\PASSWORDValue.ini",
          "%2e%2e%2fSettings%2fPASSWORDValue.ini", "..%c0%afSettings%c0%afPASSWORDValue.ini",
          "....//Settings//PASSWORDValue.ini", "//etc/passwd", "/etc/passwd", "..", ".",
          "C:PASSWORDValue.ini"}) {
        // The names cover parent steps with either slash, percent escapes, an overlong UTF-8
        // slash, absolute paths and a drive prefix. The form with four dots is for a filter that
        // strips "../" once: taking it out of "....//" leaves "../" again. Each must get the same
        // one-line refusal.
        EXPECT_EQ(Reply(viewer, "ReadFromUserHistoryFile " + name + " 0 64"),
                  std::vector<std::string>{"FALSE"})
            << name;
    }
}

TEST_F(StationNetworkTest, AnUploadReachesTheFilesAndTheHistory) {
    LoopbackClient viewer(m_station.ControlPort());
    std::string upload = "WriteAlarmEmailFile \n";
    for (int i = 0; i < 30; ++i) {
        upload += (i == 0 ? "ANNA" : i == 10 ? "anna@example.org" : i < 20 ? "" : "ENABLED");
        upload += "\n";
    }
    // Byte 0x04 ends an upload; until it arrives the station takes further lines as part of the
    // group.
    upload += "\x04";
    viewer.Send(upload);
    ASSERT_TRUE(WaitFor([&] {
        return m_station.Store().ReadAlarmEmailSettings().values[0] == "anna@example.org";
    }));
    EXPECT_EQ(m_station.Store().ReadAlarmEmailSettings().labels[0], "ANNA");
    // The history is waited for separately, since the new value can be readable before its history
    // entry is written.
    ASSERT_TRUE(WaitFor(
        [&] { return m_station.History().find("_127.0.0.1_ALARMEMAIL_") != std::string::npos; }));
    EXPECT_NE(m_station.History().find("\"ANNA\" VALUE CHANGED TO \"anna@example.org\""),
              std::string::npos);
    EXPECT_NE(m_station.History().find("127.0.0.1_INTERNET_"), std::string::npos);
}

TEST_F(StationNetworkTest, TheAccessCodeNeverLeavesTheStation) {
    LoopbackClient viewer(m_station.ControlPort());
    std::vector<std::string> block = Reply(viewer, "ReadPasswordFile");
    ASSERT_EQ(block.size(), 9u);
    // Nine lines are three labels, three values and three statuses, so block[3] is the first
    // value, the code, and block[7] is the second status.
    EXPECT_EQ(block[3], "********") << "a placeholder in place of the code";
    auto upload = [&](const std::vector<std::string>& lines) {
        std::string bytes = "WritePasswordFile \n";
        for (const std::string& line : lines) {
            bytes += line + "\n";
        }
        // Waiting for the reply to a later request makes the upload's effect visible on return, so
        // the callers read the store directly instead of polling.
        viewer.Send(bytes + "\x04");
        // Uploads and requests are carried out in order.
        Reply(viewer, "ReadShutdownFile");
    };
    // The block goes back as it was read, placeholder included, with one status changed: the
    // status must be stored while the code stays as it was.
    block[7] = "DISABLED";
    upload(block);
    EXPECT_EQ(m_station.Store().ReadPasswordSettings().values[0], "3172") << "the placeholder back";
    EXPECT_EQ(m_station.Store().ReadPasswordSettings().statuses[1], "DISABLED");
    // Anything other than the placeholder in that line is a new code and replaces the stored one.
    block[3] = "2468";
    upload(block);
    EXPECT_EQ(m_station.Store().ReadPasswordSettings().values[0], "2468");
    for (const std::string& line : Reply(viewer, "ReadPasswordFile")) {
        EXPECT_FALSE(testing_support::ShowsCode(line, "2468"));
    }
    const std::string history = m_station.History();
    EXPECT_FALSE(testing_support::ShowsCode(history, "2468"));
    EXPECT_FALSE(testing_support::ShowsCode(history, "3172"));

    // While the code cannot be read there is nothing the placeholder could keep: the group is
    // not written (the connection that presented the code may still write it).
    EXPECT_EQ(Reply(viewer, AccessCodeLine("2468")),
              std::vector<std::string>{std::string(kAccessAccepted)});
    const std::filesystem::path value = m_station.Folder() / "Settings" / "PASSWORDValue.ini";
    const std::filesystem::path aside = m_station.Folder() / "PASSWORDValue.ini";
    std::filesystem::rename(value, aside);
    // The link's target is its own name, so opening it fails with a loop error whatever rights the
    // process has. Were the station to put a new file in its place, it would no longer be a
    // symlink, which the check below would notice.
    std::filesystem::create_symlink(value.filename(), value);
    block[3] = std::string(kAccessCodePlaceholder);
    block[7] = "ENABLED";
    upload(block);
    EXPECT_TRUE(std::filesystem::is_symlink(value)) << "not written over";
    std::filesystem::remove(value);
    std::filesystem::rename(aside, value);
    // The refused upload asked for ENABLED; the DISABLED of the first upload shows that the rest
    // of the group was left alone as well.
    EXPECT_EQ(m_station.Store().ReadPasswordSettings().statuses[1], "DISABLED");
}

TEST_F(StationNetworkTest, AnInternetUploadMovesTheControlPortAndKeepsTheConnection) {
    LoopbackClient viewer(m_station.ControlPort());
    const std::vector<std::string> block = Reply(viewer, "ReadInternetFile");
    ASSERT_EQ(block.size(), 153u);
    const int newPort = FreePort();
    std::string upload = "WriteInternetFile \n";
    for (std::size_t i = 0; i < block.size(); ++i) {
        upload += (i == 51 + 2 ? std::to_string(newPort) : block[i]) + "\n";
    }
    viewer.Send(upload + "\x04");
    ASSERT_TRUE(WaitFor([&] { return LoopbackClient(newPort).IsConnected(); }));
    // Checked once without waiting, so the old port has to be closed by the time the new one
    // accepts connections.
    EXPECT_FALSE(LoopbackClient(m_station.ControlPort()).IsConnected());
    EXPECT_EQ(Reply(viewer, "ReadShutdownFile").size(), 3u) << "the old connection still works";
}

TEST_F(StationNetworkTest, EndlessLinesAndUnreadRepliesCloseOnlyThatConnection) {
    LoopbackClient endless(m_station.ControlPort());
    // 71680 bytes with no line end, against a bound of 65536.
    endless.Send(std::string(70 * 1024, 'x'));
    std::string line;
    EXPECT_FALSE(endless.ReadLine(line)) << "a line past 64 KiB closes the connection";

    // An upload is a few KiB; one that goes on past 1 MiB is cut off.
    LoopbackClient hoarder(m_station.ControlPort());
    // Each line is exactly 1024 bytes, far below the line bound, so only the upload's total can
    // close the connection: 1100 lines make 1126400 bytes, and 1 MiB is 1048576.
    const std::string kibLine = std::string(1023, 'y') + "\n";
    std::string upload = "WriteAlarmEmailFile \n";
    for (int i = 0; i < 1100; ++i) {
        upload += kibLine;
    }
    // The upload has no end byte, so the request after it would count as one more uploaded line,
    // not as a request.
    hoarder.Send(upload + "ReadShutdownFile\n");
    std::vector<std::string> reply;
    EXPECT_FALSE(hoarder.ReadReply(reply)) << "closed before the upload ends";

    // A viewer that asks and never reads is cut off once its unsent replies pass the bound.
    LoopbackClient greedy(m_station.ControlPort());
    std::string requests;
    for (int i = 0; i < 4000; ++i) {
        requests += "ReadVideoFile\n";
    }
    greedy.Send(requests);
    LoopbackClient other(m_station.ControlPort());
    EXPECT_EQ(Reply(other, "ReadShutdownFile").size(), 3u) << "the station goes on serving";
    std::size_t replies = 0;
    std::vector<std::string> lines;
    // Replies sent before the cut still arrive, so the loop counts those and stops when the
    // connection ends. Fewer than 4000 means the station gave up instead of queueing everything.
    while (greedy.ReadReply(lines)) {
        ++replies;
    }
    EXPECT_LT(replies, 4000u);
}

TEST_F(StationNetworkTest, TheHttpPortServesTheViewerPageWrittenFromTheInternetGroup) {
    LoopbackClient browser(m_station.HttpPort());
    browser.Send("GET / HTTP/1.0\r\n\r\n");
    // Reading to the close works because the station ends the connection after an HTTP/1.0 answer;
    // each further request therefore needs a new connection.
    const std::string redirect = browser.ReadToClose();
    EXPECT_NE(redirect.find("Location: http://127.0.0.1:" + std::to_string(m_station.HttpPort()) +
                            "/index.htm"),
              std::string::npos)
        << redirect;

    LoopbackClient pageRequest(m_station.HttpPort());
    pageRequest.Send("GET /index.htm HTTP/1.0\r\n\r\n");
    const std::string page = pageRequest.ReadToClose();
    EXPECT_TRUE(page.starts_with("HTTP/1.0 200 OK")) << page.substr(0, 40);
    EXPECT_NE(page.find("Server: VYRA-HttpSvr"), std::string::npos);
    EXPECT_NE(page.find("<PARAM NAME=\"ServerControlPort\" VALUE=\"" +
                        std::to_string(m_station.ControlPort()) + "\">"),
              std::string::npos);

    LoopbackClient settings(m_station.HttpPort());
    settings.Send("GET /Settings/SHUTDOWNStatus.ini HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(settings.ReadToClose().starts_with("HTTP/1.0 404")) << "no sub-folder is served";

    // An Internet upload rewrites the page with the new control port at once.
    LoopbackClient viewer(m_station.ControlPort());
    const std::vector<std::string> block = Reply(viewer, "ReadInternetFile");
    const int newPort = FreePort();
    std::string upload = "WriteInternetFile \n";
    for (std::size_t i = 0; i < block.size(); ++i) {
        upload += (i == 51 + 2 ? std::to_string(newPort) : block[i]) + "\n";
    }
    viewer.Send(upload + "\x04");
    ASSERT_TRUE(WaitFor([&] {
        LoopbackClient again(m_station.HttpPort());
        again.Send("GET /index.htm HTTP/1.0\r\n\r\n");
        return again.ReadToClose().find("VALUE=\"" + std::to_string(newPort) + "\">") !=
               std::string::npos;
    }));
    EXPECT_NE(m_station.History().find("HTTP CONNECTED"), std::string::npos);
}

TEST_F(StationNetworkTest, HttpAnswersAsABrowserExpects) {
    auto ask = [&](const std::string& request) {
        LoopbackClient browser(m_station.HttpPort());
        browser.Send(request);
        return browser.ReadToClose();
    };
    const std::string page = ask("GET /index.htm HTTP/1.0\r\n\r\n");
    const auto modified = page.find("Last-Modified: ");
    ASSERT_NE(modified, std::string::npos);
    // "Last-Modified: " is 15 characters long. With the header at 100 and its line end at 144, the
    // value starts at 115 and has 144 - 100 - 15 = 29 characters, the length of an HTTP date.
    const std::string lastModified =
        page.substr(modified + 15, page.find("\r\n", modified) - modified - 15);
    EXPECT_NE(page.find("Content-type: text/html"), std::string::npos);

    // The date is sent back exactly as received, so the page counts as unchanged. POST is a known
    // method refused for this page, while PUT is not implemented at all. Extra path text after the
    // page's name is accepted, but a query or a parent step, plain or escaped, is not.
    const std::pair<std::string, std::string> cases[] = {
        {"GET /index.htm HTTP/1.0\r\nIf-Modified-Since: " + lastModified + "\r\n\r\n",
         "HTTP/1.0 304"},
        {"GET /index.htm?x=1 HTTP/1.0\r\n\r\n", "HTTP/1.0 400"},
        {"POST /index.htm HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.0 400"},
        {"PUT /index.htm HTTP/1.0\r\n\r\n", "HTTP/1.0 501"},
        {"GET /../index.htm HTTP/1.0\r\n\r\n", "HTTP/1.0 400"},
        {"GET /%2e%2e/index.htm HTTP/1.0\r\n\r\n", "HTTP/1.0 400"},
        {"GET /index.htm/more HTTP/1.0\r\n\r\n", "HTTP/1.0 200"},
    };
    for (const auto& [request, status] : cases) {
        EXPECT_TRUE(ask(request).starts_with(status)) << request;
    }
    const std::string head = ask("HEAD /index.htm HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(head.starts_with("HTTP/1.0 200"));
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << "headers and no body";

    // A file larger than the send buffer arrives whole.
    const std::string cabinet(3 * 1024 * 1024 + 17, 'c');
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is requested.
    std::ofstream(m_station.Folder() / "VyraClient.cab", std::ios::binary) << cabinet;
    const std::string download = ask("GET /VyraClient.cab HTTP/1.0\r\n\r\n");
    ASSERT_NE(download.find("\r\n\r\n"), std::string::npos);
    EXPECT_EQ(download.substr(download.find("\r\n\r\n") + 4), cabinet);
}

TEST_F(StationNetworkTest, PlaybackTimeReachesEveryViewer) {
    LoopbackClient first(m_station.ControlPort());
    LoopbackClient second(m_station.ControlPort());
    // Without this round trip the time could be sent out before the station had taken in the
    // second connection, which would then miss it.
    Reply(second, "ReadShutdownFile");  // both are registered now
    first.Send("SetNewPlaybackTime 2026 12 14 09 05 07 \n");
    for (LoopbackClient* viewer : {&first, &second}) {
        std::string line;
        ASSERT_TRUE(viewer->ReadLine(line));
        // The station reads the fields as numbers and writes them anew, so 09 05 07 comes back as
        // 9 5 7. The sender gets the line as well.
        EXPECT_EQ(line, "m_timePlayback 2026 12 14 9 5 7 ");
    }
}

TEST_F(StationNetworkTest, VideoFramesAreWholeJpegsAtTheClampedRateAndQuality) {
    LoopbackClient control(m_station.ControlPort());
    LoopbackClient video(m_station.VideoPort(1));
    LoopbackClient video2(m_station.VideoPort(1));
    ASSERT_TRUE(video.IsConnected() && video2.IsConnected());
    // Both wishes lie above what SetUp allows camera 1, 2 frames a second at quality 50.
    video.Send("SetInternetFrameRate 30 \nSetInternetJPEGQuality 100 \n");

    JpegCodec codec;
    for (int frame = 0; frame < 4; ++frame) {
        std::string header;
        ASSERT_TRUE(video.ReadBytes(16, header, std::chrono::seconds(20))) << frame;
        // The 16-byte header gives the length of the JPEG behind it. A wrong length would shift
        // every later read, so the next header would fail to parse.
        const auto length = ParseFrameHeader(header);
        ASSERT_TRUE(length.has_value()) << header;
        std::string jpeg;
        ASSERT_TRUE(video.ReadBytes(*length, jpeg));
        ExpectStationPicture(codec, jpeg);
    }

    // Two viewers of one camera from the same address are two entries, even though the second has
    // read nothing.
    const std::vector<std::string> users = Reply(control, "ReadRemoteUsersFile");
    ASSERT_EQ(users.size(), 3u);
    EXPECT_TRUE(users[0].starts_with("127.0.0.1_") && users[0].ends_with(" CONTROL")) << users[0];
    EXPECT_TRUE(users[1].ends_with(" VIDEO 01")) << users[1];
    EXPECT_TRUE(users[2].ends_with(" VIDEO 01")) << users[2];
}

TEST_F(StationNetworkTest, ABrowsersPictureStreamIsMultipartJpegAtTheAskedRate) {
    // Camera 1 captures 10 frames a second and lets a viewer have 2 at quality 50.
    LoopbackClient browser(m_station.HttpPort());
    browser.Send("GET /stream?cameras=1&rate=2&quality=50 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    std::vector<std::string> head;
    for (std::string line; browser.ReadLine(line) && !line.empty();) {
        head.push_back(line);
    }
    ASSERT_FALSE(head.empty());
    EXPECT_EQ(head[0], "HTTP/1.0 200 OK");
    EXPECT_NE(std::find(head.begin(), head.end(),
                        "Content-Type: multipart/x-mixed-replace; boundary=vyraframe"),
              head.end());

    JpegCodec codec;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    constexpr int kParts = 11;
    for (int part = 0; part < kParts; ++part) {
        std::string line;
        ASSERT_TRUE(browser.ReadLine(line, std::chrono::seconds(20))) << part;
        ASSERT_EQ(line, "--vyraframe") << part;
        std::map<std::string, std::string> headers;
        while (browser.ReadLine(line) && !line.empty()) {
            const std::size_t colon = line.find(": ");
            ASSERT_NE(colon, std::string::npos) << line;
            headers[line.substr(0, colon)] = line.substr(colon + 2);
        }
        // Comparing the whole map also catches an unexpected header. The length differs from
        // picture to picture, so it is compared with itself and tested by the read below.
        EXPECT_EQ(headers,
                  (std::map<std::string, std::string>{{"Content-Type", "image/jpeg"},
                                                      {"Content-Length", headers["Content-Length"]},
                                                      {"X-Camera", "01"}}));
        std::string jpeg;
        // The body is read by count, since JPEG data may contain line ends or even the boundary
        // text.
        ASSERT_TRUE(browser.ReadBytes(std::stoul(headers["Content-Length"]), jpeg));
        std::string end;
        ASSERT_TRUE(browser.ReadBytes(2, end));
        EXPECT_EQ(end, "\r\n");
        // The time is taken before decoding, so a part's own decoding does not delay its stamp.
        arrivals.push_back(std::chrono::steady_clock::now());
        ExpectStationPicture(codec, jpeg);
    }
    // Every fifth of the camera's frames: ten intervals of half a second, give or take what a
    // busy machine does to a capture clock.
    const double seconds =
        std::chrono::duration<double>(arrivals.back() - arrivals.front()).count();
    // Eleven parts span ten intervals, 5 seconds at 2 a second. Sending all 10 captured frames a
    // second would take about 1 second and fail the lower bound.
    EXPECT_GT(seconds, 3.5);
    EXPECT_LT(seconds, 8.0);

    LoopbackClient control(m_station.ControlPort());
    // The browser's connection is still open here, so its stream must be listed as a video viewer
    // of camera 1, just like a client on the video port.
    const std::vector<std::string> users = Reply(control, "ReadRemoteUsersFile");
    EXPECT_NE(std::find_if(users.begin(), users.end(),
                           [](const std::string& user) { return user.ends_with(" VIDEO 01"); }),
              users.end());
}

}  // namespace
}  // namespace vyra::system_test
