/*
 * Plays one camera's recordings on a thread of its own. Callers leave a request, which replaces
 * one still waiting, and Run picks it up: Carry looks up the recording in the request's index and
 * seeks or opens it, and when a file ends PlayOn moves to the next. The player hands its pictures
 * to OnPicture, which dates them, stores them for the tile and passes them to the viewers.
 * Requests are guarded by m_requestMutex, the picture by m_imageLock and the sender by the shared
 * camera lock.
 */
#include "server/engine/PlaybackEngine.h"

#include <algorithm>
#include <cmath>

#include "protocol/Cameras.h"
#include "server/engine/FrameImage.h"

namespace vyra {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

}  // namespace

// The thread starts inside the constructor, so m_thread has to stay the last member: the fields
// Run uses are initialised before it.
PlaybackEngine::PlaybackEngine(int camera, std::mutex& cameraLock, TileRepaintTarget& tiles)
    : m_camera(camera), m_cameraLock(cameraLock), m_tiles(tiles), m_thread([this] { Run(); }) {}

PlaybackEngine::~PlaybackEngine() {
    {
        std::lock_guard guard(m_requestMutex);
        m_quitting = true;
    }
    m_requestChanged.notify_all();
    m_thread.join();
}

void PlaybackEngine::Play(std::shared_ptr<const RecordingIndex> index, TimePoint from,
                          double rate) {
    Ask({Request::Mode::Play, std::move(index), from, rate});
}

void PlaybackEngine::Show(std::shared_ptr<const RecordingIndex> index, TimePoint moment) {
    Ask({Request::Mode::Show, std::move(index), moment, 1});
}

void PlaybackEngine::Stop() {
    Ask({});
}

void PlaybackEngine::Ask(Request request) {
    // The time shown is the new request's once its first picture comes.
    m_lastPicture = 0;
    {
        std::lock_guard guard(m_requestMutex);
        m_request = std::move(request);
        ++m_requestNumber;
    }
    m_requestChanged.notify_all();
}

// False means the timeout passed first. Settled means that Carry has returned; the picture itself
// may arrive later, and a request made during the wait has to be carried out too.
bool PlaybackEngine::WaitUntilSettled(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_requestMutex);
    return m_requestChanged.wait_for(lock, timeout,
                                     [this] { return m_carriedNumber == m_requestNumber; });
}

std::optional<PlaybackEngine::TimePoint> PlaybackEngine::LastPictureTime() const {
    const TimePoint::rep last = m_lastPicture;
    if (last == 0) {
        return std::nullopt;
    }
    return TimePoint(TimePoint::duration(last));
}

void PlaybackEngine::SetTileRect(const QRect& tile) {
    std::lock_guard guard(m_imageLock);
    m_tile = tile;
}

void PlaybackEngine::SetDisplayFrameRate(int framesPerSecond) {
    m_displayFrameRate = framesPerSecond;
}

// Taking the camera lock waits for a send in progress, so once this returns the former sender is
// no longer called.
void PlaybackEngine::SetFrameSender(FrameSender sender) {
    std::lock_guard guard(m_cameraLock);
    m_frameSender = std::move(sender);
}

void PlaybackEngine::Run() {
    std::unique_lock lock(m_requestMutex);
    while (true) {
        m_requestChanged.wait(
            lock, [this] { return m_quitting || m_ended || m_carriedNumber != m_requestNumber; });
        if (m_quitting) {
            break;
        }
        if (m_carriedNumber != m_requestNumber) {
            const Request request = m_request;
            const std::uint64_t number = m_requestNumber;
            // An end reported until now belongs to the recording being replaced and must not make
            // PlayOn skip ahead from the new one.
            m_ended = false;
            // Files are opened without the mutex, as Ask and the player's end callback both need
            // it.
            lock.unlock();
            Carry(request);
            lock.lock();
            // The number was copied before unlocking. If request 6 arrives while 5 is carried out,
            // this stores 5, the two numbers still differ and the loop takes 6 next.
            m_carriedNumber = number;
            m_requestChanged.notify_all();
        } else {
            m_ended = false;
            lock.unlock();
            PlayOn();
            lock.lock();
        }
    }
    lock.unlock();
    CloseRecording();
}

