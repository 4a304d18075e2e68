/*
 * Adapts the GStreamer-backed CameraPipeline and RecordingPlayer to the interfaces the engines
 * work with. Each adapter owns its object by value and passes every call straight through, so
 * results, failures and call order are those of the wrapped object. The adapters are hidden in an
 * unnamed namespace, and other code gets them through the two factory functions at the end.
 */
#include "server/engine/EnginePipelines.h"

namespace vyra {
namespace {

class GStreamerCapture final : public CapturePipeline {
public:
    GStreamerCapture(const DeviceLookup& devices, FrameCallback onFrame)
        : m_pipeline(devices, std::move(onFrame)) {}

    PipelineFailure Start(const PipelineRequest& request) override {
        return m_pipeline.Start(request);
    }
    bool Serves(const PipelineRequest& request) const override {
        return m_pipeline.Serves(request);
    }
    PipelineFailure BeginRecording(const PipelineRequest& request) override {
        return m_pipeline.BeginRecording(request);
    }
    std::vector<EndedRecording> EndRecordings(bool keepNewest) override {
        return m_pipeline.EndRecordings(keepNewest);
    }
    std::vector<EndedRecording> Stop() override { return m_pipeline.Stop(); }
    std::string LastError() const override { return m_pipeline.LastError(); }
    void SetEndedCallback(EndedCallback ended) override {
        m_pipeline.SetEndedCallback(std::move(ended));
    }

private:
    // Held by value, so destroying the adapter destroys the pipeline too. The adapter adds no Stop
    // of its own on that path.
    CameraPipeline m_pipeline;
};

class GStreamerPlayer final : public PlaybackPlayer {
public:
    GStreamerPlayer(RecordingPlayer::PictureCallback onPicture, RecordingPlayer::EndCallback onEnd)
        : m_player(std::move(onPicture), std::move(onEnd)) {}

    bool Open(const std::filesystem::path& file, std::chrono::milliseconds position, double rate,
              bool playing) override {
        // Rate and playing convert into each other silently, so a swapped order here would still
        // compile.
        return m_player.Open(file, position, rate, playing);
    }
    bool Seek(std::chrono::milliseconds position) override { return m_player.Seek(position); }
    bool SetRate(double rate) override { return m_player.SetRate(rate); }
    bool Pause() override { return m_player.Pause(); }
    bool Resume() override { return m_player.Resume(); }
    void Close() override { m_player.Close(); }
    bool IsOpen() const override { return m_player.IsOpen(); }
    double FrameRate() const override { return m_player.FrameRate(); }

private:
    RecordingPlayer m_player;
};

}  // namespace

CapturePipelineFactory GStreamerCapturePipelines() {
    // The lambda captures nothing, so the factory can be copied, kept and called repeatedly, each
    // call giving a separate pipeline. The devices are passed on by reference, not copied here.
    return [](const DeviceLookup& devices, FrameCallback onFrame) {
        return std::make_unique<GStreamerCapture>(devices, std::move(onFrame));
    };
}

PlaybackPlayerFactory GStreamerPlaybackPlayers() {
    return [](RecordingPlayer::PictureCallback onPicture, RecordingPlayer::EndCallback onEnd) {
        // The caller receives this as a PlaybackPlayer pointer; the interface's virtual destructor
        // lets deleting it destroy the wrapped player as well.
        return std::make_unique<GStreamerPlayer>(std::move(onPicture), std::move(onEnd));
    };
}

}  // namespace vyra
