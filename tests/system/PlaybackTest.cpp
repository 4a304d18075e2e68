// Playing recordings back, as viewers see it: a real station records a test camera, then plays
// the recordings on the camera's video port and tells every viewer where it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

#include "MjpegServer.h"
#include "StationFixture.h"
#include "platform/jpeg/JpegCodec.h"
#include "protocol/BlankFrame.h"
#include "protocol/ControlProtocol.h"
#include "protocol/FrameHeader.h"
#include "protocol/StateTexts.h"
#include "protocol/Tokens.h"
#include "server/engine/VideoArchive.h"

namespace vyra::system_test {
namespace {

using namespace std::chrono_literals;

// Turns a moment into the seek command a viewer sends, in the machine's local time and with whole
// seconds only. Local 5 March 2026, 07:08:09 becomes "SetNewPlaybackTime 2026 03 05 07 08 09 "
// with its line end; ParseTimeLine reads the same layout back.
std::string SetTimeLine(std::chrono::system_clock::time_point moment) {
    const std::time_t time = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    localtime_r(&time, &local);
    char line[64];
    std::strftime(line, sizeof line, "SetNewPlaybackTime %Y %m %d %H %M %S \n", &local);
    return line;
}

// Skips the first token whatever it says, so any keyword followed by six numbers will do; the
// tests give it m_timePlayback lines. The numbers are taken as local time, matching SetTimeLine,
// and the result has no fraction of a second.
std::chrono::system_clock::time_point ParseTimeLine(const std::string& line) {
    TokenReader tokens(line);
    tokens.Next();
    CalendarTime time;
    // The order of these pointers is the order of the numbers on the line.
    for (int* field :
         {&time.year, &time.month, &time.day, &time.hour, &time.minute, &time.second}) {
        *field = ToInteger(tokens.Next());
    }
    return std::chrono::system_clock::from_time_t(ToLocalTime(time));
}

// One whole 320 x 240 picture from the video port, decoded.
std::optional<std::vector<std::uint8_t>> ReadVideoPicture(LoopbackClient& video,
                                                          std::chrono::seconds deadline = 10s) {
    std::string header;
    // The given deadline covers only the wait for the header; the JPEG after it is read with the
    // default deadline of ReadBytes, so a call can last longer than the deadline.
    if (!video.ReadBytes(16, header, deadline)) {
        return std::nullopt;
    }
    const auto length = ParseFrameHeader(header);
    std::string jpeg;
    // A header that does not parse leaves length empty, and the check ends there before anything
    // is dereferenced or read.
    if (!length || !video.ReadBytes(*length, jpeg)) {
        return std::nullopt;
    }
    JpegCodec codec;
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    // The size check matters beyond this function: IsBlankPicture and the stamp reader get the
    // bare pixels and have no other way of knowing the dimensions.
    if (!codec.DecodeToBgr(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size(), pixels,
                           width, height) ||
        width != 320 || height != 240) {
        return std::nullopt;
    }
    return pixels;
}

// The blank picture, give or take what JPEG at quality 100 makes of it.
bool IsBlankPicture(const std::vector<std::uint8_t>& picture) {
    // The blank frame comes as a bare pointer, so the loop below is bounded by the picture alone.
    // Pass only pictures from ReadVideoPicture, which has checked that they are 320 x 240.
    const std::uint8_t* blank = BlankFrame();
    for (std::size_t at = 0; at < picture.size(); ++at) {
        // Both bytes are promoted to int before the subtraction, so the difference can be
        // negative: 10 against 74 gives -64 and passes, 10 against 75 gives -65 and fails.
        if (std::abs(picture[at] - blank[at]) > 64) {
            return false;
        }
    }
    return true;
}

// Gives each test its own running station with one camera and an open control connection.
// m_control is declared after m_station and so is destroyed first: the connection closes before
// the station's destructor ends the process.
class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Ports, camera and stream limits go into the settings files first, because the program is
        // started on what they hold.
        m_station.UseFreePorts();
        m_station.SetCamera(1, "test://ball", "10");
        m_station.LimitStream(1, "30", "100");
        const Station::Started started = m_station.StartAndListen();
        // A station already running on the machine says nothing about playback, so the test is
        // skipped rather than failed. Skipping in SetUp also keeps the test body from running
        // without m_control.
        if (started == Station::Started::AnotherStationRuns) {
            GTEST_SKIP() << "another station runs on this machine";
        }
        ASSERT_EQ(started, Station::Started::Listening);
        m_control = std::make_unique<LoopbackClient>(m_station.ControlPort());
    }

