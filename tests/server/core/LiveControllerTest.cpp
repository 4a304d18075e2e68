/*
 * Runs the live controller with real pipelines and real files in a station folder. The fixture
 * supplies the clock, the free disk space and the receiver of broadcasts, so a test decides what
 * time it is and how full the disk is, while pictures arrive in real time. A test writes settings
 * to the store, applies them, presses buttons or calls the timers, then reads the outcome from
 * broadcasts, history, event index and file names. Cameras work on their own threads, so results
 * are mostly polled with WaitFor before they are checked. The last two tests feed raw frames to a
 * CaptureEngine by hand.
 */
#include "server/core/LiveController.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "MjpegServer.h"
#include "RecordingChecks.h"
#include "StationFolderTest.h"
#include "platform/jpeg/JpegCodec.h"
#include "protocol/ControlProtocol.h"

namespace vyra {
namespace {

using testing_support::GreyJpeg;

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing_support::IsPlayableAvi;

// Stands in for the window and counts repaint requests per camera, camera 1 at index 0. The
// counters are atomic so that a request may come from another thread than the one reading them.
// Outages are left out here because the tests read them from the broadcasts and the history.
class CountingWindow : public CameraEvents {
public:
    void RepaintTile(int camera) override { ++repaints[camera - 1]; }
    void SignalLost(int, const std::string&) override {}
    void SignalRestored(int) override {}
    std::array<std::atomic<int>, kCameraCount> repaints{};
};

// What the cameras tell the controller reaches it through the event loop, so waiting runs it.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the clock, so it runs at least once even with a limit of zero.
    // A condition that already holds returns at once without running the event loop; a test that
    // then needs queued reports must call processEvents itself.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Failing sources are tried again quickly, so that a test sees several retries.
constexpr SourceWatch kQuickWatch{std::chrono::milliseconds(1500), std::chrono::seconds(5),
                                  std::chrono::milliseconds(50), std::chrono::milliseconds(400)};

// The station's files come from the base class; this adds the controller and what it is built
// from. Settings written through the helpers have no effect on the cameras until
// ApplyVideoSettings is called.
class LiveControllerTest : public testing_support::StationFolderTest {
protected:
    LiveControllerTest()
        : m_catalogue(m_folders.settings / "NetworkCameraDevice.ini"),
          m_index(m_folders.video),
          m_archive(m_folders.video, m_locks.Of(LockId::VideoArchive), &m_index) {
        // The device list must be on disk before settings are applied. Opening it this way
        // truncates it, so a test that writes the file again replaces these three entries and does
        // not add to them.
        std::ofstream(m_folders.settings / "NetworkCameraDevice.ini")
            << "test://ball\r\ntest://smpte\r\ntest://nosuchpattern\r\n";
        // Called from the body and not the initialiser list, because the controller is handed
        // m_restart and m_window, which are declared after m_archive and are built by now.
        MakeController();
    }
    // The controller goes first, while the members its callbacks use (m_now, m_freeBytes,
    // m_broadcasts) are still alive.
    ~LiveControllerTest() override { m_live.reset(); }

    void MakeController() {
        // Clock and disk space are passed as callbacks that read the fixture's members at each
        // call, so changing m_now or m_freeBytes takes effect on the running controller without
        // building it again.
        m_live = std::make_unique<LiveController>(
            m_store, m_historyFlag, m_history, m_events, m_index, m_restart, m_catalogue, m_archive,
            [this]() -> std::optional<DiskSpace> {
                // The second number is the size of the disk: 100 * 2^30 bytes, which the history
                // prints as 107374 MB. With m_freeBytes empty the query has no answer at all.
                return m_freeBytes ? std::optional<DiskSpace>({*m_freeBytes, 100ull << 30})
                                   : std::nullopt;
            },
            m_folders.video, [this] { return m_now; }, m_window, kQuickWatch);
        m_live->SetBroadcast([this](const std::string& line) { m_broadcasts.push_back(line); });
    }
    // The station ends however it ends and starts again: only the files are left.
    void Restart() {
        // Destroyed explicitly, because the assignment in MakeController would build the new
        // controller while the old one was still running.
        m_live.reset();
        // Read again from the settings folder, so that what the new controller knows of the time
        // before comes from the disk and not from memory.
        m_restart = RestartState(m_folders.settings);
        MakeController();
        // The state is restored before the settings are applied, so the cameras start under the
        // restored live state.
        m_live->RestoreAfterRestart();
        m_live->ApplyVideoSettings(false, false);
    }
    std::vector<std::string> EventKinds() const {
        std::vector<std::string> kinds;
        for (const StationEvent& event : m_events.RecentEvents()) {
            kinds.push_back(event.kind);
        }
        return kinds;
    }

    // Camera 1 shows a test pattern at rate 10; every other camera has no source.
    void ConfigureCamera(int camera, const std::string& source, const std::string& captureRate,
                         const std::string& displayRate = "02") {
        // The whole group is read, changed and written back, which keeps the other cameras'
        // values. The entries are laid out in blocks: for camera 2 the source is values[1], the
        // capture rate values[33] and the display rate values[49].
        SettingsGroup video = m_store.ReadVideoSettings();
        video.values[camera - 1] = source;
        video.values[32 + camera - 1] = captureRate;
        video.values[48 + camera - 1] = displayRate;
        m_store.WriteVideoSettings(video, kTouchscreenUser);
    }
    // Takes the bare index into the statuses, not a camera number. The blocks match those of the
    // values: 48 is the display switch of camera 1, 33 the recording switch of camera 2, 63 the
    // display switch of camera 16.
    void SetStatus(int entry, const char* status) {
        SettingsGroup video = m_store.ReadVideoSettings();
        video.statuses[entry] = status;
        m_store.WriteVideoSettings(video, kTouchscreenUser);
    }
    // Applying blanks the cameras it stops or starts. Dropping those lines lets a test count just
    // the ones its own steps cause.
    void ApplyAndForget() {
        m_live->ApplyVideoSettings(false, false);
        m_broadcasts.clear();
    }
    bool FramesFlow(int camera, std::uint32_t count = 5) {
        // Counted from the moment of the call, so pictures that came earlier do not satisfy it.
        // With the default a counter at 40 has to reach 45.
        const std::uint32_t start = m_live->Engine(camera).FrameCounter();
        return WaitFor([&] { return m_live->Engine(camera).FrameCounter() >= start + count; });
    }
    // The recordings, not the event index beside them.
    std::vector<std::filesystem::path> Recordings() {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(m_folders.video)) {
            if (entry.path().extension() == ".avi") {
                files.push_back(entry.path());
            }
        }
        // A directory is listed in no particular order; sorting makes the result comparable with a
        // list written out in a test.
        std::sort(files.begin(), files.end());
        return files;
    }
    // The cameras open and close their files on their own threads.
    bool RecordingsBecome(const std::vector<std::filesystem::path>& expected) {
        return WaitFor([&] { return Recordings() == expected; });
    }
    void Settle() {
        for (int camera = 1; camera <= kCameraCount; ++camera) {
            // A failed ASSERT returns from this helper only: the failure is recorded, but the
            // calling test carries on.
            ASSERT_TRUE(m_live->Engine(camera).WaitUntilSettled(std::chrono::seconds(30)));
        }
    }

