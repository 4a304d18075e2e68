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
#include "server/engine/PlaybackCourse.h"
#include "server/engine/RecordingIndex.h"
#include "server/engine/RequestWorker.h"

namespace vyra {

// One camera's playback: shows the camera's recordings along a course through time, into its
// tile and to its viewers, whatever the camera captures meanwhile. At every moment it shows the
// picture of the course's moment, or the blank picture where the camera has no footage, and it
// opens the camera's next recording when the course reaches its start, so a camera never runs
// ahead of the playback time across a gap. The user-interface thread says what to show; the
// engine's own thread (a RequestWorker) opens and seeks the files for the newest request, so
// sixteen cameras seek side by side. Pictures come on the player's streaming thread and go to the
// camera's FrameOutput.
class PlaybackEngine {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    // Hands a 320 x 240 blue-green-red frame to the camera's viewers; called under the camera
    // lock, with the rate the frames come at.
    using FrameSender = FrameOutput::FrameSender;

    // Recording names are to the second: a file that ends less than this before the camera's
    // next recording begins keeps its last picture until then, instead of a blank flash.
    static constexpr std::chrono::seconds kNameResolution{1};
    // While blank, the blank picture goes to the viewers again this often, for those that
    // could not take it before.
    static constexpr std::chrono::seconds kBlankRepeat{1};

    // The players are RecordingPlayers and the clock the system's unless a test gives its own;
    // courses are read on that clock.
    PlaybackEngine(int camera, std::mutex& cameraLock, TileRepaintTarget& tiles,
                   PlaybackPlayerFactory players = GStreamerPlaybackPlayers(),
                   SteadyClock clock = SystemSteadyClock());
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // Plays forward along the course.
    void Play(std::shared_ptr<const RecordingIndex> index, PlaybackCourse course);
    // Shows the one picture of the moment, or the blank picture when no recording holds it.
    // Such pictures are asked about picturesPerSecond times a second, for the viewers' pacing.
    void Show(std::shared_ptr<const RecordingIndex> index, TimePoint moment,
              int picturesPerSecond = 1);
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
        PlaybackCourse course;
        int picturesPerSecond = 1;
    };
    enum Event : std::uint32_t { kFileEnded = 1 };

    void Ask(Request request);
    void Carry(const Request& request);
    void OnFileEnded();
    SteadyTime NextDue() const;
    void OnDue();
    TimePoint CourseNow() const;
    // Plays what the course holds now, after the recording that ended, if one did; else shows
    // the blank picture until the course reaches the camera's next recording.
    void Follow(const IndexedRecording* ended);
    bool PlayAt(const IndexedRecording& recording, TimePoint moment);
    bool ShowAt(const IndexedRecording& recording, TimePoint moment);
    bool IsOpen(const IndexedRecording& recording) const;
    bool OpenRecording(const IndexedRecording& recording, std::chrono::milliseconds offset,
                       double rate);
    void CloseRecording();
    void ShowBlank();
    void SendBlank();
    void TellPictureRate(double playRate);
    void OnPicture(std::chrono::milliseconds position, const std::uint8_t* bgr, std::size_t length,
                   const FrameKeeper& keeper);
    void Warn(const std::string& what, const std::filesystem::path& file);

    const int m_camera;
    const PlaybackPlayerFactory m_makePlayer;
    const SteadyClock m_clock;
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
    bool m_blank = false;                        // the blank picture is shown for the request
    SteadyTime m_nextStart = SteadyTime::max();  // the course reaches the next recording
    SteadyTime m_nextBlank = SteadyTime::max();  // the blank picture goes out again
    log::RepeatGuard m_warned;

    // Last, so that its thread stops before what it uses goes.
    RequestWorker m_worker;
};

}  // namespace vyra
