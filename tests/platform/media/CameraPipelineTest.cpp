#include "platform/media/CameraPipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "CapturedLog.h"
#include "MjpegServer.h"
#include "RecordingChecks.h"
#include "tests/platform/media/FakeCameras.h"
#include "tests/platform/media/MediaTestSupport.h"

namespace fs = std::filesystem;

namespace vyra {
namespace {

using test::FrameRecorder;
using test::TempFolder;

const std::string kMpeg4(kDefaultVideoCompressor);
const std::string kNone(kNoDevice);
constexpr int kRate = 10;
// Byte offset of the middle pixel: whole rows down to the middle one, then three bytes for each
// pixel to its left. Being central, it lies inside the picture even when bars fill the rest of the
// frame.
constexpr std::size_t kCentre = (kFrameHeight / 2) * kFrameRowBytes + (kFrameWidth / 2) * 3;

// Polls a condition that has no notification of its own until it holds or the deadline passes.
bool Eventually(const std::function<bool()>& condition) {
    // The steady clock keeps the deadline right if the system time is changed. The condition is
    // tried before the time is checked, so one that already holds succeeds without a wait.
    const auto deadline = std::chrono::steady_clock::now() + test::kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct Pixel {
    int blue;
    int green;
    int red;
};

// Colour conversions (and JPEG) move a pure colour by a few steps.
testing::AssertionResult IsNear(const std::vector<std::uint8_t>& frame, std::size_t offset,
                                Pixel expected, int tolerance = 10) {
    // The caller must make sure that offset + 2 lies inside the frame, which is why the tests
    // assert the frame size first. With the default tolerance of 10, an expected 255 accepts 245
    // and rejects 244.
    const Pixel actual{frame[offset], frame[offset + 1], frame[offset + 2]};
    if (std::abs(actual.blue - expected.blue) > tolerance ||
        std::abs(actual.green - expected.green) > tolerance ||
        std::abs(actual.red - expected.red) > tolerance) {
        return testing::AssertionFailure()
               << "B,G,R = " << actual.blue << "," << actual.green << "," << actual.red;
    }
    return testing::AssertionSuccess();
}

class CameraPipelineTest : public testing::Test {
protected:
    // Lines of the network camera list every test can use.
    DeviceCatalogue Catalogue(const std::string& extraLines = "") const {
        return DeviceCatalogue(m_folder.Write(
            "NetworkCameraDevice.ini",
            "test://ball\r\ntest://smpte/640x480\r\ntest://red/640x480\r\ntest://blue/1280x720\r\n"
            "test://nosuchpattern\r\ntest://audio\r\ntest://audio/nosuchwave\r\n" +
                extraLines));
    }

    // Leaves the recording and audio fields at their defaults; Recording() and the tests add to
    // this base.
    static PipelineRequest Preview(const std::string& source) {
        PipelineRequest request;
        request.videoSource = source;
        request.captureFrameRate = kRate;
        return request;
    }

    PipelineRequest Recording(const std::string& source, const std::string& compressor) const {
        PipelineRequest request = Preview(source);
        request.videoCompressor = compressor;
        // All recordings of one test share this path, so a test that records several times in a
        // row has to remove the old file itself.
        request.recordFile = m_folder.Path() / "camera.avi";
        return request;
    }

    // Created anew for each test, so camera lists and recordings do not carry over from one test
    // to another.
    TempFolder m_folder;
};

TEST_F(CameraPipelineTest, PreviewDeliversWholeBgrFramesOfTheScreenSize) {
    struct Case {
        std::string source;
        std::optional<Pixel> centre;
    };
    // The test source's own size is 320 x 240; the others are scaled, the wide one letterboxed.
    const Case cases[] = {
        {"test://ball", std::nullopt},
        {"test://red/640x480", Pixel{0, 0, 255}},
        {"test://blue/1280x720", Pixel{255, 0, 0}},
    };
    const DeviceCatalogue catalogue = Catalogue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        FrameRecorder frames;
        CameraPipeline pipeline(catalogue, frames.Callback());
        ASSERT_EQ(pipeline.Start(Preview(c.source)), PipelineFailure::None);
        EXPECT_TRUE(pipeline.IsRunning());
        EXPECT_FALSE(pipeline.IsRecording());
        ASSERT_TRUE(frames.WaitForFrames(10));
        // Stopped before the frames are inspected, so none can arrive during the checks.
        pipeline.Stop();
        EXPECT_FALSE(pipeline.IsRunning());
        EXPECT_TRUE(frames.WrongLengths().empty());
        const auto first = frames.FirstFrame();
        ASSERT_EQ(first.size(), kFrameBytes);
        if (c.centre) {
            EXPECT_TRUE(IsNear(first, kCentre, *c.centre));
        }
    }
}

TEST_F(CameraPipelineTest, RecordingsAreCompleteAviFilesOfTheCameraSize) {
    struct Case {
        std::string compressor;
        std::string audioSource;
        std::string audioCompressor;
    };
    // Covers sound and compression on and off. The stream counts checked below follow from whether
    // an audio source is named, not from its compressor.
    const Case cases[] = {
        {kMpeg4, kNone, kNone},
        {kNone, kNone, kNone},
        {kMpeg4, "test://audio", kNone},
        {kNone, "test://audio", "L.A.M.E. mp3 encoder"},
    };
    const DeviceCatalogue catalogue = Catalogue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compressor + " / " + c.audioSource + " / " + c.audioCompressor);
        PipelineRequest request = Recording("test://smpte/640x480", c.compressor);
        request.audioSource = c.audioSource;
        request.audioCompressor = c.audioCompressor;
        // Without this, a case that recorded nothing could pass on the file left by the case
        // before it.
        fs::remove(request.recordFile);
        {
            FrameRecorder frames;
            CameraPipeline pipeline(catalogue, frames.Callback());
            ASSERT_EQ(pipeline.Start(request), PipelineFailure::None);
            EXPECT_TRUE(pipeline.IsRecording());
            // Ten frames at ten per second, so roughly one second of video goes into the file.
            ASSERT_TRUE(frames.WaitForFrames(kRate));
            // Stop() ends the recording too and hands back one entry for each recording that
            // ended, here the single one begun by Start().
            const std::vector<EndedRecording> ended = pipeline.Stop();
            ASSERT_EQ(ended.size(), 1u);
            EXPECT_TRUE(ended[0].completed);
            EXPECT_TRUE(ended[0].holdsMedia);
            EXPECT_FALSE(pipeline.IsRecording());
            EXPECT_TRUE(frames.WrongLengths().empty());
            EXPECT_EQ(pipeline.Failure(), PipelineFailure::None);
        }
        const bool withSound = c.audioSource != kNone;
        // The file is opened after the block above has destroyed the pipeline, so nothing is still
        // writing to it.
        const testing_support::RecordingInfo info = testing_support::Discover(request.recordFile);
        ASSERT_TRUE(info.readable) << info.error;
        EXPECT_EQ(info.container, "video/x-msvideo");
        EXPECT_EQ(info.videoStreams, 1);
        EXPECT_EQ(info.audioStreams, withSound ? 1 : 0);
        // The recording keeps the camera's 640 x 480, whatever size the preview is scaled to.
        EXPECT_EQ(info.width, 640u);
        EXPECT_EQ(info.height, 480u);
        EXPECT_EQ(info.frameRateNumerator, static_cast<unsigned>(kRate));
        EXPECT_EQ(info.frameRateDenominator, 1u);
        EXPECT_GT(info.duration.count(), 0);
        // Headers can look right on a damaged file, so the streams are also decoded to the end; an
        // empty text means no error was met.
        EXPECT_EQ(testing_support::DecodeToEnd(request.recordFile, withSound), "");
    }
}

