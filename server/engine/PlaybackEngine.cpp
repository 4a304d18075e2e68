/*
 * Carries out playback requests for one camera. Play, Show and Stop each pass a Request to the
 * worker, whose thread runs Carry, and later OnFileEnded and OnDue, against m_current. Follow
 * chooses the recording for the course's moment, or shows the blank picture and sets m_nextStart,
 * which NextDue reports so that the worker wakes in time. Pictures take another path: OnPicture
 * runs on the player's thread and learns what they belong to from atomics, which therefore have to
 * be set before the player delivers.
 */
#include "server/engine/PlaybackEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "protocol/Cameras.h"

namespace vyra {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// A moment before the recording's start gives 0, and fractions of a millisecond are cut off:
// 12.3456 s into the file is 12345 ms.
milliseconds OffsetIn(const IndexedRecording& recording, PlaybackEngine::TimePoint moment) {
    return std::max(milliseconds(0), duration_cast<milliseconds>(moment - recording.start));
}

}  // namespace

// The worker gets m_clock because the parameter has already been moved from. Its reactions use the
// other members, which are all built before it.
PlaybackEngine::PlaybackEngine(int camera, std::mutex& cameraLock, TileRepaintTarget& tiles,
                               PlaybackPlayerFactory players, SteadyClock clock)
    : m_camera(camera),
      m_makePlayer(std::move(players)),
      m_clock(std::move(clock)),
      m_output(camera, cameraLock, tiles, 30),
      m_worker(RequestWorker::Reactions{[this](std::uint32_t) { OnFileEnded(); },
                                        [this] { return NextDue(); }, [this] { OnDue(); }},
               m_clock) {}

PlaybackEngine::~PlaybackEngine() {
    // In place of whatever request waits.
    m_worker.Ask([this] { CloseRecording(); });
    m_worker.Quit();
}

void PlaybackEngine::Play(std::shared_ptr<const RecordingIndex> index, PlaybackCourse course) {
    Ask({Request::Mode::Play, std::move(index), course, 1});
}

void PlaybackEngine::Show(std::shared_ptr<const RecordingIndex> index, TimePoint moment,
                          int picturesPerSecond) {
    // At rate 0 the course stays at the moment whatever the clock says, so Carry can read it
    // straight from course.from.
    Ask({Request::Mode::Show, std::move(index), PlaybackCourse{moment, m_clock(), 0},
         picturesPerSecond});
}

void PlaybackEngine::Stop() {
    Ask({});
}

void PlaybackEngine::Ask(Request request) {
    // The time shown is the new request's once its first picture comes.
    m_lastPicture = 0;
    m_worker.Ask([this, request = std::move(request)] { Carry(request); });
}

bool PlaybackEngine::WaitUntilSettled(std::chrono::milliseconds timeout) {
    return m_worker.WaitUntilSettled(timeout);
}

std::optional<PlaybackEngine::TimePoint> PlaybackEngine::LastPictureTime() const {
    const TimePoint::rep last = m_lastPicture;
    // 0 stands for no picture.
    if (last == 0) {
        return std::nullopt;
    }
    return TimePoint(TimePoint::duration(last));
}

void PlaybackEngine::SetTileRect(const QRect& tile) {
    m_output.SetTileRect(tile);
}

void PlaybackEngine::SetDisplayFrameRate(int framesPerSecond) {
    m_output.SetDisplayFrameRate(framesPerSecond);
}

void PlaybackEngine::SetFrameSender(FrameSender sender) {
    m_output.SetFrameSender(std::move(sender));
}

void PlaybackEngine::Warn(const std::string& what, const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    if (m_warned.IsNew(name, what)) {
        char camera[16];
        std::snprintf(camera, sizeof camera, "camera %02d", m_camera);
        log::Warning(log::Category::Playback,
                     std::string(camera) + ": recording " + name + " " + what);
    }
}

