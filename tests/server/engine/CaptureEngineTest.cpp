/*
 * Plays one camera's CaptureEngine through chosen moments and compares what its pipeline and the
 * station are told with what is expected. A fake clock sets the time, FakePipeline delivers
 * pictures and failures on demand, and both it and JournalEvents write to one journal in the order
 * things happen. Play sets the clock, acts, waits until the engine has settled and then empties
 * the journal, so each step accounts for its own effects. The last test leaves the fakes aside,
 * records a real AVI and checks that what was flushed of it can be repaired and played.
 */
#include "server/engine/CaptureEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <vector>

#include "DiskChecks.h"
#include "EngineFakes.h"
#include "RecordingChecks.h"
#include "TestSupport.h"
#include "server/engine/AviRepair.h"
#include "server/engine/VideoArchive.h"

namespace vyra {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::FakeClock;
using testing_support::Gate;
using testing_support::Journal;

class JournalEvents : public CameraEvents {
public:
    explicit JournalEvents(Journal& journal) : m_journal(journal) {}
    // Repaints stay out of the journal, so the steps list only starts, stops, files and changes of
    // signal.
    void RepaintTile(int) override {}
    void SignalLost(int, const std::string& reason) override { m_journal.Add("lost " + reason); }
    void SignalRestored(int) override { m_journal.Add("restored"); }

private:
    Journal& m_journal;
};

// A pipeline whose pictures and end come when the test says; its recordings are empty files.
class FakePipeline : public CapturePipeline {
public:
    // Links the test with whichever pipeline the engine has at the moment. It outlives them all,
    // as the engine makes a new one for each start.
    struct Control {
        explicit Control(Journal& journal) : journal(journal) {}
        Journal& journal;
        // Guards current, which is set and cleared as pipelines come and go while the test's
        // thread uses it.
        std::mutex mutex;
        FakePipeline* current = nullptr;
        Gate* stopGate = nullptr;  // holds the next Stop until opened
    };

    FakePipeline(Control& control, FrameCallback onFrame)
        : m_control(control), m_onFrame(std::move(onFrame)) {
        std::lock_guard lock(m_control.mutex);
        m_control.current = this;
    }
    // Waits for a use by the test to finish before the pipeline goes. A pipeline must be gone
    // before its successor is made, or this would clear the successor's pointer.
    ~FakePipeline() override {
        std::lock_guard lock(m_control.mutex);
        m_control.current = nullptr;
    }

    PipelineFailure Start(const PipelineRequest& request) override {
        m_sources = request;
        m_control.journal.Add("start " + request.videoSource);
        return PipelineFailure::None;
    }
    // Only the source and the rate count. A request to record from the same camera at the same
    // rate is therefore served by the running pipeline, without a new start.
    bool Serves(const PipelineRequest& request) const override {
        return request.videoSource == m_sources.videoSource &&
               request.captureFrameRate == m_sources.captureFrameRate;
    }
    PipelineFailure BeginRecording(const PipelineRequest& request) override {
        // Creates the file at once, so there is something to rename when the recording ends.
        std::ofstream(request.recordFile) << "frames";
        m_recordings.push_back(request.recordFile);
        m_control.journal.Add("begin");
        return PipelineFailure::None;
    }
    // Ends the files oldest first. After a rollover two are open: with keepNewest the older one
    // ends and the newer goes on; without it both end. With none open the result is empty.
    std::vector<EndedRecording> EndRecordings(bool keepNewest) override {
        std::vector<EndedRecording> ended;
        const std::size_t keep = keepNewest && !m_recordings.empty() ? 1 : 0;
        while (m_recordings.size() > keep) {
            ended.push_back({m_recordings.front(), true, true});
            m_recordings.erase(m_recordings.begin());
            m_control.journal.Add("end");
        }
        return ended;
    }
    std::vector<EndedRecording> Stop() override {
        // The gate is taken out as it is used, so it holds a single Stop and later ones run
        // through.
        Gate* gate = std::exchange(m_control.stopGate, nullptr);
        if (gate != nullptr) {
            gate->Pass();
        }
        // Files end before the pipeline is noted as stopped, hence "end" ahead of "stop" in the
        // expected lists.
        std::vector<EndedRecording> ended = EndRecordings(false);
        m_control.journal.Add("stop");
        return ended;
    }
    std::string LastError() const override { return ""; }
    void SetEndedCallback(EndedCallback ended) override { m_ended = std::move(ended); }