TEST_F(CameraPipelineTest, ARecordedFilePlaysAsANetworkCameraOverAndOver) {
    const PipelineRequest recording = Recording("test://smpte/640x480", kMpeg4);
    {
        const DeviceCatalogue catalogue = Catalogue();
        FrameRecorder frames;
        CameraPipeline recorder(catalogue, frames.Callback());
        ASSERT_EQ(recorder.Start(recording), PipelineFailure::None);
        // Three seconds: in a checking build on a busy machine the file gets far fewer frames
        // than the preview shows, and it must still hold enough to play.
        ASSERT_TRUE(frames.WaitForFrames(3 * kRate));
    }
    int pictures = 0;
    ASSERT_EQ(testing_support::DecodeToEnd(recording.recordFile, false, &pictures), "");
    GstPtr<gchar> uri(gst_filename_to_uri(recording.recordFile.c_str(), nullptr));
    const DeviceCatalogue catalogue = Catalogue(uri.get());
    FrameRecorder frames;
    CameraPipeline player(catalogue, frames.Callback());
    ASSERT_EQ(player.Start(Preview(uri.get())), PipelineFailure::None);
    ASSERT_TRUE(frames.WaitForFrames(pictures + kRate)) << "through its end and on";
    EXPECT_TRUE(player.IsRunning()) << "the file's end does not end it";
    EXPECT_EQ(player.Failure(), PipelineFailure::None);
    EXPECT_TRUE(frames.WrongLengths().empty());
}