    // The kinds the index holds for the camera, oldest first.
    std::vector<std::string> IndexedKinds(int camera) const {
        std::vector<std::string> kinds;
        for (const IndexedEvent& event : m_index.Find({})) {
            if (event.camera == camera) {
                // Find gives the newest event first, so putting each kind at the front turns the
                // order round. Events of the station as a whole are found under camera 0.
                kinds.insert(kinds.begin(), event.kind);
            }
        }
        return kinds;
    }

    DeviceCatalogue m_catalogue;
    EventIndex m_index;
    // Must stay below m_index, whose address its constructor receives: members are built in the
    // order of their declaration.
    VideoArchive m_archive;
    RestartState m_restart{m_folders.settings};
    CountingWindow m_window;
    // What the controller takes for the free space, whatever the real disk holds. 50 GiB is
    // plenty; a test lowers it to fill the disk.
    std::optional<std::uint64_t> m_freeBytes = 50ull << 30;
    std::vector<std::string> m_broadcasts;
    // Declared last, since it works with the members above it.
    std::unique_ptr<LiveController> m_live;
};

// Walks one camera through the cases of applying settings: first start, nothing changed, another
// display rate, another capture rate, display switched off. A "BlankVideo" line for the camera is
// the sign that its preview was stopped or started again.
TEST_F(LiveControllerTest, CameraRuleInThePreviewState) {
    ConfigureCamera(1, "test://ball", "10");
    m_live->ApplyVideoSettings(false, false);
    CaptureEngine& engine = m_live->Engine(1);
    EXPECT_TRUE(engine.IsPreviewRunning());
    EXPECT_TRUE(engine.DisplayAndStream());
    EXPECT_THAT(m_broadcasts, Contains("BlankVideo 01 "));
    EXPECT_THAT(m_broadcasts, Contains("BlankVideo 16 ")) << "cameras without a source stop";
    ASSERT_TRUE(FramesFlow(1));

    // Unchanged settings: the preview runs on and nobody hears of it; a camera without a source
    // never started, so it is started (and blanked) again, as a start that failed would be.
    m_broadcasts.clear();
    // Taken before the settings are applied again, so the later comparison would notice a counter
    // that went back to zero.
    const std::uint32_t before = engine.FrameCounter();
    m_live->ApplyVideoSettings(false, false);
    EXPECT_THAT(m_broadcasts, Not(Contains("BlankVideo 01 ")));
    EXPECT_TRUE(engine.IsPreviewRunning());
    EXPECT_THAT(m_broadcasts, Contains("BlankVideo 16 "));
    EXPECT_FALSE(m_live->Engine(16).IsPreviewRunning());
    EXPECT_GE(engine.FrameCounter(), before) << "the counter never restarts";

    // Only the display rate: drawn faster, not restarted.
    ConfigureCamera(1, "test://ball", "10", "05");
    m_broadcasts.clear();
    m_live->ApplyVideoSettings(false, false);
    EXPECT_THAT(m_broadcasts, Not(Contains("BlankVideo 01 ")));
    EXPECT_EQ(engine.DisplayFrameRate(), 5);

    // The capture rate: restarted.
    ConfigureCamera(1, "test://ball", "15", "05");
    m_broadcasts.clear();
    m_live->ApplyVideoSettings(false, false);
    EXPECT_THAT(m_broadcasts, Contains("BlankVideo 01 "));
    EXPECT_EQ(engine.CaptureFrameRate(), 15);
    EXPECT_TRUE(FramesFlow(1));

    // The display switch off: stopped and blank.
    SetStatus(48, "DISABLED");
    m_broadcasts.clear();
    m_live->ApplyVideoSettings(false, false);
    EXPECT_THAT(m_broadcasts, Contains("BlankVideo 01 "));
    EXPECT_FALSE(engine.IsPreviewRunning());
    // The image is looked at under its lock. The guard ends with the test body, before the
    // fixture's destructor takes the controller down.
    std::lock_guard guard(engine.ImageLock());
    EXPECT_TRUE(engine.CurrentImage().isNull()) << "no picture: the tile shows the blank one";
}

// The pattern is in the fixture's device list, so the camera has a selected source, but that
// source cannot be opened. The camera has to stay wanted while the outage is reported a single
// time.
TEST_F(LiveControllerTest, AFailingSourceIsMarkedReportedOnceAndTriedAgain) {
    ConfigureCamera(2, "test://nosuchpattern", "05");
    ApplyAndForget();
    CaptureEngine& engine = m_live->Engine(2);
    const std::uint64_t lookups = m_catalogue.Enumerations();
    // Each try asks the devices afresh, so several tries show as several enumerations.
    ASSERT_TRUE(WaitFor([&] { return m_catalogue.Enumerations() >= lookups + 3; }));
    // The wait ends as soon as the third enumeration is counted, when reports of the tries may
    // still be queued. Running the loop once more delivers them before the broadcasts are counted.
    QCoreApplication::processEvents();
    EXPECT_TRUE(engine.SignalLost());
    EXPECT_TRUE(engine.IsPreviewRunning()) << "still wanted, and tried again";
    EXPECT_EQ(engine.VideoCaptureSource().identity, "test://nosuchpattern");
    EXPECT_THAT(m_broadcasts, ElementsAre("BlankVideo 02 ")) << "once, not at every try";
    int reports = 0;
    for (const std::string& line : HistoryLines()) {
        // A match adds 1. Comparing the end of the line leaves out the date and time in front.
        reports += line.ends_with("CAMERA 02 NO SIGNAL (VIDEO SOURCE CANNOT BE OPENED)");
    }
    EXPECT_EQ(reports, 1);
    std::lock_guard guard(engine.ImageLock());
    EXPECT_TRUE(engine.CurrentImage().isNull());
}

// The camera is a small server that the test can take away and bring back. The clock stands still
// throughout, so the recordings before and after the outage both begin under the same name.
TEST_F(LiveControllerTest, ACameraThatGoesAwayComesBackAndItsRecordingGoesOn) {
    const std::string picture = GreyJpeg();
    auto camera = std::make_unique<testing_support::MjpegServer>(picture);
    // Kept because the second server must listen on the same port: the configured address stays as
    // it is, and the controller has to find the camera there again by itself.
    const int port = camera->Port();
    const std::string address = camera->Url();
    std::ofstream(m_folders.settings / "NetworkCameraDevice.ini") << address << "\r\n";
    ConfigureCamera(3, address, "10");
    ApplyAndForget();
    m_live->PressRecord();
    CaptureEngine& engine = m_live->Engine(3);
    // An open recording is named by camera and start time alone. When it is closed the end time is
    // added after a hyphen, which is how the tests tell the two apart.
    const auto started = m_folders.video / "03_2026_12_14_09_05_07.avi";
    ASSERT_TRUE(FramesFlow(3, 10));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(started); }));
    m_broadcasts.clear();

    camera.reset();
    // Both signs are awaited together because the engine's flag and the broadcast need not appear
    // at the same moment. The broadcasts were cleared just before, so the one line belongs to this
    // outage.
    ASSERT_TRUE(WaitFor([&] {
        return engine.SignalLost() &&
               std::count(m_broadcasts.begin(), m_broadcasts.end(), "BlankVideo 03 ") == 1;
    }));
    {
        std::lock_guard guard(engine.ImageLock());
        EXPECT_TRUE(engine.CurrentImage().isNull()) << "the tile is blank, not frozen";
    }
    EXPECT_THAT(HistoryLines(),
                Contains(HasSubstr("_TOUCHSCREEN_VIDEO_09:05:07 CAMERA 03 NO SIGNAL (")));
    // The recording before the outage is finished and plays.
    std::vector<std::filesystem::path> finished;
    ASSERT_TRUE(WaitFor([&] {
        // The condition runs many times; without clearing, a file seen in two rounds would be
        // counted twice.
        finished.clear();
        for (const auto& file : Recordings()) {
            if (file.filename().string().find('-') != std::string::npos) {
                finished.push_back(file);
            }
        }
        // The open name has to be gone as well. The recording after the outage uses that very
        // name, so a leftover would satisfy the later wait without any new recording.
        return finished.size() == 1 && !std::filesystem::exists(started);
    }));
    std::chrono::nanoseconds duration{0};
    EXPECT_TRUE(IsPlayableAvi(finished[0], duration));
    EXPECT_GT(duration.count(), 0);

    camera = std::make_unique<testing_support::MjpegServer>(picture, port);
    ASSERT_TRUE(FramesFlow(3, 10));
    EXPECT_FALSE(engine.SignalLost());
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(started); }))
        << "recording again, in a new file";
    EXPECT_THAT(HistoryLines(),
                Contains("2026_12_14_TOUCHSCREEN_VIDEO_09:05:07 CAMERA 03 SIGNAL RESTORED"));
    EXPECT_THAT(IndexedKinds(3), ElementsAre(kSignalLostEventKind, kSignalRestoredEventKind));
    // Still the one line from the loss: the return of the signal does not blank the tile a second
    // time.
    EXPECT_EQ(std::count(m_broadcasts.begin(), m_broadcasts.end(), "BlankVideo 03 "), 1);
}

