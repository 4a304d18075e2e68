#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/media/DeviceCatalogue.h"
#include "platform/media/GstPtr.h"

namespace vyra {

// Every camera is shown and streamed at this size, whatever the camera's own.
inline constexpr int kFrameWidth = 320;
inline constexpr int kFrameHeight = 240;
inline constexpr std::size_t kFrameRowBytes = kFrameWidth * 3;
inline constexpr std::size_t kFrameBytes = kFrameRowBytes * kFrameHeight;

// Whoever holds it keeps a delivered frame's bytes as they are, after the callback too.
using FrameKeeper = std::shared_ptr<const void>;

// Called on a streaming thread with one frame of kFrameBytes bytes: rows of kFrameRowBytes,
// top row first, each pixel blue, green, red. Must not throw, nor call Stop.
using FrameCallback =
    std::function<void(const std::uint8_t* bgr, std::size_t length, const FrameKeeper& keeper)>;

struct PipelineRequest {
    std::string videoSource = std::string(kNoDevice);
    std::string videoCompressor = std::string(kNoDevice);
    std::string audioSource = std::string(kNoDevice);
    std::string audioCompressor = std::string(kNoDevice);
    int captureFrameRate = 5;          // frames per second asked of the camera (>= 1)
    std::filesystem::path recordFile;  // empty: preview only; else record into this AVI
};

enum class PipelineFailure {
    None,
    VideoSource,
    VideoCompressor,
    AudioSource,
    AudioCompressor,
    Other
};

// One camera's running pipeline: frames for the screen and, when recording, an AVI file with the
// camera's own picture size (and sound, when an audio source is chosen) at the capture rate.
// Needs no GLib main loop: bus messages are handled on the thread that posts them.
class CameraPipeline {
public:
    // The catalogue is kept by reference and must outlive the pipeline.
    CameraPipeline(const DeviceCatalogue& catalogue, FrameCallback onFrame);
    CameraPipeline(DeviceCatalogue&&, FrameCallback) = delete;
    ~CameraPipeline();
    CameraPipeline(const CameraPipeline&) = delete;
    CameraPipeline& operator=(const CameraPipeline&) = delete;

    // Builds and plays, stopping whatever ran before. On failure tears everything down and says
    // which selected device was at fault, so the caller can clear that selection.
    PipelineFailure Start(const PipelineRequest& request);
    // A recording is ended properly first (at most about 5 s) so the AVI index gets written.
    // After Stop returns the callback is never called again and no thread is inside it.
    void Stop();
    // False once stopped, or when the pipeline ended by itself (an error, or a file source's
    // end). What is left of it is released by Stop or the next Start.
    bool IsRunning() const;
    bool IsRecording() const;
    // The device at fault when the pipeline failed by itself after Start; None otherwise.
    PipelineFailure Failure() const;

private:
    struct Callbacks;

    PipelineFailure Build(const PipelineRequest& request);
    PipelineFailure BuildRecording(const PipelineRequest& request, GstElement* tee);
    PipelineFailure BuildSound(const PipelineRequest& request, GstElement* muxer);
    PipelineFailure Play();
    void FinishRecording();
    void TearDown();
    PipelineFailure Blame(GstObject* origin) const;

    const DeviceCatalogue& m_catalogue;
    FrameCallback m_onFrame;

    GstPtr<GstElement> m_pipeline;
    // Kept to tell which device a bus error came from.
    GstPtr<GstElement> m_videoSource;
    GstPtr<GstElement> m_videoCompressor;
    GstPtr<GstElement> m_audioSource;
    GstPtr<GstElement> m_audioCompressor;
    // Where the end of a recording is injected: just past each source, so it works for any kind.
    GstPtr<GstPad> m_videoEntry;
    GstPtr<GstPad> m_audioEntry;
    // Pushes the end of a recording in; it may block behind a stalled branch until teardown.
    std::thread m_endSender;
    bool m_recording = false;
    std::atomic<bool> m_running{false};

    std::mutex m_frameMutex;
    bool m_deliverFrames = false;

    mutable std::mutex m_busMutex;
    std::condition_variable m_busChanged;
    bool m_endOfStream = false;
    PipelineFailure m_failure = PipelineFailure::None;
};

}  // namespace vyra
