#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/CameraPipeline.h"
#include "platform/media/RecordingPlayer.h"

namespace vyra {

// What a CaptureEngine asks of its camera's pipeline (CameraPipeline says what each call does).
// Tests give the engine one of their own, so that sources fail, fall silent and come back when a
// test says so, without GStreamer.
class CapturePipeline {
public:
    using EndedCallback = CameraPipeline::EndedCallback;
    virtual ~CapturePipeline() = default;
    virtual PipelineFailure Start(const PipelineRequest& request) = 0;
    virtual bool Serves(const PipelineRequest& request) const = 0;
    virtual PipelineFailure BeginRecording(const PipelineRequest& request) = 0;
    virtual std::vector<EndedRecording> EndRecordings(bool keepNewest) = 0;
    virtual std::vector<EndedRecording> Stop() = 0;
    virtual std::string LastError() const = 0;
    virtual void SetEndedCallback(EndedCallback ended) = 0;
};

// Makes a pipeline whose frames go to onFrame; the devices outlive it.
using CapturePipelineFactory = std::function<std::unique_ptr<CapturePipeline>(
    const DeviceLookup& devices, FrameCallback onFrame)>;
// CameraPipeline.
CapturePipelineFactory GStreamerCapturePipelines();

// What a PlaybackEngine asks of its player (RecordingPlayer says what each call does).
class PlaybackPlayer {
public:
    virtual ~PlaybackPlayer() = default;
    virtual bool Open(const std::filesystem::path& file, std::chrono::milliseconds position,
                      double rate, bool playing) = 0;
    virtual bool Seek(std::chrono::milliseconds position) = 0;
    virtual bool SetRate(double rate) = 0;
    virtual bool Pause() = 0;
    virtual bool Resume() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual double FrameRate() const = 0;
};

using PlaybackPlayerFactory = std::function<std::unique_ptr<PlaybackPlayer>(
    RecordingPlayer::PictureCallback onPicture, RecordingPlayer::EndCallback onEnd)>;
// RecordingPlayer.
PlaybackPlayerFactory GStreamerPlaybackPlayers();

}  // namespace vyra
