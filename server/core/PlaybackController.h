#pragma once

#include <QObject>
#include <QTimer>

#include <array>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Cameras.h"
#include "server/engine/PlaybackEngine.h"
#include "server/engine/RecordingIndex.h"

namespace vyra {

// Playing the recordings back by time: the playback state, the playback time, the time slider's
// span and tics, and the sixteen playback engines. The buttons:
//   Play           forward in real time           Fast Forward   forward 4 times as fast
//   Play Reverse   backward in real time          Rewind         backward 4 times as fast
//   Pause          the picture of the moment      Stop           back to the live pictures
//   Previous/Next  to the previous or next recording start of the shown cameras, then on in
//                  real time
// Backward play shows a picture every 200 ms, stepping back 200 ms (800 ms at Rewind). The
// playback time and every camera follow one course through time, so each camera shows the
// picture of the playback time or the blank one. Where no camera has footage, playback goes on
// to the next footage of any camera; past the last, it pauses at its end (backward: at the first
// footage's start). From the live state, playback starts at the playback time when a shown
// camera's footage holds it with a little of it left to play, else at the newest recording start
// of the shown cameras (what was just recorded). Runs on the user-interface thread.
class PlaybackController {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    struct Hooks {
        // A line for every viewer.
        std::function<void(const std::string&)> broadcast;
        // Playback begins (true) or ends: the live pictures give way, or come back.
        std::function<void(bool playing)> playbackChanged;
        // The state, the time, the span or the tics changed: the window shows them again.
        std::function<void()> shownChanged;
        // The cameras the window shows now, in its order.
        std::function<std::vector<int>()> shownCameras;
    };

    static constexpr int kSliderRange = 1600;
    static constexpr double kFastRate = 4;
    static constexpr std::chrono::milliseconds kReverseStep{200};
    // Less footage than this after the playback time is no place to start playing from.
    static constexpr std::chrono::seconds kLeastToPlay{2};

    PlaybackController(std::array<std::mutex, kCameraCount>& cameraLocks, TileRepaintTarget& tiles,
                       std::filesystem::path videoFolder, Hooks hooks,
                       SteadyClock clock = SystemSteadyClock());
    ~PlaybackController();

    int State() const { return m_state; }
    std::time_t PlaybackTime() const { return m_time; }
    std::time_t SliderStart() const { return m_sliderStart; }
    std::time_t SliderEnd() const { return m_sliderEnd; }
    const std::vector<int>& Tics() const { return m_tics; }
    // Where the slider stands for the playback time; nothing while it has no span.
    std::optional<int> SliderPosition() const;
    PlaybackEngine& Engine(int camera) { return *m_engines.at(camera - 1); }
    // 1 to 16.
    static std::vector<int> AllCameras();

    // A playback button by its "PressButton" name; false for another name.
    bool PressButton(const std::string& name);
    // Plays from the moment (the archive browser's PLAY).
    void PlayFrom(std::time_t time);
    // Stores and tells the viewers the playback time; while playing back, goes there.
    void SetPlaybackTime(std::time_t time);
    // The time lines, "ClearTics " and the tics of the state report.
    std::vector<std::string> TimeAndTicLines() const;

private:
    enum class Motion { Still, Forward, Backward };

    // With m_index read for this press.
    void Start(int state, TimePoint from, Motion motion, double rate);
    // To the moment in the motion and at the rate there are.
    void GoTo(TimePoint from);
    void StopPlayback();
    void Drive(TimePoint from);
    // Forward: waits for the end of the footage, then goes on to the next or pauses.
    void KeepToFootage();
    void ChangeState(int state);
    void ShowSpanOf(TimePoint moment);
    void OnSecond();
    void OnReverseStep();
    TimePoint Now() const;
    std::vector<int> ShownCameras() const;
    // Where a press from the live pictures starts, in m_index.
    TimePoint FirstMoment() const;

    std::filesystem::path m_videoFolder;
    Hooks m_hooks;
    const SteadyClock m_clock;
    std::array<std::unique_ptr<PlaybackEngine>, kCameraCount> m_engines;
    std::shared_ptr<const RecordingIndex> m_index;

    int m_state = 0;
    Motion m_motion = Motion::Still;
    // The playback time to the millisecond while still or stepping backward; forward, the
    // course says it.
    TimePoint m_moment;
    PlaybackCourse m_course;
    double m_rate = 1;
    std::time_t m_time;
    std::time_t m_sliderStart;
    std::time_t m_sliderEnd;
    std::vector<int> m_tics;

    QObject m_context;
    QTimer m_secondTimer;
    QTimer m_reverseTimer;
    QTimer m_footageTimer;
};

}  // namespace vyra