    // Records camera 1 for a while and returns the finished recording's times.
    ParsedRecording Record(std::chrono::seconds length) {
        // One button both starts and stops recording, and a press has no reply to wait for. The
        // finished files are therefore counted beforehand, and the recording counts as done when
        // there is one more. Finished() sorts by start, so the last entry is the new one. If none
        // appears in time, the failure is recorded and the caller gets whatever is last, or an
        // empty value.
        const auto before = Finished();
        m_control->Send("PressButton Record \n");
        std::this_thread::sleep_for(length);
        m_control->Send("PressButton Record \n");
        std::vector<ParsedRecording> after;
        EXPECT_TRUE(WaitFor([&] {
            after = Finished();
            return after.size() > before.size();
        }));
        return after.empty() ? ParsedRecording{} : after.back();
    }
    // The finished recordings, earliest first.
    std::vector<ParsedRecording> Finished() {
        std::vector<ParsedRecording> recordings;
        for (const auto& entry :
             std::filesystem::directory_iterator(m_station.Folder() / "Video")) {
            ParsedRecording parsed;
            // A name with a hyphen holds a start and an end; a file still being written has only
            // its start and is left out here.
            if (entry.path().stem().string().find('-') != std::string::npos &&
                ParseRecordingName(entry.path(), parsed)) {
                recordings.push_back(parsed);
            }
        }
        // A directory is listed in no particular order, while Record relies on the latest
        // recording being last.
        std::sort(recordings.begin(), recordings.end(),
                  [](const auto& a, const auto& b) { return a.start < b.start; });
        return recordings;
    }
    // Reads lines until one starts with the text; false at the deadline.
    static bool ReadUntil(LoopbackClient& viewer, const std::string& start,
                          std::string* found = nullptr, std::chrono::seconds deadline = 15s) {
        // Lines that do not match are consumed and lost, so successive calls must ask for lines in
        // the order the station sends them. Each single read waits up to 1 s, which can carry the
        // call that much past its deadline.
        const auto until = std::chrono::steady_clock::now() + deadline;
        std::string line;
        while (std::chrono::steady_clock::now() < until) {
            if (viewer.ReadLine(line, 1s) && line.starts_with(start)) {
                if (found != nullptr) {
                    *found = line;
                }
                return true;
            }
        }
        return false;
    }
    static bool ReadPicture(LoopbackClient& video, std::chrono::seconds deadline = 10s) {
        return ReadVideoPicture(video, deadline).has_value();
    }
    // Nothing comes on the port, once what was on its way is read.
    static bool Silent(LoopbackClient& video) {
        // Drops everything that arrives within 1.5 s, then needs 2 s without a single byte. A
        // silent port thus costs about 3.5 s. A connection that has ended counts as silent too.
        video.ReadToClose(1500ms);
        std::string byte;
        return !video.ReadBytes(1, byte, 2s);
    }
    // Changes camera 1's source in the running station as a client does: it fetches the whole
    // video group, replaces one value and sends the whole group back, so the other settings stay
    // as they were.
    void UploadSource(const std::string& source) {
        LoopbackClient upload(m_station.ControlPort());
        upload.Send("ReadVideoFile\n");
        std::vector<std::string> lines;
        ASSERT_TRUE(upload.ReadReply(lines));
        SettingsGroup video = GroupFromBlock(lines, 64);
        video.values[0] = source;
        std::string bytes = "WriteVideoFile \n";
        for (const std::string& line : GroupBlockLines(video)) {
            bytes += line + "\n";
        }
        // The end mark closes the upload. No reply is read; the settings file is polled instead,
        // so that the new source is stored by the time the caller goes on.
        upload.Send(bytes + "\x04");
        ASSERT_TRUE(
            WaitFor([&] { return m_station.Store().ReadVideoSettings().values[0] == source; }));
    }

    Station m_station;
    std::unique_ptr<LoopbackClient> m_control;
};