    // Runs the engine's callback on the caller's thread, with one full-sized picture that is built
    // once and used again.
    void Frame() {
        static const std::vector<std::uint8_t> frame(kFrameBytes, 0x50);
        m_onFrame(frame.data(), frame.size(), nullptr);
    }
    // Reports the failure the way a pipeline would. The engine must have set its callback before
    // this is called.
    void End(const std::string& reason) { m_ended(PipelineFailure::VideoSource, reason); }

private:
    Control& m_control;
    FrameCallback m_onFrame;
    EndedCallback m_ended;
    PipelineRequest m_sources;
    std::vector<std::filesystem::path> m_recordings;
};

// The one source the engine can choose.
class FakeDevices : public DeviceLookup {
public:
    bool List(DeviceCategory category, std::vector<DeviceEntry>& list) const override {
        list = {{"None", "None"}};
        if (category == DeviceCategory::VideoCaptureSource) {
            list.push_back({"Camera", "cam"});
        }
        return true;
    }
    // No element is ever needed, as FakePipeline builds none.
    GstPtr<GstElement> CreateElement(DeviceCategory, std::string_view) const override { return {}; }
};

enum class Act {
    Nothing,
    StartPreview,
    StartRecording,
    Stop,
    Rollover,  // a stop and a start while the settings are applied
    Frame,
    SourceFails,
    DisplayOff,
    DisplayOn
};

// At a moment, what happens and everything the camera's pipeline and the station see of it.
struct Step {
    // Counted from the start of the test, not from the step before.
    std::int64_t ms;
    Act act;
    std::vector<std::string> seen;
};

class CaptureEngineTest : public testing_support::TemporaryFolderTest {
protected:
    // The engine is the last member, so it is destroyed first, while the journal, the control
    // block and the lock it uses still exist. It gets the fake clock for both wall and steady
    // time, and a factory that ties each pipeline to m_control.
    CaptureEngineTest()
        : m_clock(testing_support::LocalMoment(2026, 12, 14, 9, 0, 0)),
          m_engine(
              1, m_cameraLock, m_catalogue, m_folder, m_clock.Wall(), m_events, m_renamer,
              m_flusher, {},
              CaptureWorld{m_clock.Steady(), [this](const DeviceLookup&, FrameCallback onFrame) {
                               return std::make_unique<FakePipeline>(m_control, std::move(onFrame));
                           }}) {
        m_engine.UseDevices(std::make_shared<FakeDevices>());
        EXPECT_TRUE(m_engine.SelectVideoCaptureSource("cam"));
    }

    void Do(Act act) {
        switch (act) {
            case Act::Nothing:
                break;
            case Act::StartPreview:
                m_engine.StartPreview();
                // A preview rests while nobody sees it, so the display is switched on to make the
                // pipeline run.
                m_engine.SetDisplayAndStream(true);
                break;
            case Act::StartRecording:
                m_engine.StartRecording();
                m_engine.SetDisplayAndStream(true);
                break;
            case Act::Stop:
                m_engine.Stop();
                break;
            case Act::Rollover:
                // While plans are held the engine does not act on the stop by itself. On release
                // it sees only the outcome, still recording but into a new file, so the pipeline
                // keeps running.
                m_engine.HoldPlans();
                m_engine.Stop();
                m_engine.StartRecording();
                m_engine.SetDisplayAndStream(true);
                m_engine.ReleasePlans();
                break;
            case Act::Frame:
                Pipeline([](FakePipeline& pipeline) { pipeline.Frame(); });
                break;
            case Act::SourceFails:
                Pipeline([](FakePipeline& pipeline) { pipeline.End("BROKEN"); });
                break;
            case Act::DisplayOff:
            case Act::DisplayOn:
                m_engine.SetDisplayAndStream(act == Act::DisplayOn);
                break;
        }
    }
    template <typename Use>
    void Pipeline(Use use) {
        // The lock is held during the use, so the engine cannot destroy the pipeline underneath
        // it. For the same reason the callbacks must not destroy it on this thread, which would
        // wait for itself.
        std::lock_guard lock(m_control.mutex);
        ASSERT_NE(m_control.current, nullptr) << "no pipeline runs";
        use(*m_control.current);
    }
    void Play(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << "at " << step.ms << " ms");
            m_clock.Set(step.ms);
            Do(step.act);
            // The engine carries out requests in its own time. Reading the journal before it has
            // settled would put effects into the wrong step.
            ASSERT_TRUE(m_engine.WaitUntilSettled(std::chrono::seconds(10)));
            EXPECT_EQ(m_journal.Take(), step.seen);
        }
    }
    // The finished recordings' start and end, in seconds after the test's first moment.
    std::vector<std::pair<long, long>> Recordings() {
        const auto origin = testing_support::LocalMoment(2026, 12, 14, 9, 0, 0);
        const auto seconds = [&](std::chrono::system_clock::time_point time) {
            return static_cast<long>(
                std::chrono::duration_cast<std::chrono::seconds>(time - origin).count());
        };
        std::vector<std::pair<long, long>> found;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
            ParsedRecording parsed;
            EXPECT_TRUE(ParseRecordingName(entry.path(), parsed)) << entry.path();
            found.emplace_back(seconds(parsed.start), seconds(parsed.end));
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    FakeClock m_clock;
    Journal m_journal;
    JournalEvents m_events{m_journal};
    FakePipeline::Control m_control{m_journal};
    std::mutex m_cameraLock;
    // There is no such file; the devices come from FakeDevices instead.
    DeviceCatalogue m_catalogue{"/nonexistent/NetworkCameraDevice.ini"};
    RecordingRenamer m_renamer;
    FileFlusher m_flusher{kRecordingFlushInterval, log::Category::Record};
    CaptureEngine m_engine;
};