void PlaybackEngine::Carry(const Request& request) {
    m_current = request;
    m_still = request.mode == Request::Mode::Show;
    const IndexedRecording* recording = nullptr;
    if (request.index && request.mode == Request::Mode::Play) {
        recording = request.index->AtOrAfter(m_camera, request.moment);
    } else if (request.index && request.mode == Request::Mode::Show) {
        recording = request.index->At(m_camera, request.moment);
    }
    if (recording == nullptr) {
        // Closing first clears m_showing, so OnPicture turns away later pictures before the image
        // is blanked.
        CloseRecording();
        {
            std::lock_guard guard(m_imageLock);
            m_image = QImage();
        }
        m_lastPicture = 0;
        m_tiles.RepaintTile(m_camera);
        return;
    }
    // AtOrAfter may give a recording that starts later: for 10:00 and a start at 10:05 the
    // difference is -5 minutes, raised to 0, the file's beginning. For 10:07 it is 120000 ms.
    const milliseconds offset =
        std::max(milliseconds(0), duration_cast<milliseconds>(request.moment - recording->start));
    const bool playing = request.mode == Request::Mode::Play;
    if (m_playing && m_playing->file == recording->file && m_player && m_player->IsOpen()) {
        // The same file: a seek is enough. A new rate first, as it goes on from the picture
        // shown and the seek then moves away from it.
        m_player->Pause();
        if (playing && request.rate != m_playingRate) {
            m_player->SetRate(request.rate);
            m_playingRate = request.rate;
        }
        m_player->Seek(offset);
        if (playing) {
            TellPictureRate(request.rate);
            m_player->Resume();
        }
        return;
    }
    if (!OpenRecording(*recording, offset, playing, request.rate) && playing) {
        PlayOn();
    }
}

void PlaybackEngine::PlayOn() {
    if (m_current.mode != Request::Mode::Play || !m_current.index || !m_playing) {
        return;
    }
    // The camera's next recordings, until one opens.
    const IndexedRecording* next = m_current.index->After(m_camera, *m_playing);
    while (next != nullptr) {
        if (OpenRecording(*next, milliseconds(0), true, m_current.rate)) {
            return;
        }
        next = m_current.index->After(m_camera, *next);
    }
    // The last footage ends: its last picture stays.
}

bool PlaybackEngine::OpenRecording(const IndexedRecording& recording, milliseconds offset,
                                   bool playing, double rate) {
    if (!m_player) {
        m_player = std::make_unique<RecordingPlayer>(
            [this](milliseconds position, const std::uint8_t* bgr, std::size_t length,
                   const FrameKeeper& keeper) { OnPicture(position, bgr, length, keeper); },
            [this](bool, const std::string&) {
                {
                    // The callback just raises a flag; Run then calls PlayOn on the engine's
                    // thread, where files are opened and closed.
                    std::lock_guard guard(m_requestMutex);
                    m_ended = true;
                }
                m_requestChanged.notify_all();
            });
    }
    m_player->Close();
    // Changed after the old file is closed, so that its pictures are not dated from the new start.
    // m_showing is set before Open so that a picture arriving before that returns is not dropped.
    m_recordingStart = recording.start.time_since_epoch().count();
    m_showing = true;
    // Set before opening, even if that fails: PlayOn searches from m_playing, so a file that does
    // not open is stepped over.
    m_playing = recording;
    m_playingRate = rate;
    if (!m_player->Open(recording.file, offset, rate, playing)) {
        m_showing = false;
        return false;
    }
    TellPictureRate(playing ? rate : 1);
    return true;
}

// The rate the pictures come at, for the viewers' pacing: the file's, times the play rate.
void PlaybackEngine::TellPictureRate(double playRate) {
    // 25 frames a second at half speed give 12.5, rounded to 13; a very slow rate still reports 1.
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

void PlaybackEngine::OnPicture(milliseconds position, const std::uint8_t* bgr, std::size_t length,
                               const FrameKeeper& keeper) {
    // KeepFrame reads a fixed number of bytes, so a picture of another length has to stop here.
    if (!m_showing || length != kFrameBytes || bgr == nullptr) {
        return;
    }
    const TimePoint moment = TimePoint(TimePoint::duration(m_recordingStart.load())) +
                             duration_cast<TimePoint::duration>(position);
    m_lastPicture = moment.time_since_epoch().count();
    const std::uint64_t counter = m_pictures++;
    bool shown = false;
    {
        std::lock_guard guard(m_imageLock);
        KeepFrame(m_image, bgr, keeper);
        // A paused picture is always drawn.
        shown = m_tile.width() > 0 && m_tile.height() > 0 &&
                (m_still || IsRepaintDue(static_cast<std::uint32_t>(counter), m_framesPerSecond,
                                         m_displayFrameRate));
    }
    if (shown) {
        m_tiles.RepaintTile(m_camera);
    }
    std::lock_guard guard(m_cameraLock);
    if (m_frameSender) {
        m_frameSender(bgr, m_frameCounter++, m_framesPerSecond);
    }
}

}  // namespace vyra
