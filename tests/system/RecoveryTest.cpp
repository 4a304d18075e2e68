/*
 * Checks that a station gets back to its work after being killed, stopped or cut off from its
 * camera. Each test writes settings into a fresh station folder, starts the real program and
 * drives it over the control port. It then judges the outcome by the files in the Video folder,
 * the history text and the lines or frames sent. Names in that folder carry the state: a hyphen
 * marks a finished recording, a name without one a recording still open. The station must have
 * ended before the next start, so each stop waits for the process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "MjpegServer.h"
#include "RecordingChecks.h"
#include "StationFixture.h"
#include "platform/jpeg/JpegCodec.h"
#include "protocol/FrameHeader.h"
#include "server/engine/VideoArchive.h"
#include "server/settings/RestartState.h"

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using std::chrono::system_clock;

namespace vyra::system_test {
namespace {

using testing_support::GreyJpeg;

// Reads control lines until one equals text.
bool ReadUntil(LoopbackClient& control, const std::string& text, milliseconds deadline) {
    // Compares whole lines, so text must include the trailing space the station sends. Lines read
    // on the way are lost. Once the time is up the remaining wait is zero or negative, and
    // ReadLine then hands out only what is already buffered before it fails.
    const auto until = steady_clock::now() + deadline;
    std::string line;
    while (control.ReadLine(
        line, std::chrono::duration_cast<milliseconds>(until - steady_clock::now()))) {
        if (line == text) {
            return true;
        }
    }
    return false;
}

// One whole frame from a video connection: its header and its JPEG.
bool ReadFrame(LoopbackClient& video, milliseconds deadline) {
    // The JPEG is not decoded: a frame counts when its header parses and as many bytes follow as
    // the header says.
    std::string header;
    if (!video.ReadBytes(kFrameHeaderBytes, header, deadline)) {
        return false;
    }
    const auto length = ParseFrameHeader(header);
    std::string jpeg;
    return length && video.ReadBytes(*length, jpeg);
}

// Lists either the finished or the open recordings, told apart by the hyphen in the name. The
// result is sorted by name, which callers use to find the latest file or to match files to runs.
std::vector<fs::path> Recordings(const Station& station, bool finished) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(station.Folder() / "Video")) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".avi") && (name.find('-') != std::string::npos) == finished) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A reply that does not end in time is recorded as a failure, but the lines received so far are
// still returned and the test goes on.
std::vector<std::string> Reply(LoopbackClient& control, const std::string& request) {
    control.Send(request + "\n");
    std::vector<std::string> lines;
    EXPECT_TRUE(control.ReadReply(lines)) << request;
    return lines;
}

// Must run before the station starts. Source i goes to value i and its capture rate to value 32 +
// i, so two sources fill values 0 and 1 and rates 32 and 33.
void Prepare(Station& station, const std::vector<std::string>& sources) {
    station.UseFreePorts();
    SettingsGroup video = station.Store().ReadVideoSettings();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        station.AddNetworkCamera(sources[i]);
        video.values[i] = sources[i];
        video.values[32 + i] = "10";
    }
    station.Store().WriteVideoSettings(video, kTouchscreenUser);
}

// The one recording being written grows.
bool RecordsAndGrows(const Station& station) {
    // Growth is measured within one file: the first look only notes its name and size, so true
    // takes at least two looks. With 4096 bytes at first, a later 8192 passes. If another file has
    // become the open one, its size is the new starting point.
    fs::path file;
    std::uintmax_t first = 0;
    return WaitFor([&] {
        const std::vector<fs::path> open = Recordings(station, false);
        std::error_code error;
        // The file can be renamed between the listing and this call; the error code turns that
        // into another try instead of an exception.
        const std::uintmax_t size = open.size() == 1 ? fs::file_size(open.front(), error) : 0;
        if (open.size() != 1 || error) {
            return false;
        }
        if (open.front() != file) {
            file = open.front();
            first = size;
        }
        return size > first;
    });
}

// The search resumes one character after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa".
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(Recovery, AStationLeftRecordingRecordsAgainAfterAKillOrAStop) {
    Station station;
    Prepare(station, {"test://ball"});
    // Returns false both when another station runs and when the start failed, but only the latter
    // is recorded as a failure. The first call can therefore skip the test, while later ones
    // assert.
    auto start = [&station] {
        const Station::Started started = station.StartAndListen();
        if (started == Station::Started::AnotherStationRuns) {
            return false;
        }
        EXPECT_EQ(started, Station::Started::Listening);
        return started == Station::Started::Listening;
    };
    // kill() gives the process no chance to finish its files, terminate() asks it to end. Waiting
    // for the end matters because a station still running would make the next start be refused.
    auto stop = [&station](bool kill) {
        kill ? station.Process().kill() : station.Process().terminate();
        ASSERT_TRUE(station.Process().waitForFinished(30000));
    };
    const std::string resumedText = " RECORDING RESUMED AFTER A RESTART";
    if (!start()) {
        GTEST_SKIP() << "another station runs on this machine, or it did not start";
    }
    {
        LoopbackClient control(station.ControlPort());
        control.Send("PressButton Record \n");
        ASSERT_TRUE(
            ReadUntil(control, "SetNewLiveState LiveCaptureShowDisplayWindow ", seconds(10)));
    }
    ASSERT_TRUE(RecordsAndGrows(station));

    // Killed (or the power went), then stopped the way a service manager stops it: each time it
    // comes back recording, and the history says so.
    for (const bool kill : {true, false}) {
        // The history is kept across restarts, so the expected counts add up: one entry after the
        // kill, two after the ordinary stop.
        SCOPED_TRACE(kill ? "after kill -9" : "after SIGTERM");
        stop(kill);
        ASSERT_TRUE(start());
        EXPECT_TRUE(RecordsAndGrows(station)) << "a new recording grows";
        EXPECT_EQ(Occurrences(station.History(), resumedText), kill ? 1u : 2u);
    }

    // Switched off, then stopped: it comes back previewing.
    {
        LoopbackClient control(station.ControlPort());
        // The same button now switches recording off. Waiting for the preview state makes sure the
        // press has taken effect before the station is stopped.
        control.Send("PressButton Record \n");
        ASSERT_TRUE(
            ReadUntil(control, "SetNewLiveState LivePreviewShowDisplayWindow ", seconds(10)));
    }
    stop(false);
    ASSERT_TRUE(start());
    {
        LoopbackClient control(station.ControlPort());
        control.Send("GetServerState \n");
        // The answer has the playback state first and the live state second, so both lines are
        // read although only the second is checked.
        std::string playback, live;
        ASSERT_TRUE(control.ReadLine(playback));
        ASSERT_TRUE(control.ReadLine(live));
        EXPECT_EQ(live, "SetNewLiveState LivePreviewShowDisplayWindow ");
    }
    // Neither an open file nor a third history entry may appear, which would show that recording
    // had resumed against the user's choice.
    EXPECT_TRUE(Recordings(station, false).empty());
    EXPECT_EQ(Occurrences(station.History(), resumedText), 2u);
    stop(false);
}

// Takes the camera away twice, once while previewing and once while recording, and brings it back
// at the same address each time. The station keeps running throughout and gets no command after
// the camera's return.
TEST(Recovery, ACameraThatGoesAwayIsBlankedAndComesBackPreviewingAndRecording) {
    const std::string picture = GreyJpeg();
    auto camera = std::make_unique<testing_support::MjpegServer>(picture);
    // The replacement camera must listen on this port, since the station's settings keep the first
    // camera's URL.
    const int cameraPort = camera->Port();
    Station station;
    Prepare(station, {camera->Url()});
    const Station::Started started = station.StartAndListen();
    if (started == Station::Started::AnotherStationRuns) {
        GTEST_SKIP() << "another station runs on this machine";
    }
    ASSERT_EQ(started, Station::Started::Listening);
    LoopbackClient control(station.ControlPort());
    Reply(control, "ReadShutdownFile");  // registered for the broadcasts from here on
    {
        // A frame proves that the camera was connected before it is taken away; otherwise the
        // first round would test a camera that never worked.
        LoopbackClient video(station.VideoPort(1));
        video.Send("SetInternetFrameRate 10 \nSetInternetJPEGQuality 025 \n");
        ASSERT_TRUE(ReadFrame(video, seconds(20)));
    }

    for (const bool recording : {false, true}) {
        SCOPED_TRACE(recording ? "recording" : "previewing");
        std::vector<fs::path> before;
        if (recording) {
            // A press has no reply; the camera rule's blank for the restarted camera follows it.
            control.Send("PressButton Record \n");
            // Reading this line here also keeps it from being mistaken for the blank that the
            // outage below must cause.
            ASSERT_TRUE(ReadUntil(control, "BlankVideo 01 ", seconds(10)));
            // Pulled only once the recording holds a picture: one that ends before its first
            // picture leaves no file.
            ASSERT_TRUE(WaitFor([&] {
                const auto open = Recordings(station, false);
                return open.size() == 1 && testing_support::HoldsAPicture(open.front());
            }));
            // Taken while the new recording is open, so the outage should add exactly one to this
            // list.
            before = Recordings(station, true);
        }
        camera.reset();
        const auto lost = steady_clock::now();
        ASSERT_TRUE(ReadUntil(control, "BlankVideo 01 ", seconds(10)));
        const double blankedAfter =
            std::chrono::duration<double>(steady_clock::now() - lost).count();
        EXPECT_LT(blankedAfter, 5.0);
        RecordProperty(recording ? "blanked_after_s_recording" : "blanked_after_s_preview",
                       std::to_string(blankedAfter));
        if (recording) {
            // The footage before the outage is a finished file that plays.
            ASSERT_TRUE(WaitFor([&] {
                // Both conditions are needed: the open name must be gone and one more finished
                // file must be there.
                return Recordings(station, false).empty() &&
                       Recordings(station, true).size() == before.size() + 1;
            }));
            std::chrono::nanoseconds duration{0};
            EXPECT_TRUE(testing_support::IsPlayableAvi(Recordings(station, true).back(), duration));
            EXPECT_GT(duration.count(), 0);
        }

        camera = std::make_unique<testing_support::MjpegServer>(picture, cameraPort);
        const auto back = steady_clock::now();
        // A new connection holds no frames buffered from before the outage.
        LoopbackClient video(station.VideoPort(1));
        video.Send("SetInternetFrameRate 10 \nSetInternetJPEGQuality 025 \n");
        ASSERT_TRUE(ReadFrame(video, seconds(10))) << "frames within 10 s of the camera's return";
        const double framesAfter =
            std::chrono::duration<double>(steady_clock::now() - back).count();
        RecordProperty(recording ? "frames_after_s_recording" : "frames_after_s_preview",
                       std::to_string(framesAfter));
        if (recording) {
            // Nobody presses Record again; the station must open the new file by itself.
            EXPECT_TRUE(WaitFor([&] { return Recordings(station, false).size() == 1; }))
                << "a new recording is written";
        }
    }
    EXPECT_NE(station.History().find("CAMERA 01 NO SIGNAL"), std::string::npos);
    EXPECT_NE(station.History().find("CAMERA 01 SIGNAL RESTORED"), std::string::npos);
    station.Process().terminate();
    EXPECT_TRUE(station.Process().waitForFinished(30000));
}

// Kills the station 20 times at varying moments while two cameras record, then compares what the
// files hold with the times of the kills. Loss is measured twice: by the last write to the file at
// the kill, and by the end time in the repaired name.
TEST(Recovery, RecordingsKilledMidwayAreRepairedAtTheNextStart) {
    Station station;
    Prepare(station, {"test://ball", "test://smpte"});
    // The fixed seed draws the same series of recording times, from 0.3 to 3 s, in each execution,
    // so a failing run can be repeated.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> recordFor(300, 3000);
    std::vector<system_clock::time_point> kills;
    std::vector<double> lastWrites;  // seconds from each file's last write to its kill
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        const Station::Started started = station.StartAndListen();
        if (started == Station::Started::AnotherStationRuns) {
            GTEST_SKIP() << "another station runs on this machine";
        }
        ASSERT_EQ(started, Station::Started::Listening);
        // Pressed once: after each kill the station records again by itself.
        if (run == 0) {
            LoopbackClient control(station.ControlPort());
            control.Send("PressButton Record \n");
            ASSERT_TRUE(
                ReadUntil(control, "SetNewLiveState LiveCaptureShowDisplayWindow ", seconds(10)));
        }
        // One open file for each camera; files left over from the run before would make it four.
        ASSERT_TRUE(WaitFor([&] { return Recordings(station, false).size() == 2; }));
        std::this_thread::sleep_for(milliseconds(recordFor(random)));
        // Noted just before the kill, so that time spent waiting for the process to end is not
        // counted as lost footage.
        kills.push_back(system_clock::now());
        station.Process().kill();
        ASSERT_TRUE(station.Process().waitForFinished(30000));
        // What the files hold ends with their last write.
        for (const fs::path& file : Recordings(station, false)) {
            // File times have a clock of their own; they are converted to system time before being
            // subtracted from the kill's time.
            const auto writtenAt = fs::file_time_type::clock::to_sys(fs::last_write_time(file));
            lastWrites.push_back(std::chrono::duration<double>(kills.back() - writtenAt).count());
        }
    }
    EXPECT_LE(*std::max_element(lastWrites.begin(), lastWrites.end()), 2.0);
    RecordProperty("most_footage_lost_by_last_write_s",
                   std::to_string(*std::max_element(lastWrites.begin(), lastWrites.end())));

    // As if recording had been switched off before the last stop: one more start repairs the
    // last two and records nothing itself.
    RestartState(station.Folder() / "Settings").SetRecording(false);
    // The recording flag was cleared while no station was running, so this start finds it off and
    // opens no files that would upset the counts below.
    station.Start();
    ASSERT_TRUE(station.WaitUntilListening());
    std::vector<std::string> listing;
    {
        LoopbackClient control(station.ControlPort());
        // The archive list has to be asked for while the station runs; it is compared with the
        // folder after the stop, when no file changes any more.
        listing = Reply(control, "ReadVideoArchiveFile");
    }
    station.Process().terminate();
    ASSERT_TRUE(station.Process().waitForFinished(30000));

    EXPECT_TRUE(Recordings(station, false).empty()) << "no start-only name is left";
    const std::vector<fs::path> finished = Recordings(station, true);
    // Two cameras and 20 kills make 40 files.
    ASSERT_EQ(finished.size(), 2 * kills.size());
    EXPECT_EQ(listing.size(), finished.size()) << "every recording is listed";
    double mostLost = 0;
    for (std::size_t index = 0; index < finished.size(); ++index) {
        const fs::path& file = finished[index];
        SCOPED_TRACE(file.filename().string());
        ParsedRecording parsed;
        ASSERT_TRUE(ParseRecordingName(file, parsed));
        const testing_support::RecordingInfo info = testing_support::Discover(file);
        ASSERT_TRUE(info.readable) << info.error;
        EXPECT_EQ(testing_support::DecodeToEnd(file, false), "");
        // Each camera has one file per run, so the names of a camera sort in the order of the
        // kills.
        const auto kill = kills.at(index % kills.size());
        // Names hold whole seconds: the end is the second of the last picture's write.
        const double lost = std::chrono::duration<double>(kill - parsed.end).count();
        // The end in the name has no fraction, so it can differ from the real moment by up to a
        // second: a kill at 12.3 s with an end of 12 gives 0.3, and an end of 13 gives -0.7.
        EXPECT_GE(lost, -1.0);
        EXPECT_LE(lost, 2.0) << "footage lost before the kill";
        mostLost = std::max(mostLost, lost);
        // Compares the length the name claims with the length the file really has. A repair that
        // took the time of the restart as the end would show up here as a longer name.
        const double named = std::chrono::duration<double>(parsed.end - parsed.start).count();
        const double held = std::chrono::duration<double>(info.duration).count();
        EXPECT_NEAR(named, held, 2.0) << "the name's stop time is that of the last picture";
    }
    RecordProperty("most_footage_lost_s", std::to_string(mostLost));
    EXPECT_NE(station.History().find("REPAIRED AS"), std::string::npos);
}

}  // namespace
}  // namespace vyra::system_test
