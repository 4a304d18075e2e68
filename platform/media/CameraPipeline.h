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
#include <vector>

#include "platform/media/DeviceCatalogue.h"
#include "platform/media/GstPtr.h"
#include "protocol/Cameras.h"

namespace vyra {

// Whoever holds it keeps a delivered frame's bytes as they are, after the callback too.
using FrameKeeper = std::shared_ptr<const void>;

// Called on a streaming thread with one frame of kFrameBytes bytes: rows of kFrameRowBytes,
// top row first, each pixel blue, green, red. Must not throw, nor call Stop.
using FrameCallback =
    std::function<void(const std::uint8_t* bgr, std::size_t length, const FrameKeeper& keeper)>;

struct PipelineRequest {
    std::string videoSource = std::string(kNoDevice);
    std::string videoCompressor = std::string(kNoDevice);
    // With a source other than "None" the pipeline captures sound for its recordings.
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

// A recording that was ended: its file, whether the file was completed (its index written)
// before it was closed, and whether any picture or sound reached it at all.
struct EndedRecording {
    std::filesystem::path file;
    bool completed = false;
    bool holdsMedia = true;
};

// One camera's running pipeline: frames for the screen and, while recording, AVI files with the
// camera's own picture size (and sound, when an audio source is chosen) at the capture rate. A
// clip (file://) starts again at its end without an end of its stream, so the pictures and the
// recordings go on through the loop; one that cannot be sought ends at its end.
// The sources run on while recordings begin and end beside the frames for the screen, so a new
// file can start before the old one is closed and no frame falls between the two. Needs no GLib
// main loop: bus messages are handled on the thread that posts them. Start, BeginRecording,
// EndRecordings and Stop are called from one thread at a time.
class CameraPipeline {
public:
    // The devices are kept by reference and must outlive the pipeline.
    CameraPipeline(const DeviceLookup& devices, FrameCallback onFrame);
    CameraPipeline(DeviceCatalogue&&, FrameCallback) = delete;
    ~CameraPipeline();
    CameraPipeline(const CameraPipeline&) = delete;
    CameraPipeline& operator=(const CameraPipeline&) = delete;

    // Builds and plays, stopping whatever ran before; with a record file it records from the
    // start. On failure tears everything down and says which selected device was at fault, so
    // the caller can clear that selection.
    PipelineFailure Start(const PipelineRequest& request);
    // Whether the running sources are those of the request (the video source, its rate and, for a
    // recording with sound, the audio source), so that recordings can begin and end without a
    // restart.
    bool Serves(const PipelineRequest& request) const;
    // Begins writing request.recordFile beside the recordings that run already; each gets every
    // frame until it is ended. The running sources stay as they are. On failure nothing of the
    // new recording remains.
    PipelineFailure BeginRecording(const PipelineRequest& request);
    // Ends every recording but the newest (keepNewest) or all of them: each gets its end of
    // stream and is closed once its file is complete, or after about 5 s.
    std::vector<EndedRecording> EndRecordings(bool keepNewest);
    // Ends the recordings, then tears everything down. After Stop returns the callback is never
    // called again and no thread is inside it.
    std::vector<EndedRecording> Stop();
    // False once stopped, or when the pipeline ended by itself (an error, or a file source's
    // end). What is left of it is released by Stop or the next Start.
    bool IsRunning() const;
    bool IsRecording() const;
    // The device at fault when the pipeline failed by itself after Start; None otherwise.
    PipelineFailure Failure() const;
    // The first error the pipeline reported since Start, in a few words; empty when none.
    std::string LastError() const;
    // Told once, on whichever thread notices, when a started pipeline ends by itself: the device
    // at fault (None for a source that reached its end) and the error in a few words (empty for
    // an end). Must not call the pipeline.
    using EndedCallback = std::function<void(PipelineFailure failure, const std::string& reason)>;
    void SetEndedCallback(EndedCallback ended);

private:
    struct Callbacks;
    struct Recording;

    PipelineFailure Build(const PipelineRequest& request);
    PipelineFailure BuildSound(const PipelineRequest& request);
    PipelineFailure BuildRecording(const PipelineRequest& request, Recording& recording);
    PipelineFailure BuildSoundBranch(const PipelineRequest& request, Recording& recording,
                                     GstElement* muxer);
    PipelineFailure Play();
    bool Attach(Recording& recording);
    EndedRecording End(Recording& recording);
    void Discard(Recording& recording);
    void TearDown();
    PipelineFailure Blame(GstObject* origin) const;
    // The selection a failure names; the video source for a failure of no device.
    const std::string& DeviceAt(PipelineFailure failure) const;
    void Warn(GstMessage* message);

    const DeviceLookup& m_devices;
    FrameCallback m_onFrame;
    PipelineRequest m_sources;  // what the running sources were built from

    GstPtr<GstElement> m_pipeline;
    // Kept to tell which device a bus error came from.
    GstPtr<GstElement> m_videoSource;
    GstPtr<GstElement> m_audioSource;
    // The recordings take their copies of the pictures and the sound here.
    GstPtr<GstElement> m_videoTee;
    GstPtr<GstElement> m_audioTee;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_sawPicture{false};  // since Start
    // A clip (file://) plays over and over in one go; its seeks go upstream from here.
    GstPtr<GstPad> m_clipEntry;
    std::atomic<bool> m_pictureSinceLoop{false};
    // The clip's segment now, and whether the one segment of its stream has gone on; on the
    // streaming thread.
    GstSegment m_clipSegment{};
    bool m_clipSegmentSent = false;

    mutable std::mutex m_recordingsMutex;  // the list, for the bus handler's blame
    std::vector<std::shared_ptr<Recording>> m_recordings;

    std::mutex m_frameMutex;
    bool m_deliverFrames = false;

    mutable std::mutex m_busMutex;
    PipelineFailure m_failure = PipelineFailure::None;
    std::string m_lastError;
    EndedCallback m_ended;
};

}  // namespace vyra