// The camera is switched off after recording, so pictures on the video port during playback can
// only come from the recording. Two control connections show that a command from one viewer is
// announced to both.
TEST_F(PlaybackTest, ARecordingPlaysOnTheVideoPortAfterItsCameraWasSwitchedOff) {
    const ParsedRecording recording = Record(4s);
    ASSERT_LT(recording.start, recording.end);
    UploadSource("None");
    LoopbackClient video(m_station.VideoPort(1));
    video.Send("SetInternetFrameRate 30 \nSetInternetJPEGQuality 025 \n");
    ASSERT_TRUE(Silent(video)) << "the camera is off";

    LoopbackClient first(m_station.ControlPort());
    LoopbackClient second(m_station.ControlPort());
    // The seek goes out before Play, one second into the recording.
    first.Send(SetTimeLine(recording.start + 1s));
    first.Send("PressButton Play \n");
    // Each connection has its own stream of lines, so both are read separately, first for the
    // state and then for the slider's start.
    for (LoopbackClient* viewer : {&first, &second}) {
        EXPECT_TRUE(ReadUntil(*viewer, "SetNewPlaybackState PlaybackPlay"));
        EXPECT_TRUE(ReadUntil(*viewer, "m_timeSliderStart"));
    }
    EXPECT_TRUE(ReadPicture(video)) << "the recording's pictures";
    std::string time;
    ASSERT_TRUE(ReadUntil(second, "m_timePlayback", &time));
    EXPECT_GE(ParseTimeLine(time), recording.start);
    EXPECT_LE(ParseTimeLine(time), recording.end);

    // A paused seek, as a viewer's slider release sends it, shows the picture of that moment.
    first.Send("PressButton Pause \n");
    ASSERT_TRUE(ReadUntil(first, "SetNewPlaybackState PlaybackPause"));
    // Takes the pictures sent while playing out of the way, so that the next one read belongs to
    // the seek.
    video.ReadToClose(500ms);
    first.Send(SetTimeLine(recording.start + 2s));
    // Lines of the time played before the pause may come first.
    EXPECT_TRUE(ReadUntil(
        second,
        TimeLineFor("m_timePlayback", std::chrono::system_clock::to_time_t(recording.start + 2s))));
    EXPECT_TRUE(ReadPicture(video));

    // A moment without footage: a viewer gets the blank picture, as the station shows it, even
    // one that asks a picture a second.
    LoopbackClient slow(m_station.VideoPort(1));
    // Quality 100 keeps the JPEG losses within what IsBlankPicture tolerates, and the 3 s deadline
    // below leaves room for a rate of one picture a second.
    slow.Send("SetInternetFrameRate 01 \nSetInternetJPEGQuality 100 \n");
    // The station's folder is new and holds this one recording, so ten seconds before its start
    // there is no footage.
    first.Send(SetTimeLine(recording.start - 10s));
    // The first pictures may still show the earlier moment, so reading goes on until a blank one
    // comes.
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto picture = ReadVideoPicture(slow, 3s);
            return picture && IsBlankPicture(*picture);
        },
        15s));

    first.Send("PressButton Stop \n");
    EXPECT_TRUE(ReadUntil(second, "SetNewPlaybackState PlaybackNone"));
    EXPECT_TRUE(Silent(video)) << "back to the live camera, which is off";
}

TEST_F(PlaybackTest, NextJumpsToTheNextRecordingAndStopReturnsToLive) {
    const ParsedRecording first = Record(3s);
    // Sets the two recordings apart in time, so that their starts differ clearly.
    std::this_thread::sleep_for(2s);
    const ParsedRecording second = Record(3s);
    ASSERT_LT(first.end, second.start + 1s);

    m_control->Send(SetTimeLine(first.start + 1s));
    m_control->Send("PressButton Play \n");
    ASSERT_TRUE(ReadUntil(*m_control, "SetNewPlaybackState PlaybackPlay"));
    m_control->Send("PressButton Next \n");
    // Reading up to this state also consumes the earlier time lines, so the m_timePlayback line
    // read next was sent after the jump was announced.
    ASSERT_TRUE(ReadUntil(*m_control, "SetNewPlaybackState PlaybackNext"));
    std::string time;
    ASSERT_TRUE(ReadUntil(*m_control, "m_timePlayback", &time));
    EXPECT_GE(ParseTimeLine(time), second.start);

    LoopbackClient video(m_station.VideoPort(1));
    video.Send("SetInternetFrameRate 30 \nSetInternetJPEGQuality 025 \n");
    EXPECT_TRUE(ReadPicture(video));
    m_control->Send("PressButton Stop \n");
    ASSERT_TRUE(ReadUntil(*m_control, "SetNewPlaybackState PlaybackNone"));
    EXPECT_TRUE(ReadPicture(video)) << "the live camera again";
}