TEST_F(CameraPipelineTest, AnMjpegCameraOverHttpIsShownScaled) {
    // The server comes first because the camera list needs its URL.
    const testing_support::MjpegServer camera(test::EncodeJpeg("green", 640, 480));
    const DeviceCatalogue catalogue = Catalogue(camera.Url());
    FrameRecorder frames;
    CameraPipeline pipeline(catalogue, frames.Callback());
    ASSERT_EQ(pipeline.Start(Preview(camera.Url())), PipelineFailure::None);
    ASSERT_TRUE(frames.WaitForFrames(5));
    pipeline.Stop();
    EXPECT_TRUE(frames.WrongLengths().empty());
    const auto first = frames.FirstFrame();
    ASSERT_EQ(first.size(), kFrameBytes);
    // Allows more drift than the default: green may fall to 223, and blue and red may rise to 32.
    EXPECT_TRUE(IsNear(first, kCentre, {0, 255, 0}, 32));
}

TEST_F(CameraPipelineTest, ACaptureDeviceThatOffersOnlyJpegIsDecoded) {
    test::RegisterFakeCameras();
    const DeviceCatalogue catalogue = Catalogue();
    ASSERT_TRUE(catalogue.Find(DeviceCategory::VideoCaptureSource, test::kFakeJpegCameraPath));
    FrameRecorder frames;
    CameraPipeline pipeline(catalogue, frames.Callback());
    ASSERT_EQ(pipeline.Start(Preview(test::kFakeJpegCameraPath)), PipelineFailure::None);
    ASSERT_TRUE(frames.WaitForFrames(5));
    pipeline.Stop();
    EXPECT_TRUE(frames.WrongLengths().empty());
    const auto first = frames.FirstFrame();
    ASSERT_EQ(first.size(), kFrameBytes);
    EXPECT_TRUE(IsNear(first, kCentre, {0, 0, 255}, 32));
}