void PlaybackEngine::Carry(const Request& request) {
    m_current = request;
    // The previous request's next start must not open a file for this one.
    m_nextStart = SteadyTime::max();
    m_still = request.mode == Request::Mode::Show;
    if (request.mode == Request::Mode::Off || !request.index) {
        CloseRecording();
        // Ends the repeats of the blank picture, as NextDue minds m_nextBlank only while this is
        // set.
        m_blank = false;
        m_output.ClearPicture();
        m_lastPicture = 0;
        m_output.RepaintTile();
        return;
    }
    if (request.mode == Request::Mode::Play) {
        Follow(nullptr);
        return;
    }
    // Unlike Play, a still never moves on to a later recording: if none holds the moment, or the
    // file will not open, the blank picture is shown.
    const IndexedRecording* recording = request.index->At(m_camera, request.course.from);
    if (recording == nullptr || !ShowAt(*recording, request.course.from)) {
        ShowBlank();
    }
}

void PlaybackEngine::OnFileEnded() {
    // The player has said why a file stopped, if it failed; here it only means going on.
    if (m_current.mode != Request::Mode::Play || !m_playing) {
        return;
    }
    // A copy, because Follow may replace or reset m_playing while it still holds the pointer.
    const IndexedRecording ended = *m_playing;
    Follow(&ended);
}

SteadyTime PlaybackEngine::NextDue() const {
    return std::min(m_nextStart, m_blank ? m_nextBlank : SteadyTime::max());
}

void PlaybackEngine::OnDue() {
    const SteadyTime now = m_clock();
    if (now >= m_nextStart) {
        // Cleared before Follow, which sets it only when it has to wait. Left as it was, it would
        // stay due after a recording began to play.
        m_nextStart = SteadyTime::max();
        Follow(nullptr);
    }
    if (m_blank && now >= m_nextBlank) {
        SendBlank();
    }
}

PlaybackEngine::TimePoint PlaybackEngine::CourseNow() const {
    return m_current.course.At(m_clock());
}

void PlaybackEngine::Follow(const IndexedRecording* ended) {
    const RecordingIndex& index = *m_current.index;
    const TimePoint moment = CourseNow();
    // After a file has ended, the search goes on by its place in the list, not by time. If a file
    // named until 10:05:00 runs out at 10:04:58, AtOrAfter would give that same file again.
    const IndexedRecording* next =
        ended != nullptr ? index.After(m_camera, *ended) : index.AtOrAfter(m_camera, moment);
    // The recordings the course is in, earliest first, until one plays; those it has passed
    // already (one that did not play, a file shorter than its name says) are left behind.
    for (; next != nullptr && next->start <= moment; next = index.After(m_camera, *next)) {
        if (moment < next->end && PlayAt(*next, moment)) {
            return;
        }
    }
    // Here next is the first recording the course has not reached. At rate 2, one that starts 10 s
    // ahead is due in 5 s; at rate 0 it never is.
    m_nextStart = next != nullptr ? m_current.course.When(next->start) : SteadyTime::max();
    // Measured from where the course stands now, not from the end in the file's name: 0.5 s before
    // the next start keeps the last picture, a full second does not.
    const bool seam = ended != nullptr && next != nullptr && next->start - moment < kNameResolution;
    if (!seam) {
        ShowBlank();
    }
}

// False only when the file cannot be opened, which lets Follow try the next one. A failed seek is
// logged and playback goes on from where the player stands.
bool PlaybackEngine::PlayAt(const IndexedRecording& recording, TimePoint moment) {
    const double rate = m_current.course.rate;
    if (IsOpen(recording)) {
        // A new rate first, as it goes on from the picture shown and the seek then moves away
        // from it.
        m_player->Pause();
        if (rate != m_playingRate) {
            m_player->SetRate(rate);
            m_playingRate = rate;
        }
        if (!m_player->Seek(OffsetIn(recording, moment))) {
            Warn("cannot be sought", recording.file);
        }
    } else {
        const milliseconds offset = OffsetIn(recording, moment);
        if (!OpenRecording(recording, offset, rate)) {
            return false;
        }
        // Opening took a while, and the course went on meanwhile.
        const milliseconds now = OffsetIn(recording, CourseNow());
        if (now != offset && !m_player->Seek(now)) {
            Warn("cannot be sought", recording.file);
        }
    }
    m_blank = false;
    TellPictureRate(rate);
    // Last, so that the pictures of the running file already go out with the new rate.
    m_player->Resume();
    return true;
}