// Checks that a recording which got no picture is not kept under a finished name. The first wait
// proves that a file was begun, as otherwise the loop at the end would pass with nothing to look
// at.
TEST_F(LiveControllerTest, ARecordingThatEndsBeforeItsFirstPictureLeavesNoFile) {
    // The camera's first picture starts the recording; then it hangs until the outage (its
    // second picture stays in the rate changer, which holds the newest until the next).
    testing_support::MjpegServer camera(GreyJpeg());
    camera.HangAfter(2);
    std::ofstream(m_folders.settings / "NetworkCameraDevice.ini") << camera.Url() << "\r\n";
    ConfigureCamera(3, camera.Url(), "10");
    ApplyAndForget();
    m_live->PressRecord();
    const auto started = m_folders.video / "03_2026_12_14_09_05_07.avi";
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(started); }));
    // The recording is closed before the outage is reported.
    ASSERT_TRUE(WaitFor([&] {
        // Matches turns the matcher into a plain yes or no, so the history can be polled without
        // recording a failure at each round.
        return testing::Matches(Contains(HasSubstr("CAMERA 03 NO SIGNAL (")))(HistoryLines());
    }));
    for (const auto& file : Recordings()) {
        // A name without a hyphen is let through, since it is an open recording, such as one begun
        // when the source was tried again.
        EXPECT_EQ(file.filename().string().find('-'), std::string::npos)
            << file << " was kept without a picture";
    }
}