// Uses its own station, because its camera is a server that stamps its clock into each picture.
// Comparing stamp and clock tells how old a picture is, which a look at the picture alone could
// not.
TEST(PlaybackAndLive, AnMjpegCameraIsCurrentAgainAsSoonAsPlayingBackStops) {
    testing_support::MjpegServer camera(testing_support::GreyJpeg());
    camera.StampPictures();
    Station station;
    station.UseFreePorts();
    station.SetCamera(1, camera.Url(), "10");
    station.LimitStream(1, "30", "100");
    const Station::Started started = station.StartAndListen();
    if (started == Station::Started::AnotherStationRuns) {
        GTEST_SKIP() << "another station runs on this machine";
    }
    ASSERT_EQ(started, Station::Started::Listening);
    LoopbackClient control(station.ControlPort());
    LoopbackClient video(station.VideoPort(1));
    video.Send("SetInternetFrameRate 30 \nSetInternetJPEGQuality 100 \n");
    // How far behind the camera's clock the viewer's pictures are, in picture intervals;
    // nothing for a picture that is not the camera's (the blank one while playing back).
    const auto lag = [&]() -> std::optional<std::int64_t> {
        const auto picture = ReadVideoPicture(video);
        const auto stamp =
            picture ? testing_support::ReadPictureStamp(picture->data()) : std::nullopt;
        if (!stamp) {
            return std::nullopt;
        }
        // The clock is cut to its low 16 bits before the comparison with the stamp: a clock of
        // 65540 becomes 4, and with a stamp of 2 the picture is 2 intervals behind.
        return static_cast<std::int64_t>(camera.ClockNow() & 0xFFFF) - *stamp;
    };
    // The limit is in picture intervals, as lag() is: an interval count of 100 would allow 2000 /
    // 100 = 20 intervals.
    constexpr std::int64_t kCurrent = 2000 / testing_support::MjpegServer::kPictureInterval.count();
    // A missing or unstamped picture is given a value just over the limit, so the wait goes on
    // instead of passing.
    ASSERT_TRUE(WaitFor([&] { return lag().value_or(kCurrent + 1) <= kCurrent; }))
        << "the live pictures are current to begin with";

    control.Send("PressButton Play \n");
    ASSERT_TRUE(WaitFor([&] {
        std::string line;
        return control.ReadLine(line, 1s) && line.starts_with("SetNewPlaybackState Playback") &&
               !line.starts_with("SetNewPlaybackState PlaybackNone");
    }));
    // The viewer reads on meanwhile, whatever the port sends.
    const auto playedUntil = std::chrono::steady_clock::now() + 15s;
    // Without this reading, pictures would pile up in the connection and be read as old ones after
    // Stop, and the test would measure its own delay.
    while (std::chrono::steady_clock::now() < playedUntil) {
        video.ReadToClose(500ms);
    }
    control.Send("PressButton Stop \n");
    ASSERT_TRUE(WaitFor([&] {
        std::string line;
        return control.ReadLine(line, 1s) && line == "SetNewPlaybackState PlaybackNone ";
    }));
    // Every live picture from the first one on is the camera's picture of now.
    std::vector<std::int64_t> lags;
    // Collects 20 stamped pictures and passes over unstamped ones. All of them are judged
    // afterwards, so a stream that starts late and then catches up still fails.
    ASSERT_TRUE(WaitFor(
        [&] {
            if (const auto behind = lag()) {
                lags.push_back(*behind);
            }
            return lags.size() >= 20;
        },
        20s));
    for (const std::int64_t behind : lags) {
        EXPECT_LE(behind, kCurrent) << "pictures behind the camera's clock";
    }
}

}  // namespace
}  // namespace vyra::system_test
