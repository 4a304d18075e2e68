// What a station running as a service says on standard error, which its journal keeps: why a
// camera fails, once, and never a secret.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>

#include "MjpegServer.h"
#include "StationFixture.h"
#include "TestSupport.h"
#include "platform/jpeg/JpegCodec.h"

namespace vyra::system_test {
namespace {

using testing_support::GreyJpeg;

using namespace std::chrono_literals;

// The station's own log lines (GStreamer's debug output goes to standard error too), and how
// many of them hold every piece.
class StationLog {
public:
    // Keeps a reference, so the station must outlive the log. Each call goes through the output
    // from its beginning, so counts cover the whole run and earlier lines stay counted.
    explicit StationLog(Station& station) : m_station(station) {}

    std::size_t Count(std::initializer_list<std::string_view> pieces) {
        std::istringstream lines(m_station.ErrorOutput());
        std::size_t count = 0;
        for (std::string line; std::getline(lines, line);) {
            // The prefix tells the station's own lines from GStreamer's. The pieces may stand in
            // any order within the line, but all must be in the same one.
            bool all = line.starts_with("VyraServer: ");
            for (std::string_view piece : pieces) {
                all = all && line.find(piece) != std::string::npos;
            }
            count += all ? 1 : 0;
        }
        return count;
    }
    // GStreamer's line for each start of a camera's pipeline, from our debug category.
    std::size_t Starts(const std::string& source) {
        std::istringstream lines(m_station.ErrorOutput());
        std::size_t count = 0;
        for (std::string line; std::getline(lines, line);) {
            // No prefix is asked for, since these lines come from GStreamer. They appear only if
            // GST_DEBUG lets the category through at level 4 (INFO), so a test that uses Starts or
            // Reaches must set that before the station starts.
            count += line.find("vyra") != std::string::npos &&
                     line.find("starting " + source) != std::string::npos;
        }
        return count;
    }
    bool Reaches(std::size_t starts, const std::string& source) {
        // At least, not exactly: the station goes on retrying between two looks at the log, so an
        // exact number could be missed.
        return WaitFor([&] { return Starts(source) >= starts; });
    }

private:
    Station& m_station;
};

TEST(Diagnostics, AFailingCameraIsSaidOnceAndAgainWhenTheReasonChangesOrItComesBack) {
    const std::string picture = GreyJpeg();
    // The server is made only to get a port and a URL, then destroyed, so that connecting is
    // refused. The port is kept to bring the camera back later at the same address.
    auto camera = std::make_unique<testing_support::MjpegServer>(picture);
    const int port = camera->Port();
    const std::string source = camera->Url();
    camera.reset();  // nobody listens on the port now
    Station station;
    station.UseFreePorts();
    station.SetCamera(1, source, "10");
    // A process gets its environment when it starts, so both variables come before StartAndListen.
    // Without colors, the text searched for isn't broken up by escape codes.
    station.SetEnvironment("GST_DEBUG", "vyra:4");
    station.SetEnvironment("GST_DEBUG_NO_COLOR", "1");
    const Station::Started started = station.StartAndListen();
    if (started == Station::Started::AnotherStationRuns) {
        GTEST_SKIP() << "another station runs on this machine";
    }
    ASSERT_EQ(started, Station::Started::Listening);
    StationLog log(station);
    const std::string_view refused = "Connection refused";
    // Two kinds of line are followed: the camera's error, one for each outage, and the source's
    // warning, one for each new reason within it. The open parenthesis ends the fixed part; the
    // reason follows it.
    const std::string_view noSignal = "camera: error: camera 1: no signal (";
    const std::string said = "camera: warning: " + source + ": ";

    EXPECT_TRUE(WaitFor(
        [&] {
            return log.Count({said, refused}) > 0;
        },
        10s))
        << "within ten seconds of the start: " << station.ErrorOutput();
    EXPECT_EQ(log.Count({noSignal, "souphttpsrc", refused}), 1u) << station.ErrorOutput();
    // Tried again (after 1 s), said once.
    ASSERT_TRUE(log.Reaches(2, source)) << station.ErrorOutput();
    // The retry must add nothing: the count is still one after a second start of the pipeline.
    EXPECT_EQ(log.Count({said, "souphttpsrc", refused}), 1u) << station.ErrorOutput();

    // The camera is there now, but will not stream: another reason, said once over two tries.
    camera = std::make_unique<testing_support::MjpegServer>(picture, port);
    camera->AnswerWith("404 Not Found");
    EXPECT_TRUE(WaitFor([&] {
        return log.Count({said, "Not Found (404)"}) > 0;
    })) << station.ErrorOutput();
    // The target is worked out before the wait begins: with four starts so far, it waits for a
    // fifth. So another try has begun since the 404 was logged, and the count below can show a
    // repeat.
    ASSERT_TRUE(log.Reaches(log.Starts(source) + 1, source)) << station.ErrorOutput();
    EXPECT_EQ(log.Count({said, "Not Found (404)"}), 1u) << station.ErrorOutput();
    EXPECT_EQ(log.Count({said, refused}), 1u);
    // The reason changed from refused to 404, but no picture came in between, so the camera's own
    // line must not be repeated.
    EXPECT_EQ(log.Count({noSignal}), 1u) << "the outage goes on";

    // It streams: the camera is back, and its next failure is said anew.
    camera->AnswerWith("");
    EXPECT_TRUE(WaitFor([&] { return log.Count({"camera 1: signal restored"}) == 1; }))
        << station.ErrorOutput();
    camera.reset();
    // The recovery ended the first outage, so the same refusal is news again: both counts go from
    // one to two. Had the station remembered old reasons across a recovery, the second would stay
    // at one.
    EXPECT_TRUE(WaitFor([&] {
        return log.Count({noSignal}) == 2 && log.Count({said, refused}) == 2;
    })) << station.ErrorOutput();
    EXPECT_NE(station.History().find("CAMERA 01 NO SIGNAL (Could not establish connection"),
              std::string::npos)
        << "the history's reason names the cause too";
    // Asks the station to end and gives it 30 seconds to do so by itself.
    station.Process().terminate();
    EXPECT_TRUE(station.Process().waitForFinished(30000));
}

// Detail for everything, and every place a code or a session passes: the log names what
// happened and never the code.
TEST(Diagnostics, NoAccessCodeOrSessionReachesTheLog) {
    Station station;
    station.UseFreePorts();
    station.SetCamera(1, "test://ball", "10");
    station.RequireAccessCode(true, true);
    // With full detail on, the absence of the codes means something; a quiet log would pass
    // without proving much.
    station.SetEnvironment("VYRA_DEBUG", "all");
    const Station::Started started = station.StartAndListen();
    if (started == Station::Started::AnotherStationRuns) {
        GTEST_SKIP() << "another station runs on this machine";
    }
    ASSERT_EQ(started, Station::Started::Listening);
    {
        // Each reply is awaited before the next request, so every code has been handled before the
        // log is read. The braces close both connections first.
        LoopbackClient control(station.ControlPort());
        std::vector<std::string> lines;
        control.Send("AccessCode 1111 \n");
        ASSERT_TRUE(control.ReadReply(lines));
        control.Send("AccessCode 3172 \n");
        ASSERT_TRUE(control.ReadReply(lines));
        control.Send("ReadPasswordFile\n");
        ASSERT_TRUE(control.ReadReply(lines));
        LoopbackClient video(station.VideoPort(1));
        // A wrong code must stay out of the log as well, so the video port gets one used nowhere
        // else. Waiting for the close lets the station deal with it.
        video.Send("SetInternetFrameRate 10 \nAccessCode 2468 \n");
        video.ReadToClose(5s);
    }
    std::string session;
    {
        LoopbackClient browser(station.HttpPort());
        browser.Send("POST /login HTTP/1.0\r\nContent-Length: 4\r\n\r\n3172");
        const std::string answer = browser.ReadToClose();
        const std::size_t cookie = answer.find("Set-Cookie: ");
        ASSERT_NE(cookie, std::string::npos) << answer;
        // The session is what stands between the equals sign and the next semicolon or line end.
        // With "Set-Cookie: sid=abc; Path=/" at position 0, value is 16 and the session is "abc".
        const std::size_t value = answer.find('=', cookie) + 1;
        session = answer.substr(value, answer.find_first_of(";\r", value) - value);
        // The search at the end needs a session long enough not to turn up in the log by chance.
        ASSERT_GE(session.size(), 16u);
        LoopbackClient stream(station.HttpPort());
        // The cookie goes back under the name it came with: "Set-Cookie: " has 12 characters, so
        // in the example above the piece cut out is "sid=", and the session follows it. This puts
        // the session through a request as well as through the login's answer.
        stream.Send("GET /events HTTP/1.0\r\nCookie: " +
                    answer.substr(cookie + 12, value - cookie - 12) + session + "\r\n\r\n");
        std::string line;
        stream.ReadLine(line);
    }
    StationLog log(station);
    // Waiting for lines that must be there shows that the log has detail and has caught up, before
    // anything is concluded from what is absent. Only the 1111 counts here, as the wrong video
    // code was not given on the control port.
    ASSERT_TRUE(WaitFor([&] { return log.Count({"CONTROL access code refused"}) == 1; }))
        << "detail was on: " << station.ErrorOutput();
    EXPECT_TRUE(WaitFor([&] { return log.Count({"POST /login"}) == 1; })) << station.ErrorOutput();
    // Taken once, so that the codes and the session are looked for in the same text.
    const std::string output = station.ErrorOutput();
    for (const char* code : {"1111", "3172", "2468"}) {
        EXPECT_FALSE(testing_support::ShowsCode(output, code)) << code << "\n" << output;
    }
    EXPECT_EQ(output.find(session), std::string::npos) << output;
    station.Process().terminate();
    EXPECT_TRUE(station.Process().waitForFinished(30000));
}

}  // namespace
}  // namespace vyra::system_test