TEST_F(LiveControllerTest, AClipLoopsWithoutAnOutageWithinOneRecording) {
    // Two seconds of pictures, recorded the station's own way.
    const auto clip = m_folder / "clip.avi";
    {
        PipelineRequest recording;
        recording.videoSource = "test://smpte";
        recording.captureFrameRate = 10;
        recording.recordFile = clip;
        // The frames delivered to the callback are of no interest here; only the file counts. The
        // pipeline is destroyed at the end of this block, before the clip is used as a source.
        CameraPipeline recorder(m_catalogue,
                                [](const std::uint8_t*, std::size_t, const FrameKeeper&) {});
        ASSERT_EQ(recorder.Start(recording), PipelineFailure::None);
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    const std::string address = "file://" + clip.string();
    std::ofstream(m_folders.settings / "NetworkCameraDevice.ini") << address << "\r\n";
    ConfigureCamera(4, address, "10");
    ApplyAndForget();
    m_live->PressRecord();
    // Starting to record sends lines of its own. From here on the list must stay empty, so any
    // line shows that a loop was taken for an outage.
    m_broadcasts.clear();
    const auto recording = m_folders.video / "04_2026_12_14_09_05_07.avi";
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(recording); }));
    // Three times the clip's length: it played from its beginning at least twice more.
    ASSERT_TRUE(FramesFlow(4, 60));
    // Delivers reports that are still queued, so that the checks for silence below do not pass
    // merely because nothing was read yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_live->Engine(4).SignalLost());
    EXPECT_THAT(m_broadcasts, IsEmpty()) << "a clip's end is no outage";
    for (const std::string& line : HistoryLines()) {
        EXPECT_EQ(line.find("NO SIGNAL"), std::string::npos) << line;
    }
    EXPECT_EQ(Recordings(), std::vector{recording}) << "one recording, whatever the loops";

    // The fixture's clock does not follow the real one. Moving it from 09:05:07 by six seconds
    // gives the end time 09:05:13 in the finished name.
    m_now += std::chrono::seconds(6);
    m_live->PressRecord();
    const auto finished = m_folders.video / "04_2026_12_14_09_05_07-2026_12_14_09_05_13.avi";
    ASSERT_TRUE(RecordingsBecome({finished}));
    std::chrono::nanoseconds duration{0};
    EXPECT_TRUE(IsPlayableAvi(finished, duration));
    // One pass of the clip is about two seconds, so four seconds can only be reached if later
    // passes went into the same file.
    EXPECT_GE(duration, std::chrono::seconds(4)) << "the passes after the first are in it too";
}

// Guards the sharing of device lookups: if each of the sixteen cameras enumerated for itself, the
// count would rise by at least 16 instead of at most 4.
TEST_F(LiveControllerTest, ApplyingSixteenCamerasLooksAtTheDevicesOnce) {
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        ConfigureCamera(camera, camera % 2 ? "test://ball" : "test://smpte", "05");
    }
    // Replaces the fixture's list, because the audio source must be among the devices to be
    // selected.
    std::ofstream(m_folders.settings / "NetworkCameraDevice.ini")
        << "test://ball\r\ntest://smpte\r\ntest://audio\r\n";
    SettingsGroup audio = m_store.ReadAudioSettings();
    audio.values[0] = "test://audio";
    m_store.WriteAudioSettings(audio, kTouchscreenUser);
    const std::uint64_t before = m_catalogue.Enumerations();
    m_live->ApplyVideoSettings(false, false);
    // The cameras start on their own threads. Waiting for all of them brings the lookups made
    // during a start into the count as well.
    Settle();
    // One enumeration per category at most, however many cameras select and start.
    EXPECT_LE(m_catalogue.Enumerations() - before, 4u);
    EXPECT_TRUE(m_live->Engine(16).IsPreviewRunning());
    EXPECT_EQ(m_live->Engine(1).AudioCaptureSource().identity, "test://audio");
}

// The record button is a toggle: the first press goes from preview to recording, the second back.
// Both times the new live state has to be the first line broadcast.
TEST_F(LiveControllerTest, RecordButtonRecordsAndStoppingLeavesOnePlayableFile) {
    ConfigureCamera(1, "test://smpte", "10");
    ApplyAndForget();
    m_live->PressRecord();
    EXPECT_EQ(m_live->LiveState(), LiveCaptureShowDisplayWindow);
    EXPECT_EQ(m_broadcasts.front(), "SetNewLiveState LiveCaptureShowDisplayWindow ");
    ASSERT_TRUE(m_live->Engine(1).IsRecording());
    ASSERT_TRUE(RecordingsBecome({m_folders.video / "01_2026_12_14_09_05_07.avi"}));
    // About a second and a half of pictures, so that the closed file has something to play.
    ASSERT_TRUE(FramesFlow(1, 15));

    // 09:05:07 and 90 seconds give the end time 09:06:37.
    m_now += std::chrono::seconds(90);
    m_broadcasts.clear();
    m_live->PressRecord();
    EXPECT_EQ(m_live->LiveState(), LivePreviewShowDisplayWindow);
    EXPECT_EQ(m_broadcasts.front(), "SetNewLiveState LivePreviewShowDisplayWindow ");
    EXPECT_TRUE(m_live->Engine(1).IsPreviewRunning());
    ASSERT_TRUE(
        RecordingsBecome({m_folders.video / "01_2026_12_14_09_05_07-2026_12_14_09_06_37.avi"}));
    const auto files = Recordings();
    EXPECT_TRUE(FramesFlow(1)) << "the preview runs on";
    std::chrono::nanoseconds duration{0};
    EXPECT_TRUE(IsPlayableAvi(files[0], duration));
    EXPECT_GT(duration.count(), 0);
}

