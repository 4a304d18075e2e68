#include "server/core/PlaybackController.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>

#include "protocol/ControlProtocol.h"
#include "protocol/StateTexts.h"

namespace vyra {
namespace {

using std::chrono::system_clock;

// Just before a recording's end: where its last picture is shown.
constexpr std::chrono::milliseconds kLastPicture{1};
// Backward play asks a picture of every camera at each step.
constexpr int kReversePictures = 1000 / PlaybackController::kReverseStep.count();

std::time_t ToTime(system_clock::time_point moment) {
    return system_clock::to_time_t(moment);
}

// The latest start among the cameras' recordings; nothing when they have none.
std::optional<system_clock::time_point> NewestStart(const RecordingIndex& index,
                                                    const std::vector<int>& cameras) {
    std::optional<system_clock::time_point> newest;
    for (int camera : cameras) {
        const auto& recordings = index.Recordings(camera);
        // Looking at back() alone relies on the index keeping a camera's recordings in order of
        // their start.
        if (!recordings.empty() && (!newest || recordings.back().start > *newest)) {
            newest = recordings.back().start;
        }
    }
    return newest;
}

}  // namespace

PlaybackController::PlaybackController(std::array<std::mutex, kCameraCount>& cameraLocks,
                                       TileRepaintTarget& tiles, std::filesystem::path videoFolder,
                                       Hooks hooks, SteadyClock clock)
    : m_videoFolder(std::move(videoFolder)),
      m_hooks(std::move(hooks)),
      m_clock(std::move(clock)),
      m_time(ToLocalTime(CalendarTime{})),
      m_sliderStart(m_time),
      m_sliderEnd(m_time) {
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        m_engines[camera - 1] = std::make_unique<PlaybackEngine>(
            camera, cameraLocks[camera - 1], tiles, GStreamerPlaybackPlayers(), m_clock);
    }
    m_moment = system_clock::from_time_t(m_time);
    m_secondTimer.setInterval(1000);
    QObject::connect(&m_secondTimer, &QTimer::timeout, &m_context, [this] { OnSecond(); });
    m_reverseTimer.setInterval(kReverseStep);
    QObject::connect(&m_reverseTimer, &QTimer::timeout, &m_context, [this] { OnReverseStep(); });
    m_footageTimer.setSingleShot(true);
    m_footageTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_footageTimer, &QTimer::timeout, &m_context, [this] { KeepToFootage(); });
}

PlaybackController::~PlaybackController() = default;

// An example: with a span from 06:00 to 18:00, 43200 s, the time 09:00 lies 10800 s in, and 10800
// * 1600 / 43200 gives 400. A time outside the span, possible when it is set from the live state,
// is held at the nearer end.
std::optional<int> PlaybackController::SliderPosition() const {
    if (m_sliderEnd <= m_sliderStart) {
        return std::nullopt;
    }
    const double position = static_cast<double>(m_time - m_sliderStart) * kSliderRange /
                            static_cast<double>(m_sliderEnd - m_sliderStart);
    return std::clamp(static_cast<int>(position), 0, kSliderRange);
}