TEST_F(CaptureEngineTest, ASilentOrFailingSourceIsLostOnceAndTriedAgainLaterEachTime) {
    std::vector<std::string> logged;
    // The earlier sink is kept and put back after the steps, as this one writes to a local list.
    const log::Sink before =
        log::SetSink([&](std::string_view line) { logged.emplace_back(line); });
    // The first picture may take 10 s, each later one 3 s: after the picture at 13000 the loss
    // comes at 16000. The first new attempt follows 1 s after a loss, at 11000 and 17000. The
    // attempt at 17000 fails at 17100 without a picture, so the next waits 2 s, until 19100.
    Play({
        {0, Act::StartPreview, {"start cam"}},
        {9999, Act::Nothing, {}},
        {10000, Act::Nothing, {"stop", "lost NO PICTURES"}},
        {10999, Act::Nothing, {}},
        {11000, Act::Nothing, {"start cam"}},
        {11500, Act::Frame, {"restored"}},
        {13000, Act::Frame, {}},
        {15999, Act::Nothing, {}},
        {16000, Act::Nothing, {"stop", "lost NO PICTURES FOR 3 SECONDS"}},
        {17000, Act::Nothing, {"start cam"}},
        {17100, Act::SourceFails, {"stop"}},  // still the same loss
        {19099, Act::Nothing, {}},
        {19100, Act::Nothing, {"start cam"}},
        {19200, Act::Stop, {"stop"}},
        {200000, Act::Nothing, {}},  // a stopped camera is not watched
    });
    log::SetSink(before);
    // Stopping ends the loss too, although no picture ever came back.
    EXPECT_FALSE(m_engine.SignalLost());
    EXPECT_THAT(logged, ElementsAre(HasSubstr("camera 01: still no signal (BROKEN)")))
        << "what the station does not hear of is logged";
}

TEST_F(CaptureEngineTest, UnseenPreviewsRestAndAreAwaitedAfreshWhenSeenAgain) {
    // Seen again at 60000, the preview has the full 10 s for its first picture and is lost at
    // 70000. The picture from 100 ms no longer counts, so the reason is not the one with 3
    // seconds.
    Play({
        {0, Act::StartPreview, {"start cam"}},
        {100, Act::Frame, {}},
        // Stopped, not paused: a live source left unread would keep its pictures for later.
        {200, Act::DisplayOff, {"stop"}},
        {60000, Act::Nothing, {}},
        {60000, Act::DisplayOn, {"start cam"}},
        {69999, Act::Nothing, {}},
        {70000, Act::Nothing, {"stop", "lost NO PICTURES"}},
    });
    EXPECT_TRUE(m_engine.SignalLost());
}

TEST_F(CaptureEngineTest, RecordingsBeginWithPicturesAndEndAtTheLastOneOrWhenAsked) {
    // No file exists until the first picture, at 500. The loss at 4000 ends it as of the picture
    // at 1000, giving 0 to 1. The rollover at 7000 needs no new picture and no new start, and
    // splits the rest into 5 to 7 and 7 to 9.
    Play({
        {0, Act::StartRecording, {"start cam"}},
        {500, Act::Frame, {"begin"}},
        {1000, Act::Frame, {}},
        {4000, Act::Nothing, {"end", "stop", "lost NO PICTURES FOR 3 SECONDS"}},
        {5000, Act::Nothing, {"start cam"}},
        {5200, Act::Frame, {"restored", "begin"}},
        {7000, Act::Rollover, {"begin", "end"}},  // the new file begins before the old ends
        {7100, Act::Frame, {}},
        {9000, Act::Stop, {"end", "stop"}},
    });
    // The lost one ends with its last picture, the others when they were asked to.
    EXPECT_THAT(Recordings(), ElementsAre(std::pair(0L, 1L), std::pair(5L, 7L), std::pair(7L, 9L)));
}