// Camera 1 records and camera 2 only previews. Playback must hold the sources of the second and
// leave the first alone, and the pause it imposes must not be taken for an outage.
TEST_F(LiveControllerTest, WhilePlayingBackPreviewsRestAndRecordingsGoOn) {
    ConfigureCamera(1, "test://smpte", "10");
    ConfigureCamera(2, "test://ball", "10");
    SetStatus(32 + 1, "DISABLED");  // camera 2 does not record
    ApplyAndForget();
    m_live->PressRecord();
    ASSERT_TRUE(FramesFlow(1));
    ASSERT_TRUE(FramesFlow(2));
    m_broadcasts.clear();

    // Nothing finished to play yet: it waits paused, playing back all the same.
    m_live->PressButton("Play");
    EXPECT_EQ(m_live->PlaybackState(), PlaybackPause);
    CaptureEngine& preview = m_live->Engine(2);
    ASSERT_TRUE(WaitFor([&] { return preview.SourcesHeld(); }));
    const std::uint32_t held = preview.FrameCounter();
    // Longer than a silent source may be before it counts as an outage.
    WaitFor([] { return false; }, kQuickWatch.silence + std::chrono::milliseconds(500));
    // One picture more is allowed, as it may have been on its way when the source was held.
    EXPECT_LE(preview.FrameCounter(), held + 1);
    EXPECT_FALSE(preview.SignalLost());
    EXPECT_TRUE(preview.IsPreviewRunning());
    EXPECT_TRUE(FramesFlow(1)) << "the recording goes on";
    EXPECT_FALSE(m_live->Engine(1).SourcesHeld());

    m_live->PressButton("Stop");
    EXPECT_TRUE(FramesFlow(2)) << "the live pictures are back";
    EXPECT_FALSE(preview.SourcesHeld());
    // Covers the time from before Play until after Stop: holding and releasing a source does not
    // blank its tile.
    EXPECT_THAT(m_broadcasts, Not(Contains("BlankVideo 01 ")));
    EXPECT_THAT(m_broadcasts, Not(Contains("BlankVideo 02 ")));
}

// Real recordings, fast forward, as far as they go: the playback time stays where there is
// footage of some camera, and the last of it ends in a pause.
TEST_F(LiveControllerTest, PlaybackStartsAtFootageKeepsToItAndPausesAtItsEnd) {
    struct Footage {
        int camera;
        int from;  // seconds after 09:00:00
        int to;
    };
    struct Case {
        const char* what;
        std::vector<Footage> footage;
        int playbackTime;  // set before Play, from the live pictures
        int first;         // where playback starts
        int last;          // where it pauses
    };
    // The last time is one second before the end of the footage. From 0 to 3 there are 30 pictures
    // at rate 10, the last of them within second 2, so playback pauses at 2. In the second case it
    // jumps from the first camera's footage to second 30 and pauses at 31.
    const Case cases[] = {
        {"the last second of what was just recorded: from its start", {{1, 0, 3}}, 2, 0, 2},
        {"over a stretch where no camera has footage", {{1, 0, 2}, {2, 30, 32}}, 0, 0, 31},
    };
    const auto at = [](int second) {
        return std::chrono::system_clock::to_time_t(
            testing_support::LocalMoment(2026, 12, 14, 9, 0, 0) + std::chrono::seconds(second));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins with an empty folder, so footage of the case before cannot be played.
        std::filesystem::remove_all(m_folders.video);
        std::filesystem::create_directories(m_folders.video);
        std::set<std::string> footageTimes;
        for (const Footage& footage : c.footage) {
            char name[64];
            std::snprintf(name, sizeof name, "%02d_2026_12_14_09_00_%02d-2026_12_14_09_00_%02d.avi",
                          footage.camera, footage.from, footage.to);
            ASSERT_EQ(testing_support::WriteTestRecording(m_folders.video / name, "smpte",
                                                          (footage.to - footage.from) * 10, 10),
                      "");
            // The end second is included, so a time line exactly at the end of a recording is
            // accepted. In the second case seconds 3 to 29 are missing from the set, and a line
            // for one of them fails the test.
            for (int second = footage.from; second <= footage.to; ++second) {
                footageTimes.insert(TimeLineFor("m_timePlayback", at(second)));
            }
        }
        m_live->SetPlaybackTime(at(c.playbackTime));
        m_broadcasts.clear();
        m_live->PressButton("FastForward");
        ASSERT_TRUE(WaitFor([&] { return m_live->PlaybackState() == PlaybackPause; }));
        std::vector<std::string> times;
        for (const std::string& line : m_broadcasts) {
            if (line.starts_with("m_timePlayback")) {
                times.push_back(line);
                EXPECT_TRUE(footageTimes.contains(line)) << line << " has no footage";
            }
        }
        ASSERT_FALSE(times.empty());
        EXPECT_EQ(times.front(), TimeLineFor("m_timePlayback", at(c.first)));
        EXPECT_EQ(m_live->PlaybackTime(), at(c.last));
        // Ends the playback, so that the next case sets its time from the live pictures again.
        m_live->PressButton("Stop");
    }
}

// The end of the old recording and the start of the new one are the same moment: an hour after
// 09:05:07, 10:05:07 appears in both names and no time is lost between them.
TEST_F(LiveControllerTest, RolloverClosesEveryRecordingAndStartsAnother) {
    ConfigureCamera(1, "test://smpte", "10");
    ConfigureCamera(2, "test://ball", "10");
    ApplyAndForget();
    m_live->PressRecord();
    ASSERT_TRUE(FramesFlow(1) && FramesFlow(2));
    m_now += std::chrono::hours(1);
    m_broadcasts.clear();
    m_live->OnRolloverTimer();
    EXPECT_THAT(m_broadcasts, Contains("BlankVideo 01 "));
    EXPECT_TRUE(
        RecordingsBecome({m_folders.video / "01_2026_12_14_09_05_07-2026_12_14_10_05_07.avi",
                          m_folders.video / "01_2026_12_14_10_05_07.avi",
                          m_folders.video / "02_2026_12_14_09_05_07-2026_12_14_10_05_07.avi",
                          m_folders.video / "02_2026_12_14_10_05_07.avi"}));
    // Outside the recording states the hourly timer leaves everything alone.
    m_live->PressRecord();
    // Stopping closes and renames files on the camera threads. Without waiting, a late rename
    // could change the list between the two looks and be blamed on the timer.
    Settle();
    const auto files = Recordings();
    m_live->OnRolloverTimer();
    EXPECT_EQ(Recordings(), files);
}

