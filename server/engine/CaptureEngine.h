#pragma once

#include <QImage>
#include <QRect>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/files/FileSync.h"
#include "platform/log/Log.h"
#include "platform/media/CameraPipeline.h"
#include "platform/media/DeviceCatalogue.h"
#include "server/engine/EnginePipelines.h"
#include "server/engine/FrameOutput.h"
#include "server/engine/RecordingRenamer.h"
#include "server/engine/RequestWorker.h"
#include "server/engine/SourceWatchdog.h"
#include "server/settings/AppEnvironment.h"

namespace vyra {

// What an engine tells the station, from the camera's own threads.
class CameraEvents : public TileRepaintTarget {
public:
    // The camera's source failed; told once an outage, however often it is tried again.
    virtual void SignalLost(int camera, const std::string& reason) = 0;
    // Pictures arrive again after an outage.
    virtual void SignalRestored(int camera) = 0;
};

// One chosen device of an engine: what the settings name it by, or "None".
struct DeviceSelection {
    std::string name{kNoDevice};
    std::string identity{kNoDevice};
};

// The clock and the pipelines a camera runs on: the real ones, unless a test gives its own.
struct CaptureWorld {
    SteadyClock clock = SystemSteadyClock();
    CapturePipelineFactory pipelines = GStreamerCapturePipelines();
};

// How often a recording's file is flushed to the disk while it is written: a power cut loses
// about this much of it, besides what the disk itself holds back.
inline constexpr std::chrono::milliseconds kRecordingFlushInterval{2000};

// One camera: its devices, its pipeline (preview, or recording with preview) and the life of its
// recordings. The user-interface thread chooses the devices and says whether the camera
// previews, records or stops; the camera's own thread (a RequestWorker) carries the newest of
// that out, so closing a recording (which waits for its file to be completed) never holds up the
// window, and sixteen cameras close theirs at the same time. The same thread restarts the source
// when its SourceWatchdog says so, and a recording is resumed in a new file once pictures come
// again. BufferCB runs on the pipeline's streaming thread and hands the frames to the camera's
// FrameOutput.
class CaptureEngine {
public:
    // Hands a 320 x 240 blue-green-red frame to the camera's viewers; called under the camera lock.
    using FrameSender = std::function<void(const std::uint8_t* bgr, std::uint32_t frameCounter)>;

    // The flusher keeps the recordings' files flushed to the disk while they are written; it is
    // shared by the cameras and outlives the engine.
    CaptureEngine(int camera, std::mutex& cameraLock, const DeviceCatalogue& catalogue,
                  std::filesystem::path videoFolder, WallClock clock, CameraEvents& events,
                  RecordingRenamer& renamer, FileFlusher& flusher, SourceWatch watch = {},
                  CaptureWorld world = {});
    // Stops, and waits for the camera's thread to close what it has open.
    ~CaptureEngine();
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    int Camera() const { return m_camera; }

    // The devices that selections and starts use until the next call; without one, each
    // selection and start asks the catalogue afresh.
    void UseDevices(std::shared_ptr<const DeviceLookup> devices);

    // Selection by identity: the first device listed with exactly that identity. When none
    // matches, the previous selection stays and the result is false.
    bool SelectVideoCaptureSource(std::string_view identity);
    bool SelectVideoCompressor(std::string_view identity);
    bool SelectAudioCaptureSource(std::string_view identity);
    bool SelectAudioCompressor(std::string_view identity);
    const DeviceSelection& VideoCaptureSource() const { return m_videoSource; }
    const DeviceSelection& VideoCompressor() const { return m_videoCompressor; }
    const DeviceSelection& AudioCaptureSource() const { return m_audioSource; }
    const DeviceSelection& AudioCompressor() const { return m_audioCompressor; }

    // Values below 1 become 1.
    void SetCaptureFrameRate(int framesPerSecond);
    int CaptureFrameRate() const { return m_captureFrameRate; }
    void SetDisplayFrameRate(int framesPerSecond);
    // The layout writes the rate as it is: 0 stops the drawing of the tile.
    void SetDisplayFrameRateUnlimited(int framesPerSecond) {
        m_output.SetDisplayFrameRate(framesPerSecond);
    }
    int DisplayFrameRate() const { return m_output.DisplayFrameRate(); }
    // Under the image lock; an empty rectangle means the camera is not shown.
    void SetTileRect(const QRect& tile);
    QRect TileRect();

    // A preview whose pictures go nowhere stops its sources until they are wanted again, so
    // that it costs nothing meanwhile (while something plays back, say); a recording never does.
    void SetDisplayAndStream(bool on);
    bool DisplayAndStream() const { return m_output.On(); }
    // Whether the camera's sources are held for that reason now.
    bool SourcesHeld() const { return m_watchdog.Held(); }
    // What was last asked of the camera; a failing source is being tried again meanwhile.
    bool IsPreviewRunning() const { return m_previewRunning; }
    bool IsRecording() const { return m_recording; }
    // While the camera's source has failed and is being tried again.
    bool SignalLost() const { return m_signalLost; }
    // Whether the camera writes the file now (any thread).
    bool IsWriting(const std::filesystem::path& file) const;
    std::uint32_t FrameCounter() const { return m_frameCounter; }