TEST_F(CameraPipelineTest, StartNamesTheDeviceAtFaultAndLeavesNothingRunning) {
    struct Case {
        PipelineRequest request;
        PipelineFailure failure;
    };
    // The video half of this request is valid and uses no compressor, so a failure can come only
    // from the audio values passed in.
    auto withAudio = [&](std::string source, std::string compressor) {
        PipelineRequest request = Recording("test://ball", kNone);
        request.audioSource = std::move(source);
        request.audioCompressor = std::move(compressor);
        return request;
    };
    // Each request has a single fault, which leaves no doubt about the device to be named.
    const Case cases[] = {
        {Preview("test://nosuchpattern"), PipelineFailure::VideoSource},
        {Preview("/dev/video99"), PipelineFailure::VideoSource},
        {Preview(kNone), PipelineFailure::VideoSource},
        {Preview("file:///no/such/recording.avi"), PipelineFailure::VideoSource},
        {Recording("test://nosuchpattern", kMpeg4), PipelineFailure::VideoSource},
        {Recording("test://ball", "No such encoder"), PipelineFailure::VideoCompressor},
        {Recording("test://ball", "Theora video encoder"), PipelineFailure::VideoCompressor},
        {withAudio("test://audio/nosuchwave", kNone), PipelineFailure::AudioSource},
        {withAudio("No such microphone", kNone), PipelineFailure::AudioSource},
        {withAudio("test://audio", "No such encoder"), PipelineFailure::AudioCompressor},
    };
    const DeviceCatalogue catalogue = Catalogue("file:///no/such/recording.avi\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.videoSource + " / " + c.request.videoCompressor + " / " +
                     c.request.audioSource + " / " + c.request.audioCompressor);
        FrameRecorder frames;
        CameraPipeline pipeline(catalogue, frames.Callback());
        EXPECT_EQ(pipeline.Start(c.request), c.failure);
        EXPECT_FALSE(pipeline.IsRunning());
        EXPECT_FALSE(pipeline.IsRecording());
        // A refused start must not leave an empty or partial recording behind.
        EXPECT_FALSE(fs::exists(m_folder.Path() / "camera.avi"));
        // Calling Stop() after a failed start has to be harmless, since callers may do so without
        // checking.
        pipeline.Stop();
    }
}

TEST_F(CameraPipelineTest, ASourceThatFailsLaterStopsThePipelineAndNamesTheSource) {
    // Nothing listens on this loopback port.
    const std::string camera = "rtsp://127.0.0.1:1/camera";
    const DeviceCatalogue catalogue = Catalogue(camera);
    FrameRecorder frames;
    CameraPipeline pipeline(catalogue, frames.Callback());
    // Start() succeeds because the connection is attempted afterwards; the failure then shows up
    // through IsRunning() and Failure().
    ASSERT_EQ(pipeline.Start(Preview(camera)), PipelineFailure::None);
    EXPECT_TRUE(Eventually([&] { return !pipeline.IsRunning(); }));
    EXPECT_EQ(pipeline.Failure(), PipelineFailure::VideoSource);
    pipeline.Stop();

    // The same pipeline object is started again with a good source. A successful start must clear
    // the failure kept from the previous run.
    ASSERT_EQ(pipeline.Start(Preview("test://ball")), PipelineFailure::None);
    EXPECT_EQ(pipeline.Failure(), PipelineFailure::None);
    EXPECT_TRUE(frames.WaitForFrames(3));
}

// A network camera's trouble reaches the station as the element's own cause, in one bounded
// line, and the log says it once per source until the cause changes or pictures come.
TEST_F(CameraPipelineTest, AFailingSourceSaysItsCauseOnceUntilItChangesOrPicturesCome) {
    auto camera =
        std::make_unique<testing_support::MjpegServer>(test::EncodeJpeg("green", 320, 240));
    const int port = camera->Port();
    camera.reset();
    const std::string source =
        "http://viewer:s3cret@127.0.0.1:" + std::to_string(port) + "/video.mjpg";
    const std::string shown = "http://***@127.0.0.1:" + std::to_string(port) + "/video.mjpg";
    const DeviceCatalogue catalogue = Catalogue(source);
    testing_support::CapturedLog log;
    FrameRecorder frames;
    CameraPipeline pipeline(catalogue, frames.Callback());
    const auto failOnce = [&] {
        EXPECT_EQ(pipeline.Start(Preview(source)), PipelineFailure::None);
        EXPECT_TRUE(Eventually([&] { return !pipeline.IsRunning(); }));
        const std::string reason = pipeline.LastError();
        pipeline.Stop();
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        EXPECT_LE(reason.size(), log::kReasonLength);
        EXPECT_EQ(reason.find("s3cret"), std::string::npos) << reason;
        return reason;
    };
    struct Step {
        const char* status;  // what the camera answers; nullptr: nobody listens
        const char* cause;
        std::size_t said;  // lines naming the source and the cause so far
    };
    for (const Step& step :
         {Step{nullptr, "Connection refused", 1}, Step{nullptr, "Connection refused", 1},
          Step{"404 Not Found", "Not Found", 1}, Step{"404 Not Found", "Not Found", 1}}) {
        SCOPED_TRACE(step.status == nullptr ? "refused" : step.status);
        if (step.status != nullptr && !camera) {
            camera = std::make_unique<testing_support::MjpegServer>(
                test::EncodeJpeg("green", 320, 240), port);
            camera->AnswerWith(step.status);
        }
        const std::string reason = failOnce();
        EXPECT_NE(reason.find("souphttpsrc"), std::string::npos) << reason;
        EXPECT_NE(reason.find(step.cause), std::string::npos) << reason;
        EXPECT_EQ(log.Count({"camera: warning: " + shown + ": ", step.cause}), step.said)
            << log.Text();
    }
    EXPECT_EQ(log.Text().find("s3cret"), std::string::npos) << log.Text();

    // Pictures clear it: the same cause is said again when it comes back.
    camera->AnswerWith("");
    ASSERT_EQ(pipeline.Start(Preview(source)), PipelineFailure::None);
    ASSERT_TRUE(frames.WaitForFrames(1));
    pipeline.Stop();
    camera->AnswerWith("404 Not Found");
    failOnce();
    EXPECT_EQ(log.Count({shown, "Not Found"}), 2u) << log.Text();
}