TEST_F(LiveControllerTest, ARecordingThatCannotBeRenamedIsReportedAndRenamedLater) {
    ConfigureCamera(1, "test://smpte", "10");
    ApplyAndForget();
    m_live->PressRecord();
    // The recording needs at least one picture, or stopping would leave no file to rename.
    ASSERT_TRUE(FramesFlow(1, 5));
    m_now += std::chrono::seconds(60);
    const auto started = m_folders.video / "01_2026_12_14_09_05_07.avi";
    const auto finished = m_folders.video / "01_2026_12_14_09_05_07-2026_12_14_09_06_07.avi";
    // The disk refuses the rename for a while.
    m_live->Renamer().UseMover([](const auto&, const auto&, std::error_code& error) {
        error = std::make_error_code(std::errc::io_error);
        return MoveResult::Failed;
    });
    m_live->PressRecord();
    Settle();
    EXPECT_TRUE(std::filesystem::is_regular_file(started));

    auto reports = [this] {
        int count = 0;
        for (const std::string& line : HistoryLines()) {
            count +=
                line.find("RECORDING 01_2026_12_14_09_05_07.avi NOT RENAMED") != std::string::npos;
        }
        return count;
    };
    // The free space timer also tries the waiting renames again, so it is called here although the
    // disk has room.
    m_live->OnFreeSpaceTimer();
    EXPECT_THAT(HistoryLines(),
                Contains(HasSubstr("2026_12_14_TOUCHSCREEN_VIDEO_09:06:07 RECORDING "
                                   "01_2026_12_14_09_05_07.avi NOT RENAMED TO "
                                   "01_2026_12_14_09_05_07-2026_12_14_09_06_07.avi (")));
    EXPECT_TRUE(std::filesystem::is_regular_file(started)) << "the disk still refuses";

    // The real mover is put back, and the next pass of the timer has to finish the job with the
    // end time remembered from the stop, 09:06:07.
    m_live->Renamer().UseMover(RenameWithoutReplacing);
    m_live->OnFreeSpaceTimer();
    EXPECT_TRUE(std::filesystem::is_regular_file(finished));
    EXPECT_FALSE(std::filesystem::exists(started));
    EXPECT_EQ(reports(), 1) << "reported once, not at every pass";
    EXPECT_EQ(m_live->Renamer().Pending(), 0u);
}

// Follows a full disk from beginning to end: old recordings are deleted, recording stops, the
// history is switched off, repeated passes stay quiet, and recording resumes when there is room.
TEST_F(LiveControllerTest, NoRoomOnTheDiskTakesTheOldRecordingsButNeverTheOpenOne) {
    const auto older = {m_folders.video / "05_2026_12_13_07_00_00-2026_12_13_08_00_00.avi",
                        m_folders.video / "06_2026_12_13_08_00_00-2026_12_13_09_00_00.avi"};
    for (const auto& file : older) {
        std::ofstream(file) << "frames";
        // Large enough that deleting them could make room (sparse: they cost nothing).
        std::filesystem::resize_file(file, 300'000'000);
    }
    // Motion in the old footage goes with it.
    m_index.Record(kMotionEventKind, 5, testing_support::LocalMoment(2026, 12, 13, 7, 30, 0), "");
    ConfigureCamera(1, "test://smpte", "10");
    ApplyAndForget();
    const auto open = m_folders.video / "01_2026_12_14_09_05_07.avi";
    // From the moment the file exists it counts as open: a check of the free space while the
    // recording begins must not take it.
    std::atomic<bool> begun{false};
    std::atomic<bool> seenNotOpen{false};
    std::thread watcher([&] {
        while (!begun) {
            // The order matters: existence is asked first, then whether the engine counts the file
            // as its own. Asked the other way round, a file created between the two questions
            // would look unowned.
            if (std::filesystem::exists(open) && !m_live->Engine(1).IsWriting(open)) {
                seenNotOpen = true;
            }
        }
    });
    m_live->PressRecord();
    const bool exists = WaitFor([&] { return std::filesystem::exists(open); });
    // Set whether or not the file appeared, and the thread joined before the ASSERT: leaving the
    // test with the thread still running would end the whole program.
    begun = true;
    watcher.join();
    ASSERT_TRUE(exists);
    EXPECT_FALSE(seenNotOpen);
    // Footage to keep: a recording stopped before its first picture leaves no file.
    ASSERT_TRUE(WaitFor([&] { return testing_support::HoldsAPicture(open); }));
    m_broadcasts.clear();
    // Something else fills the disk: deleting the old recordings gives nothing back.
    m_freeBytes = 900'000'000;
    m_live->OnFreeSpaceTimer();
    for (const auto& file : older) {
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    }
    // Only the open recording was left and still there is no room: recording stops, and the
    // station says so everywhere its owner looks.
    EXPECT_EQ(m_live->LiveState(), LivePreviewShowDisplayWindow);
    EXPECT_EQ(m_broadcasts.front(), "SetNewLiveState LivePreviewShowDisplayWindow ");
    EXPECT_FALSE(m_live->Engine(1).IsRecording()) << "the timer re-applied the settings";
    EXPECT_TRUE(m_live->Engine(1).IsPreviewRunning());
    EXPECT_FALSE(m_historyFlag.IsOn());
    EXPECT_EQ(m_store.ReadHistorySettings().statuses[0], "DISABLED");
    // The clock has not moved since the start, so both times in the name are equal.
    EXPECT_TRUE(
        RecordingsBecome({m_folders.video / "01_2026_12_14_09_05_07-2026_12_14_09_05_07.avi"}))
        << "the newest footage is kept and closed";
    EXPECT_TRUE(m_events.IsShown(NoticeId::RecordingStoppedForSpace));
    EXPECT_TRUE(m_events.IsShown(NoticeId::SpaceCannotBeFreed));
    EXPECT_TRUE(m_events.IsShown(NoticeId::HistorySwitchedOff));
    // Kept for the comparison after the second pass, which must add no event.
    const std::vector<std::string> said = EventKinds();
    EXPECT_THAT(said, ElementsAre("SPACE CANNOT BE FREED", "RECORDING STOPPED FOR SPACE",
                                  "USER HISTORY SWITCHED OFF"));
    // Camera 0 holds what concerns the whole station. Camera 5 has nothing left, as its motion
    // event went with the footage.
    EXPECT_THAT(IndexedKinds(0), ElementsAre(kRecordingStoppedEventKind));
    EXPECT_THAT(IndexedKinds(5), ElementsAre());
    // The history says it all, its own end last, before it was switched off.
    const std::string at = "2026_12_14_TOUCHSCREEN_VIDEO_09:05:07 ";
    // A superset match, because the history also holds lines that are not of interest here, and
    // their order is not checked.
    EXPECT_THAT(HistoryLines(),
                testing::IsSupersetOf(
                    {at + "2 RECORDINGS DELETED FOR SPACE, OLDEST FIRST: "
                          "05_2026_12_13_07_00_00-2026_12_13_08_00_00.avi TO "
                          "06_2026_12_13_08_00_00-2026_12_13_09_00_00.avi (900 MB FREE NOW)",
                     at + "DISK SPACE CANNOT BE FREED: 900 MB OF 107374 MB FREE ON THE DISK, "
                          "1074 MB NEEDED, AND DELETING OLD RECORDINGS CANNOT MAKE ROOM",
                     at + "RECORDING STOPPED FOR LACK OF DISK SPACE"}));
    EXPECT_THAT(HistoryLines().back(), HasSubstr("USER HISTORY SWITCHED OFF FOR LACK OF DISK"));

    // Another pass while the disk stays full says nothing new.
    const std::size_t lines = HistoryLines().size();
    m_live->OnFreeSpaceTimer();
    EXPECT_EQ(HistoryLines().size(), lines);
    EXPECT_EQ(EventKinds(), said);

    // Room again: recording resumes by itself and its notices go; the history stays off until
    // someone switches it on.
    m_broadcasts.clear();
    m_freeBytes = 50ull << 30;
    m_live->OnFreeSpaceTimer();
    EXPECT_EQ(m_live->LiveState(), LiveCaptureShowDisplayWindow);
    EXPECT_THAT(m_broadcasts, Contains("SetNewLiveState LiveCaptureShowDisplayWindow "));
    EXPECT_TRUE(m_live->Engine(1).IsRecording());
    EXPECT_FALSE(m_events.IsShown(NoticeId::RecordingStoppedForSpace));
    EXPECT_FALSE(m_events.IsShown(NoticeId::SpaceCannotBeFreed));
    EXPECT_THAT(HistoryLines(), Contains(at + "RECORDING RESUMED: THE DISK HAS ROOM AGAIN"));
    EXPECT_TRUE(m_events.IsShown(NoticeId::HistorySwitchedOff));
    // A fresh object reads the state from the folder, which shows that the flag was written to
    // disk and not just remembered by the controller.
    EXPECT_TRUE(RestartState(m_folders.settings).HistoryOffForSpace()) << "kept for a restart";
    SettingsGroup history = m_store.ReadHistorySettings();
    history.statuses[0] = kStatusEnabled;
    m_store.WriteHistorySettings(history, kTouchscreenUser);
    // Writing the store is not enough: this call tells the controller that the settings changed,
    // and it then takes down the notice and the stored flag.
    m_live->HistorySettingsApplied();
    EXPECT_FALSE(m_events.IsShown(NoticeId::HistorySwitchedOff));
    EXPECT_FALSE(RestartState(m_folders.settings).HistoryOffForSpace());
}

