#pragma once

#include <QImage>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/media/CameraPipeline.h"
#include "platform/media/DeviceCatalogue.h"
#include "server/settings/AppEnvironment.h"

namespace vyra {

// Where an engine's pictures are shown. The engine calls it from the streaming thread; the
// window only schedules a repaint there and draws on its own thread.
class TileRepaintTarget {
public:
    virtual ~TileRepaintTarget() = default;
    virtual void RepaintTile(int camera) = 0;
};

// The picture of a camera without frames: black in a one-pixel white frame, 320 x 240.
const QImage& BlankCameraImage();

// One chosen device of an engine: what the settings name it by, or "None".
struct DeviceSelection {
    std::string name{kNoDevice};
    std::string identity{kNoDevice};
};

// One camera: its pipeline (preview, or recording with preview), its latest picture and the
// thinning of drawn and streamed frames. Started and stopped on the user-interface thread;
// BufferCB runs on the pipeline's streaming thread.
class CaptureEngine {
public:
    // Hands a 320 x 240 blue-green-red frame to the camera's viewers; called under the camera lock.
    using FrameSender = std::function<void(const std::uint8_t* bgr, std::uint32_t frameCounter)>;

    CaptureEngine(int camera, std::mutex& cameraLock, const DeviceCatalogue& catalogue,
                  std::filesystem::path videoFolder, WallClock clock, TileRepaintTarget& window);
    ~CaptureEngine();
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    int Camera() const { return m_camera; }

    // Selection by identity: the first catalogue entry with exactly that identity. When none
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
    void SetDisplayFrameRateUnlimited(int framesPerSecond) { m_displayFrameRate = framesPerSecond; }
    int DisplayFrameRate() const { return m_displayFrameRate; }
    // Under the image lock; an empty rectangle means the camera is not shown.
    void SetTileRect(const QRect& tile);

    void SetDisplayAndStream(bool on) { m_displayAndStream = on; }
    bool DisplayAndStream() const { return m_displayAndStream; }
    bool IsPreviewRunning() const { return m_previewRunning; }
    bool IsRecording() const { return m_recording; }
    const std::filesystem::path& RecordingFile() const { return m_recordingFile; }
    std::uint32_t FrameCounter() const { return m_frameCounter; }

    bool StartPreview();
    bool StartRecording();
    // Closes a recording (renamed with its stop time) and shows the blank picture again.
    void Stop();
    // A pipeline that ended by itself (a camera that went away) is taken down and the device at
    // fault forgotten, so that the next application of the settings tries again.
    void ReapStoppedPipeline();

    // A frame from the pipeline. Only 320 x 240 frames of 3 bytes a pixel are used. With a
    // keeper the current image refers to the frame's own bytes instead of copying them.
    void BufferCB(double sampleTime, const std::uint8_t* buffer, long length,
                  const FrameKeeper& keeper = nullptr);

    // The picture to paint, read under ImageLock().
    std::mutex& ImageLock() { return m_imageLock; }
    const QImage& CurrentImage() const { return m_currentImage; }
    void SetFrameSender(FrameSender sender);

private:
    bool Select(DeviceCategory category, std::string_view identity, DeviceSelection& slot);
    bool Start(const std::filesystem::path& recordFile);
    void ClearSelectionsFor(PipelineFailure failure);

    const int m_camera;
    std::mutex& m_cameraLock;
    const DeviceCatalogue& m_catalogue;
    const std::filesystem::path m_videoFolder;
    WallClock m_clock;
    TileRepaintTarget& m_window;

    DeviceSelection m_videoSource;
    DeviceSelection m_videoCompressor;
    DeviceSelection m_audioSource;
    DeviceSelection m_audioCompressor;

    std::atomic<int> m_captureFrameRate{5};
    std::atomic<int> m_displayFrameRate{0};
    std::atomic<bool> m_displayAndStream{true};
    std::atomic<std::uint32_t> m_frameCounter{0};
    bool m_previewRunning = false;
    bool m_recording = false;
    std::filesystem::path m_recordingFile;

    std::mutex m_imageLock;
    QImage m_currentImage;
    QRect m_tile;
    FrameSender m_frameSender;  // under the camera lock

    std::unique_ptr<CameraPipeline> m_pipeline;
};

}  // namespace vyra
