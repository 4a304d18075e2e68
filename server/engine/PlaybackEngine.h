#pragma once

#include <QImage>
#include <QRect>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/log/Log.h"
#include "server/engine/EnginePipelines.h"
#include "server/engine/FrameOutput.h"
#include "server/engine/RecordingIndex.h"
#include "server/engine/RequestWorker.h"

namespace vyra {

// One camera's playback: shows the camera's recordings from a moment on, into its tile and to
// its viewers, whatever the camera captures meanwhile. Playing forward it goes on into the
// camera's next recording; at a moment without footage it shows the blank picture. The
// user-interface thread says what to show; the engine's own thread (a RequestWorker) opens and
// seeks the files for the newest request, so sixteen cameras seek side by side. Pictures come on
// the player's streaming thread and go to the camera's FrameOutput.
class PlaybackEngine {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    // Hands a 320 x 240 blue-green-red frame to the camera's viewers; called under the camera
    // lock, with the rate the frames come at.
    using FrameSender = FrameOutput::FrameSender;

    // The players are RecordingPlayers unless a test gives its own.
    PlaybackEngine(int camera, std::mutex& cameraLock, TileRepaintTarget& tiles,
                   PlaybackPlayerFactory players = GStreamerPlaybackPlayers());
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // Plays forward from the moment at the rate (1 is real time), from the recording that holds
    // it or else the next one.
    void Play(std::shared_ptr<const RecordingIndex> index, TimePoint from, double rate);
    // Shows the one picture of the moment, or the blank picture when no recording holds it.
    void Show(std::shared_ptr<const RecordingIndex> index, TimePoint moment);
    // Shows nothing and closes what is open.
    void Stop();
    // Waits until the engine's thread has carried out the last request.
    bool WaitUntilSettled(std::chrono::milliseconds timeout);

    // The moment of the last picture shown; nothing while none is.
    std::optional<TimePoint> LastPictureTime() const;
    std::uint64_t PicturesShown() const { return m_pictures; }

    std::mutex& ImageLock() { return m_output.ImageLock(); }
    // Null while there is no picture.
    const QImage& CurrentImage() const { return m_output.CurrentImage(); }
    void SetTileRect(const QRect& tile);
    // The tile is drawn at most this often (as the live pictures are); 0 draws nothing.
    void SetDisplayFrameRate(int framesPerSecond);
    void SetFrameSender(FrameSender sender);

private:
    struct Request {
        enum class Mode { Off, Play, Show } mode = Mode::Off;
        std::shared_ptr<const RecordingIndex> index;
        TimePoint moment;
        double rate = 1;
    };
    enum Event : std::uint32_t { kFileEnded = 1 };

    void Ask(Request request);
    void OnFileEnded();
    void Carry(const Request& request);
    void PlayOn();
    bool OpenRecording(const IndexedRecording& recording, std::chrono::milliseconds offset,
                       bool playing, double rate);
    void CloseRecording();
    void TellPictureRate(double playRate);
    void OnPicture(std::chrono::milliseconds position, const std::uint8_t* bgr, std::size_t length,
                   const FrameKeeper& keeper);
    void Warn(const std::string& what, const std::filesystem::path& file);

    const int m_camera;
    const PlaybackPlayerFactory m_makePlayer;
    FrameOutput m_output;

    // What the pictures being delivered belong to, for their moment and the viewers' rate.
    std::atomic<TimePoint::rep> m_recordingStart{0};
    std::atomic<bool> m_showing{false};
    std::atomic<bool> m_still{false};  // one picture of a moment, not playing
    std::atomic<int> m_framesPerSecond{25};
    std::atomic<TimePoint::rep> m_lastPicture{0};
    std::atomic<std::uint64_t> m_pictures{0};

    // The engine's thread only.
    Request m_current;
    std::optional<IndexedRecording> m_playing;
    double m_playingRate = 1;  // the open player's forward rate
    std::unique_ptr<PlaybackPlayer> m_player;
    log::RepeatGuard m_warned;

    // Last, so that its thread stops before what it uses goes.
    RequestWorker m_worker;
};

}  // namespace vyra