TEST_F(LiveControllerTest, ARestartRecordsAgainUnlessRecordingWasSwitchedOff) {
    ConfigureCamera(1, "test://smpte", "10");
    ApplyAndForget();
    m_live->PressRecord();
    ASSERT_TRUE(RecordingsBecome({m_folders.video / "01_2026_12_14_09_05_07.avi"}));

    const std::string resumed =
        "2026_12_14_TOUCHSCREEN_VIDEO_09:05:37 RECORDING RESUMED AFTER A "
        "RESTART";
    // Moved before the restart, so the new recording starts at 09:05:37 and cannot share a name
    // with the one from before.
    m_now += std::chrono::seconds(30);
    Restart();
    EXPECT_EQ(m_live->LiveState(), LiveCaptureShowDisplayWindow);
    EXPECT_TRUE(m_live->Engine(1).IsRecording());
    EXPECT_THAT(HistoryLines(), Contains(resumed));
    ASSERT_TRUE(WaitFor(
        [&] { return std::filesystem::exists(m_folders.video / "01_2026_12_14_09_05_37.avi"); }));

    // Switched off before the station stops: it comes back previewing, and says nothing.
    m_live->PressRecord();
    Restart();
    EXPECT_EQ(m_live->LiveState(), LivePreviewShowDisplayWindow);
    EXPECT_TRUE(m_live->Engine(1).IsPreviewRunning());
    EXPECT_FALSE(m_live->Engine(1).IsRecording());
    const std::vector<std::string> lines = HistoryLines();
    // The clock stands still between the two restarts, so a second resumption would write exactly
    // the same line and raise the count to 2.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), resumed), 1);
}

TEST_F(LiveControllerTest, StateReportPlaybackTimeAndSystemSwitch) {
    // With no time set yet, the report shows 1970 followed by ones, down to the second.
    EXPECT_THAT(m_live->FullState(),
                ElementsAre("SetNewPlaybackState PlaybackNone ",
                            "SetNewLiveState LivePreviewShowDisplayWindow ",
                            "m_timePlayback 1970 1 1 1 1 1 ", "m_timeSliderStart 1970 1 1 1 1 1 ",
                            "m_timeSliderEnd 1970 1 1 1 1 1 ", "ClearTics "));
    const std::time_t moment = std::chrono::system_clock::to_time_t(m_now);
    EXPECT_EQ(m_live->SetPlaybackTime(moment), std::nullopt) << "the slider has no range";
    EXPECT_THAT(m_broadcasts, ElementsAre("m_timePlayback 2026 12 14 9 5 7 "));
    // Entry 2 is the playback time, so someone who asks for the full state later gets the same
    // time as those who heard the broadcast.
    EXPECT_EQ(m_live->FullState()[2], "m_timePlayback 2026 12 14 9 5 7 ");

    ConfigureCamera(1, "test://ball", "10");
    ApplyAndForget();
    // Switching the system off stops the preview and also disables the statuses of the internet
    // settings in the store.
    m_live->SwitchSystem(false);
    EXPECT_FALSE(m_live->Engine(1).IsPreviewRunning());
    EXPECT_THAT(m_broadcasts, Contains("BlankVideo 01 "));
    Settle();
    for (const auto& status : m_store.ReadInternetSettings().statuses) {
        EXPECT_EQ(status, "DISABLED");
    }
    m_live->SwitchSystem(true);
    EXPECT_TRUE(m_live->Engine(1).IsPreviewRunning());
    // Entry 63 is the last of the display switches, that of camera 16, so switching on is seen to
    // reach the end of the block.
    EXPECT_EQ(m_store.ReadVideoSettings().statuses[63], "ENABLED");
}

