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

}  // namespace

PlaybackEngine::PlaybackEngine(int camera, std::mutex& cameraLock, TileRepaintTarget& tiles,
                               PlaybackPlayerFactory players)
    : m_camera(camera),
      m_makePlayer(std::move(players)),
      m_output(camera, cameraLock, tiles, 30),
      m_worker(RequestWorker::Reactions{[this](std::uint32_t) { OnFileEnded(); }, {}, {}}) {}

PlaybackEngine::~PlaybackEngine() {
    // In place of whatever request waits.
    m_worker.Ask([this] { CloseRecording(); });
    m_worker.Quit();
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
    m_worker.Ask([this, request = std::move(request)] { Carry(request); });
}

bool PlaybackEngine::WaitUntilSettled(std::chrono::milliseconds timeout) {
    return m_worker.WaitUntilSettled(timeout);
}

std::optional<PlaybackEngine::TimePoint> PlaybackEngine::LastPictureTime() const {
    const TimePoint::rep last = m_lastPicture;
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

void PlaybackEngine::OnFileEnded() {
    // The player has said why a file stopped, if it failed; here it only means going on.
    PlayOn();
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
    m_still = request.mode == Request::Mode::Show;
    const IndexedRecording* recording = nullptr;
    if (request.index && request.mode == Request::Mode::Play) {
        recording = request.index->AtOrAfter(m_camera, request.moment);
    } else if (request.index && request.mode == Request::Mode::Show) {
        recording = request.index->At(m_camera, request.moment);
    }
    if (recording == nullptr) {
        CloseRecording();
        m_output.ClearPicture();
        m_lastPicture = 0;
        m_output.RepaintTile();
        return;
    }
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
        if (!m_player->Seek(offset)) {
            Warn("cannot be sought", recording->file);
        }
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
        m_player = m_makePlayer(
            [this](milliseconds position, const std::uint8_t* bgr, std::size_t length,
                   const FrameKeeper& keeper) { OnPicture(position, bgr, length, keeper); },
            [this](bool, const std::string&) { m_worker.Tell(kFileEnded); });
    }
    m_player->Close();
    m_recordingStart = recording.start.time_since_epoch().count();
    m_showing = true;
    m_playing = recording;
    m_playingRate = rate;
    if (!m_player->Open(recording.file, offset, rate, playing)) {
        // The player says why.
        m_showing = false;
        return false;
    }
    TellPictureRate(playing ? rate : 1);
    return true;
}

// The rate the pictures come at, for the viewers' pacing: the file's, times the play rate.
void PlaybackEngine::TellPictureRate(double playRate) {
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