TEST_F(CaptureEngineTest, WhileAFileClosesOnlyTheNewestOfTheRequestsMeanwhileIsCarriedOut) {
    Play({{0, Act::StartRecording, {"start cam"}}, {500, Act::Frame, {"begin"}}});
    Gate closing;
    m_control.stopGate = &closing;
    m_engine.Stop();
    // The engine is now inside the pipeline's Stop, so the three requests below really do arrive
    // while the file closes.
    closing.WaitUntilEntered();
    m_engine.StartPreview();
    m_engine.Stop();
    m_engine.StartRecording();
    closing.Open();
    ASSERT_TRUE(m_engine.WaitUntilSettled(std::chrono::seconds(10)));
    // A single start, for the last request; the preview and the stop before it leave no trace.
    // There is no "begin" as no picture has come, yet the engine already counts as recording.
    EXPECT_THAT(m_journal.Take(), ElementsAre("end", "stop", "start cam"));
    EXPECT_TRUE(m_engine.IsRecording());
}

// A power cut keeps of a recording what was flushed to the disk, and its index is written only at
// the end: the file being written is flushed at the interval, and what a flush took plays once
// the station has repaired it.
using CaptureEngineOnDiskTest = testing_support::TemporaryFolderTest;

TEST_F(CaptureEngineOnDiskTest, TheRecordingIsFlushedWhileItIsWrittenAndWhatWasFlushedPlays) {
    // Paths are compared as written further down, so links in the temporary folder's path are
    // resolved first.
    const std::filesystem::path folder = std::filesystem::canonical(m_folder);
    std::ofstream(folder / "NetworkCameraDevice.ini") << "test://ball\r\n";
    const DeviceCatalogue catalogue(folder / "NetworkCameraDevice.ini");
    const std::filesystem::path video = folder / "Video";
    std::filesystem::create_directory(video);
    Journal journal;
    JournalEvents events(journal);
    std::mutex cameraLock;
    RecordingRenamer renamer;
    testing_support::SyncJournal flushes;
    // The journal takes the place of the disk sync and notes the file and its size at each flush.
    FileFlusher flusher(kRecordingFlushInterval, log::Category::Record, flushes.Sync());
    CaptureEngine engine(1, cameraLock, catalogue, video, SystemWallClock(), events, renamer,
                         flusher);
    ASSERT_TRUE(engine.SelectVideoCaptureSource("test://ball"));
    ASSERT_TRUE(engine.SelectVideoCompressor(kDefaultVideoCompressor));
    engine.SetCaptureFrameRate(10);
    ASSERT_TRUE(engine.StartRecording());
    engine.SetDisplayAndStream(true);

    // The first flush comes as the file begins, the next at the interval, while it is written.
    const auto flushed = flushes.WaitForFlush(
        [&](const testing_support::SyncJournal::Flush& flush) {
            // The second flush of a file that is still open is one made at the interval, neither
            // the one at its beginning nor the one at its end.
            return flush.file.parent_path() == video && flush.number == 2 &&
                   engine.IsWriting(flush.file);
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(flushed) << "the open recording is not flushed at the interval";
    const std::filesystem::path kept = folder / "kept.avi";
    std::filesystem::copy_file(flushed->file, kept);
    // The recording has grown since that flush. Cutting the copy back to the flushed size leaves
    // what a power cut at that moment would have kept.
    std::filesystem::resize_file(kept, flushed->bytes);
    engine.Stop();
    ASSERT_TRUE(engine.WaitUntilSettled(std::chrono::seconds(30)));

    const AviRepair repair = RepairAvi(kept);
    ASSERT_EQ(repair.outcome, AviRepair::Outcome::Repaired) << repair.reason;
    EXPECT_GT(repair.pictures, 0u);
    int decoded = 0;
    EXPECT_EQ(testing_support::DecodeToEnd(kept, false, &decoded), "");
    // The number of pictures the repair reports must be what a player really gets.
    EXPECT_EQ(decoded, static_cast<int>(repair.pictures));

    // The last flush follows the index, before the file takes its final name.
    const auto all = flushes.Flushes(flushed->file);
    // The folder holds this one recording, so its first entry is the finished file under its final
    // name.
    const auto named = std::filesystem::directory_iterator(video)->path();
    EXPECT_NE(named, flushed->file);
    // Equal sizes mean that nothing was added after the last flush, so the index is on the disk
    // before the name says the file is finished.
    EXPECT_EQ(all.back().bytes, std::filesystem::file_size(named));
}

}  // namespace
}  // namespace vyra