// Frames go straight into the engine, without a device or a pipeline. Thinning concerns the
// repaints alone: the frame counter, the sender and the current image take in all frames of the
// right size.
TEST(CaptureEngineFrames, DrawingIsThinnedByAnIntegerDivisor) {
    struct Case {
        int capture, display, frames, drawn;
    };
    // 5 / 2 is cut to 2, so every second of 10 frames is drawn, which makes 5. 5 / 10 would be 0,
    // but a display faster than the capture draws all 10. 30 / 1 draws 2 of 60. A display rate of
    // 0 draws nothing.
    const Case cases[] = {{5, 2, 10, 5}, {5, 10, 10, 10}, {30, 1, 60, 2}, {10, 0, 10, 0}};
    for (const Case& c : cases) {
        CountingWindow window;
        std::mutex cameraLock;
        DeviceCatalogue catalogue("/nonexistent/NetworkCameraDevice.ini");
        RecordingRenamer renamer;
        FileFlusher flusher(kRecordingFlushInterval, log::Category::Record);
        CaptureEngine engine(3, cameraLock, catalogue, "/nonexistent", SystemWallClock(), window,
                             renamer, flusher);
        engine.SetCaptureFrameRate(c.capture);
        engine.SetDisplayFrameRateUnlimited(c.display);
        engine.SetTileRect(QRect(0, 0, 106, 80));
        engine.SetDisplayAndStream(true);
        int sent = 0;
        engine.SetFrameSender([&](const std::uint8_t*, std::uint32_t) { ++sent; });
        std::vector<std::uint8_t> frame(230'400, 0x40);
        for (int i = 0; i < c.frames; ++i) {
            engine.BufferCB(0.0, frame.data(), static_cast<long>(frame.size()));
        }
        // This claims 921600 bytes, four times the size of the frame. It has to be refused by its
        // size alone, before a byte is read, and must not show in any of the counts below.
        engine.BufferCB(0.0, frame.data(), 640 * 480 * 3);  // another size is dropped
        EXPECT_EQ(window.repaints[2].load(), c.drawn) << c.capture << "/" << c.display;
        EXPECT_EQ(sent, c.frames);
        EXPECT_EQ(engine.FrameCounter(), static_cast<std::uint32_t>(c.frames));
        std::lock_guard guard(engine.ImageLock());
        // All bytes of a frame are equal, so the colour is the same grey whatever the order of the
        // channels. It is checked for the display rate 0 as well, where the image is kept up to
        // date without a repaint.
        EXPECT_EQ(engine.CurrentImage().pixelColor(10, 10), QColor(0x40, 0x40, 0x40));
    }
}

// A frame may come with a shared pointer that keeps its bytes alive, and the engine then shows
// them without a copy. Weak pointers tell when the engine has let go of them.
TEST(CaptureEngineFrames, AKeptFrameLivesExactlyAsLongAsItIsTheCurrentImage) {
    CountingWindow window;
    std::mutex cameraLock;
    DeviceCatalogue catalogue("/nonexistent/NetworkCameraDevice.ini");
    RecordingRenamer renamer;
    FileFlusher flusher(kRecordingFlushInterval, log::Category::Record);
    CaptureEngine engine(1, cameraLock, catalogue, "/nonexistent", SystemWallClock(), window,
                         renamer, flusher);
    auto colourAt = [&engine] {
        // The lock is released on return, so the next frame can replace the image.
        std::lock_guard guard(engine.ImageLock());
        return engine.CurrentImage().pixelColor(5, 5);
    };
    // One value for all bytes, so a single pixel tells which frame is on show.
    auto frameOf = [](std::uint8_t value) {
        return std::make_shared<std::vector<std::uint8_t>>(230'400, value);
    };

    auto kept = frameOf(0x20);
    const std::weak_ptr<std::vector<std::uint8_t>> watch = kept;
    engine.BufferCB(0.0, kept->data(), 230'400, kept);
    // The test gives up its own reference; from here on the engine's is the one that keeps the
    // bytes.
    kept.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(colourAt(), QColor(0x20, 0x20, 0x20));

    // A copied frame after a kept one must not write into the kept bytes.
    const auto copied = frameOf(0x60);
    // The test holds on to this frame, so that its bytes can still be read after the next one has
    // taken its place.
    const auto before = frameOf(0x30);
    engine.BufferCB(0.0, before->data(), 230'400, before);
    engine.BufferCB(0.0, copied->data(), 230'400);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(colourAt(), QColor(0x60, 0x60, 0x60));
    // Had the copy gone into the buffer of the image on show, this byte would now be 0x60.
    EXPECT_EQ(before->front(), 0x30);

    auto last = frameOf(0x70);
    const std::weak_ptr<std::vector<std::uint8_t>> lastWatch = last;
    engine.BufferCB(0.0, last->data(), 230'400, last);
    last.reset();
    // Stopping has to drop the image and the reference to its bytes together; an image left behind
    // would point at freed memory.
    engine.Stop();
    EXPECT_TRUE(lastWatch.expired());
    std::lock_guard guard(engine.ImageLock());
    EXPECT_TRUE(engine.CurrentImage().isNull());
}

}  // namespace
}  // namespace vyra