bool PlaybackController::PressButton(const std::string& name) {
    const bool live = m_state == PlaybackNone;
    // Handled before the archive is read, since stopping needs no index. Stop from the live
    // pictures is a known button too and returns true without doing anything.
    if (name == "Stop") {
        if (!live) {
            StopPlayback();
        }
        return true;
    }
    static const std::set<std::string, std::less<>> kMoves = {
        "Play", "FastForward", "PlayReverse", "Rewind", "Pause", "Previous", "Next"};
    // Unknown names leave here, before the cost of reading the folder.
    if (!kMoves.contains(name)) {
        return false;
    }
    // Pausing the live pictures would show nothing of the archive.
    if (name == "Pause" && live) {
        return true;
    }
    // The archive as it is now, read once a press: recordings finished since the last press are
    // found.
    m_index = std::make_shared<RecordingIndex>(RecordingIndex::Read(m_videoFolder));
    // Taken before Start, because Now() depends on the motion that this press is about to replace.
    // FirstMoment needs the index read just above.
    const TimePoint from = live ? FirstMoment() : Now();
    if (name == "Play") {
        Start(PlaybackPlay, from, Motion::Forward, 1);
    } else if (name == "FastForward") {
        Start(PlaybackFastForward, from, Motion::Forward, kFastRate);
    } else if (name == "PlayReverse") {
        Start(PlaybackPlayReverse, from, Motion::Backward, 1);
    } else if (name == "Rewind") {
        Start(PlaybackRewind, from, Motion::Backward, kFastRate);
    } else if (name == "Pause") {
        Start(PlaybackPause, from, Motion::Still, 1);
    } else {
        const auto target =
            name == "Next" ? m_index->NextStart(ShownCameras(), from)
                           : m_index->PreviousStart(ShownCameras(), from, std::chrono::seconds(2));
        // With no start to go to, the press changes neither state nor motion: live stays live, and
        // a running playback goes on. It still counts as handled.
        if (target) {
            Start(name == "Next" ? PlaybackNext : PlaybackPrevious, *target, Motion::Forward, 1);
        }
    }
    return true;
}

// Starts at exactly the given time, even where no recording holds it, unlike a press of Play from
// the live pictures, which may move to the newest recording.
void PlaybackController::PlayFrom(std::time_t time) {
    m_index = std::make_shared<RecordingIndex>(RecordingIndex::Read(m_videoFolder));
    Start(PlaybackPlay, system_clock::from_time_t(time), Motion::Forward, 1);
}

void PlaybackController::SetPlaybackTime(std::time_t time) {
    if (m_state != PlaybackNone) {
        GoTo(system_clock::from_time_t(time));
        return;
    }
    m_time = time;
    m_moment = system_clock::from_time_t(time);
    m_hooks.broadcast(TimeLineFor("m_timePlayback", time));
    m_hooks.shownChanged();
}

std::vector<std::string> PlaybackController::TimeAndTicLines() const {
    std::vector<std::string> lines = {TimeLineFor("m_timePlayback", m_time),
                                      TimeLineFor("m_timeSliderStart", m_sliderStart),
                                      TimeLineFor("m_timeSliderEnd", m_sliderEnd), "ClearTics "};
    // The tics follow "ClearTics ", so a viewer that receives the report again does not pile them
    // up. A tic at 400 gives "SetTic 400 ".
    for (int tic : m_tics) {
        lines.push_back("SetTic " + std::to_string(tic) + " ");
    }
    return lines;
}

void PlaybackController::Start(int state, TimePoint from, Motion motion, double rate) {
    const bool entering = m_state == PlaybackNone;
    if (entering) {
        m_hooks.playbackChanged(true);
    }
    m_motion = motion;
    m_rate = rate;
    ChangeState(state);
    GoTo(from);
}

void PlaybackController::GoTo(TimePoint from) {
    m_moment = from;
    m_course = PlaybackCourse{from, m_clock(), m_motion == Motion::Forward ? m_rate : 0};
    m_time = ToTime(from);
    m_hooks.broadcast(TimeLineFor("m_timePlayback", m_time));
    ShowSpanOf(from);
    Drive(from);
    m_secondTimer.start();
    if (m_motion == Motion::Backward) {
        m_reverseTimer.start();
    } else {
        m_reverseTimer.stop();
    }
    m_hooks.shownChanged();
    KeepToFootage();
}

void PlaybackController::KeepToFootage() {
    m_footageTimer.stop();
    if (m_motion != Motion::Forward || !m_index) {
        return;
    }
    const TimePoint moment = Now();
    if (const auto end = m_index->EndOfFootage(moment)) {
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(m_course.When(*end) - m_clock());
        m_footageTimer.start(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
            wait.count(), 0, std::numeric_limits<int>::max())));
        return;
    }
    // No camera has footage here.
    if (const auto next = m_index->NextStart(AllCameras(), moment)) {
        GoTo(*next);
        return;
    }
    const auto last = m_index->LastEndBefore(moment);
    Start(PlaybackPause, last ? *last - kLastPicture : moment, Motion::Still, 1);
}