bool PlaybackEngine::ShowAt(const IndexedRecording& recording, TimePoint moment) {
    const milliseconds offset = OffsetIn(recording, moment);
    if (IsOpen(recording)) {
        m_player->Pause();
        if (!m_player->Seek(offset)) {
            Warn("cannot be sought", recording.file);
        }
    } else if (!OpenRecording(recording, offset, 1)) {
        return false;
    }
    m_blank = false;
    m_framesPerSecond = std::max(1, m_current.picturesPerSecond);
    return true;
}

bool PlaybackEngine::IsOpen(const IndexedRecording& recording) const {
    // Compared by path, since a request may bring a newer index with its own entry for the same
    // file.
    return m_playing && m_playing->file == recording.file && m_player && m_player->IsOpen();
}

// Opened paused at the offset; PlayAt lets it go on.
bool PlaybackEngine::OpenRecording(const IndexedRecording& recording, milliseconds offset,
                                   double rate) {
    // One player is made at the first opening and used for every later file. Its end of file is
    // only told to the worker, because Follow closes and opens the player and touches members that
    // belong to the engine's thread.
    if (!m_player) {
        m_player = m_makePlayer(
            [this](milliseconds position, const std::uint8_t* bgr, std::size_t length,
                   const FrameKeeper& keeper) { OnPicture(position, bgr, length, keeper); },
            [this](bool, const std::string&) { m_worker.Tell(kFileEnded); });
    }
    // Closed before m_recordingStart changes, as OnPicture dates each picture by it and would
    // place the old file's pictures in the new recording.
    m_player->Close();
    m_recordingStart = recording.start.time_since_epoch().count();
    // Set before Open, so that a picture arriving before Open returns is not dropped.
    m_showing = true;
    m_playing = recording;
    m_playingRate = rate;
    if (!m_player->Open(recording.file, offset, rate, false)) {
        // The player says why.
        m_showing = false;
        m_playing.reset();
        return false;
    }
    return true;
}

// The rate the pictures come at, for the viewers' pacing: the file's, times the play rate.
void PlaybackEngine::TellPictureRate(double playRate) {
    // 25 pictures a second at half speed give 12.5, rounded to 13; very slow play still gives 1.
    m_framesPerSecond =
        std::max(1, static_cast<int>(std::lround(m_player->FrameRate() * playRate)));
}

void PlaybackEngine::CloseRecording() {
    if (m_player) {
        m_player->Close();
    }
    m_showing = false;
    m_playing.reset();
}

void PlaybackEngine::ShowBlank() {
    // Already blank means nothing is open and the repeats are running, so a further call must not
    // restart them.
    if (m_blank) {
        return;
    }
    m_blank = true;
    CloseRecording();
    m_output.ClearPicture();
    m_lastPicture = 0;
    m_output.RepaintTile();
    SendBlank();
}

void PlaybackEngine::SendBlank() {
    // The number is read but not used up, so PicturesShown counts only pictures from recordings.
    m_output.SendBlankPicture(static_cast<std::uint32_t>(m_pictures.load()));
    m_nextBlank = m_clock() + kBlankRepeat;
}

void PlaybackEngine::OnPicture(milliseconds position, const std::uint8_t* bgr, std::size_t length,
                               const FrameKeeper& keeper) {
    // Turns away pictures that arrive once CloseRecording has cleared m_showing, and those of any
    // other size than the output's frame.
    if (!m_showing || length != kFrameBytes || bgr == nullptr) {
        return;
    }
    const TimePoint moment = TimePoint(TimePoint::duration(m_recordingStart.load())) +
                             duration_cast<TimePoint::duration>(position);
    m_lastPicture = moment.time_since_epoch().count();
    const std::uint64_t counter = m_pictures++;
    // A paused picture is always drawn.
    m_output.Deliver(bgr, keeper, static_cast<std::uint32_t>(counter), m_framesPerSecond, m_still);
}

}  // namespace vyra