    // Each shows the blank picture until the next frame and hands the change to the camera's
    // thread. A recording gets its file name now and starts with the source's first picture; it
    // ends (renamed with the time of the call that ends it) on the camera's thread. A preview
    // that follows a recording of the same source, and a recording that follows another, keep
    // the source running. Without a video source nothing starts: the camera stops and the
    // result is false.
    bool StartPreview();
    bool StartRecording();
    // Closes a recording (renamed with its stop time) and shows the blank picture again.
    void Stop();
    // Between the two, what is asked of the camera is only remembered; the last of it goes to
    // the camera's thread on release. Applying the settings stops and starts a camera in one
    // go, so an hourly rollover hands the camera one new recording instead of a stop and a start.
    void HoldPlans();
    void ReleasePlans();
    // Waits until the camera's thread has carried out everything asked of it. False at the
    // timeout.
    bool WaitUntilSettled(std::chrono::milliseconds timeout);

    // A frame from the pipeline. Only 320 x 240 frames of 3 bytes a pixel are used. With a
    // keeper the current image refers to the frame's own bytes instead of copying them.
    void BufferCB(double sampleTime, const std::uint8_t* buffer, long length,
                  const FrameKeeper& keeper = nullptr);

    // The picture to paint, read under ImageLock(): null while the camera has none.
    std::mutex& ImageLock() { return m_output.ImageLock(); }
    const QImage& CurrentImage() const { return m_output.CurrentImage(); }
    void SetFrameSender(FrameSender sender);
    // Sees every picture of the camera, shown or not, on the streaming thread; must not wait.
    // Set before the camera starts.
    using PictureWatcher = std::function<void(const std::uint8_t* bgr, const FrameKeeper& keeper)>;
    void SetPictureWatcher(PictureWatcher watcher) { m_pictureWatcher = std::move(watcher); }

private:
    using WallTime = std::chrono::system_clock::time_point;

    // What the camera's thread is to make of the pipeline.
    struct Plan {
        enum class Mode { Off, Preview, Recording } mode = Mode::Off;
        PipelineRequest request;
        std::shared_ptr<const DeviceLookup> devices;
        // Names the end of the recordings that this plan closes.
        WallTime madeAt;
    };
    // What the camera's thread is told besides plans, in the order it handles them.
    enum Event : std::uint32_t { kPipelineEnded = 1, kPicturesArrived = 2, kDisplayChanged = 4 };

    bool Select(DeviceCategory category, std::string_view identity, DeviceSelection& slot);
    std::shared_ptr<const DeviceLookup> Devices() const;
    bool Start(bool record);
    void ShowNoPicture();
    void Ask(Plan plan);

    // The camera's own thread.
    void OnEvent(std::uint32_t event);
    void Carry(const Plan& plan);
    void StartPipeline(std::shared_ptr<const DeviceLookup> devices, const PipelineRequest& request,
                       WallTime end);
    void StopPipeline(WallTime end);
    void BeginPendingRecording();
    // Begins the request's file, counted as open from before it exists.
    PipelineFailure BeginRecording(const PipelineRequest& request);
    void RecordingFailed(const std::filesystem::path& file, const std::string& reason);
    void OnFirstPictures();
    void OnPipelineEnded();
    void OnCheck();
    void HoldOrReleaseSources();
    void ReleaseSources();
    void Retry();
    void Outage(const std::string& reason);
    WallTime LastPictureTime() const;
    void Close(const std::vector<EndedRecording>& recordings, WallTime end);

    const int m_camera;
    const DeviceCatalogue& m_catalogue;
    const std::filesystem::path m_videoFolder;
    WallClock m_clock;
    CameraEvents& m_events;
    RecordingRenamer& m_renamer;
    FileFlusher& m_flusher;
    const CapturePipelineFactory m_makePipeline;
    std::shared_ptr<const DeviceLookup> m_devices;

    DeviceSelection m_videoSource;
    DeviceSelection m_videoCompressor;
    DeviceSelection m_audioSource;
    DeviceSelection m_audioCompressor;

    std::atomic<int> m_captureFrameRate{5};
    std::atomic<std::uint32_t> m_frameCounter{0};
    bool m_previewRunning = false;
    bool m_recording = false;

    FrameOutput m_output;
    PictureWatcher m_pictureWatcher;
    SourceWatchdog m_watchdog;
    std::atomic<bool> m_signalLost{false};

    mutable std::mutex m_openMutex;
    std::set<std::filesystem::path> m_openFiles;

    // How the newest pipeline ended, told by the pipeline.
    std::mutex m_endMutex;
    std::uint64_t m_endedPipeline = 0;
    PipelineFailure m_endFailure = PipelineFailure::None;
    std::string m_endReason;

    // The camera's thread only.
    Plan m_current;
    std::unique_ptr<CapturePipeline> m_pipeline;
    std::uint64_t m_pipelineNumber = 0;
    std::shared_ptr<const DeviceLookup> m_pipelineDevices;
    std::filesystem::path m_writing;
    std::optional<PipelineRequest> m_pendingRecording;
    // Failures the station does not hear of (a loss is told once), said once in the log.
    log::RepeatGuard m_unheard;

    // Last, so that its thread stops before what it uses goes.
    RequestWorker m_worker;
};

}  // namespace vyra