void PlaybackController::StopPlayback() {
    m_secondTimer.stop();
    m_reverseTimer.stop();
    m_footageTimer.stop();
    for (auto& engine : m_engines) {
        engine->Stop();
    }
    m_motion = Motion::Still;
    ChangeState(PlaybackNone);
    m_index.reset();
    m_hooks.playbackChanged(false);
    m_hooks.shownChanged();
}

void PlaybackController::Drive(TimePoint from) {
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        if (m_motion == Motion::Forward) {
            Engine(camera).Play(m_index, m_course);
        } else {
            Engine(camera).Show(m_index, from, m_motion == Motion::Backward ? kReversePictures : 1);
        }
    }
}

void PlaybackController::ChangeState(int state) {
    m_state = state;
    m_hooks.broadcast(PlaybackStateText(state));
}

void PlaybackController::ShowSpanOf(TimePoint moment) {
    if (!m_index) {
        return;
    }
    const auto [start, end] = m_index->DaySpan(moment);
    std::vector<int> tics = m_index->Tics(start, end, kSliderRange);
    // An unchanged span with the same tics sends nothing, so seeking within one day does not
    // repeat the lines to the viewers.
    if (ToTime(start) == m_sliderStart && ToTime(end) == m_sliderEnd && tics == m_tics) {
        return;
    }
    m_sliderStart = ToTime(start);
    m_sliderEnd = ToTime(end);
    m_tics = std::move(tics);
    m_hooks.broadcast(TimeLineFor("m_timeSliderStart", m_sliderStart));
    m_hooks.broadcast(TimeLineFor("m_timeSliderEnd", m_sliderEnd));
    m_hooks.broadcast("ClearTics ");
    for (int tic : m_tics) {
        m_hooks.broadcast("SetTic " + std::to_string(tic) + " ");
    }
}

void PlaybackController::OnSecond() {
    if (m_motion == Motion::Still) {
        return;
    }
    if (m_motion == Motion::Forward) {
        m_moment = Now();
    }
    m_time = ToTime(m_moment);
    m_hooks.broadcast(TimeLineFor("m_timePlayback", m_time));
    if (m_time < m_sliderStart || m_time >= m_sliderEnd) {
        ShowSpanOf(m_moment);
    }
    m_hooks.shownChanged();
}

void PlaybackController::OnReverseStep() {
    const auto step = std::chrono::duration_cast<system_clock::duration>(kReverseStep * m_rate);
    TimePoint moment = m_moment - step;
    // Where no camera has footage, back to where one has; before the first, wait at its start.
    if (!m_index->EndOfFootage(moment)) {
        const auto last = m_index->LastEndBefore(moment);
        if (!last) {
            Start(PlaybackPause, m_index->NextStart(AllCameras(), moment).value_or(m_moment),
                  Motion::Still, 1);
            return;
        }
        moment = *last - kLastPicture;
    }
    m_moment = moment;
    Drive(m_moment);
}

PlaybackController::TimePoint PlaybackController::Now() const {
    return m_motion == Motion::Forward ? m_course.At(m_clock()) : m_moment;
}

std::vector<int> PlaybackController::ShownCameras() const {
    return m_hooks.shownCameras ? m_hooks.shownCameras() : AllCameras();
}

std::vector<int> PlaybackController::AllCameras() {
    std::vector<int> all;
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        all.push_back(camera);
    }
    return all;
}

PlaybackController::TimePoint PlaybackController::FirstMoment() const {
    const RecordingIndex& index = *m_index;
    const TimePoint current = system_clock::from_time_t(m_time);
    const std::vector<int> cameras = ShownCameras();
    for (int camera : cameras) {
        const IndexedRecording* holding = index.At(camera, current);
        if (holding != nullptr && holding->end - current >= kLeastToPlay) {
            return current;
        }
    }
    return NewestStart(index, cameras).value_or(current);
}

}  // namespace vyra