TEST_F(CameraPipelineTest, ARecordingThatNoPictureReachedSaysSo) {
    testing_support::MjpegServer camera(test::EncodeJpeg("green", 320, 240));
    // The rate changer holds the newest picture until the next one: of two, only the first
    // comes out.
    camera.HangAfter(2);
    const DeviceCatalogue catalogue = Catalogue(camera.Url());
    FrameRecorder frames;
    CameraPipeline pipeline(catalogue, frames.Callback());
    ASSERT_EQ(pipeline.Start(Preview(camera.Url())), PipelineFailure::None);
    // Once this frame has been shown no other will come, so the recording begun next cannot
    // receive one.
    ASSERT_TRUE(frames.WaitForFrames(1));
    ASSERT_EQ(pipeline.BeginRecording(Recording(camera.Url(), kNone)), PipelineFailure::None);
    const std::vector<EndedRecording> ended = pipeline.Stop();
    ASSERT_EQ(ended.size(), 1u);
    // The recording is still listed as ended; this flag is what tells the caller that its file has
    // no content.
    EXPECT_FALSE(ended[0].holdsMedia);
}

TEST_F(CameraPipelineTest, NoFrameArrivesAfterStopReturns) {
    const DeviceCatalogue catalogue = Catalogue();
    // The second request also records, so stopping is checked with a file to finish as well as for
    // a plain preview.
    for (const PipelineRequest& request :
         {Preview("test://ball"), Recording("test://ball", kMpeg4)}) {
        SCOPED_TRACE(request.recordFile.string());
        FrameRecorder frames;
        CameraPipeline pipeline(catalogue, frames.Callback());
        ASSERT_EQ(pipeline.Start(request), PipelineFailure::None);
        ASSERT_TRUE(frames.WaitForFrames(3));
        pipeline.Stop();
        // Taken after Stop() has returned, so frames delivered while it was still working are
        // counted and allowed.
        const int atStop = frames.Count();

        // Let time pass by running another camera for a while.
        FrameRecorder otherFrames;
        CameraPipeline other(catalogue, otherFrames.Callback());
        ASSERT_EQ(other.Start(Preview("test://ball")), PipelineFailure::None);
        ASSERT_TRUE(otherFrames.WaitForFrames(kRate));
        // The other camera has delivered ten frames by now, about a second's worth, which gives a
        // late frame from the stopped one time to show up.
        EXPECT_EQ(frames.Count(), atStop);

        ASSERT_EQ(pipeline.Start(request), PipelineFailure::None) << "a stopped camera restarts";
        // The recorder keeps counting from the first run, so three new frames mean a total of
        // atStop + 3.
        EXPECT_TRUE(frames.WaitForFrames(atStop + 3));
    }
}

}  // namespace
}  // namespace vyra
