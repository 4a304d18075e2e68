#include "server/core/LiveController.h"

#include "protocol/Tokens.h"

namespace vyra {
namespace {

// VIDEO entries of camera N (1-based) are N-1 plus these offsets; AUDIO likewise.
constexpr int kSourceEntry = 0;
constexpr int kCompressorEntry = 16;
constexpr int kCaptureRateEntry = 32;
constexpr int kDisplayRateEntry = 48;

std::time_t InitialSliderTime() {
    std::tm local{};
    local.tm_year = 70;
    local.tm_mon = 0;
    local.tm_mday = 1;
    local.tm_hour = 1;
    local.tm_min = 1;
    local.tm_sec = 1;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

CalendarTime ToCalendar(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    return CalendarTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                        local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace

LiveController::LiveController(SettingsStore& store, HistoryFlag& historyFlag,
                               const DeviceCatalogue& catalogue, VideoArchive& archive,
                               FreeSpaceProbe freeSpace, const std::filesystem::path& videoFolder,
                               WallClock clock, TileRepaintTarget& window)
    : m_store(store),
      m_historyFlag(historyFlag),
      m_archive(archive),
      m_freeSpace(std::move(freeSpace)),
      m_timePlayback(InitialSliderTime()),
      m_timeSliderStart(m_timePlayback),
      m_timeSliderEnd(m_timePlayback) {
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        m_engines[camera - 1] = std::make_unique<CaptureEngine>(
            camera, m_cameraLocks[camera - 1], catalogue, videoFolder, clock, window);
    }
}

LiveController::~LiveController() {
    StopAllEngines();
}

void LiveController::BroadcastToViewers(const std::string& line) const {
    if (m_broadcast) {
        m_broadcast(line);
    }
}

void LiveController::Blank(int camera) const {
    // While something plays back, the viewers keep the playback pictures.
    if (m_playbackState == PlaybackNone) {
        BroadcastToViewers(BlankVideoText(camera));
    }
}

bool LiveController::Switch(const SettingsGroup& group, int index) const {
    return group.statuses.at(index) == kStatusEnabled;
}

void LiveController::StopAllEngines() {
    for (auto& engine : m_engines) {
        engine->Stop();
    }
}

void LiveController::ApplyVideoSettings(bool skipFreeSpaceRule, bool rollover) {
    m_video = m_store.ReadVideoSettings();
    m_audio = m_store.ReadAudioSettings();
    if (rollover) {
        for (int camera = 1; camera <= kCameraCount; ++camera) {
            Engine(camera).Stop();
            Blank(camera);
        }
    }
    const bool recordingState =
        m_liveState == LiveCaptureHideDisplayWindow || m_liveState == LiveCaptureShowDisplayWindow;
    if (recordingState && !skipFreeSpaceRule) {
        RunFreeSpaceRule();
    }
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        CaptureEngine& engine = Engine(camera);
        engine.ReapStoppedPipeline();
        const int i = camera - 1;
        const std::string& source = m_video.values[kSourceEntry + i];
        const std::string& compressor = m_video.values[kCompressorEntry + i];
        const std::string& audioSource = m_audio.values[kSourceEntry + i];
        const std::string& audioCompressor = m_audio.values[kCompressorEntry + i];
        const int captureRate = ToInteger(m_video.values[kCaptureRateEntry + i]);
        const bool changed = engine.VideoCaptureSource().identity != source ||
                             engine.VideoCompressor().identity != compressor ||
                             engine.AudioCaptureSource().identity != audioSource ||
                             engine.AudioCompressor().identity != audioCompressor ||
                             engine.CaptureFrameRate() != captureRate;
        engine.SelectVideoCaptureSource(source);
        engine.SelectVideoCompressor(compressor);
        engine.SelectAudioCaptureSource(audioSource);
        engine.SelectAudioCompressor(audioCompressor);
        engine.SetCaptureFrameRate(captureRate);
        engine.SetDisplayFrameRate(ToInteger(m_video.values[kDisplayRateEntry + i]));
        ApplyCameraRule(camera, changed);
    }
    if (m_buttonsChanged) {
        m_buttonsChanged();
    }
}

void LiveController::ApplyCameraRule(int camera, bool changed) {
    CaptureEngine& engine = Engine(camera);
    const int i = camera - 1;
    const bool source = Switch(m_video, kSourceEntry + i);
    const bool record = Switch(m_video, kCaptureRateEntry + i);
    const bool display = Switch(m_video, kDisplayRateEntry + i);
    // While something plays back, the live pictures stay off.
    const bool flagOn = m_playbackState == PlaybackNone;
    auto stopAndBlank = [&] {
        engine.Stop();
        Blank(camera);
    };
    auto startAndBlank = [&](bool recording) {
        recording ? engine.StartRecording() : engine.StartPreview();
        Blank(camera);
    };

    switch (m_liveState) {
        case LivePreviewShowDisplayWindow:
            if (!source || !display) {
                stopAndBlank();
            } else {
                if (changed || !engine.IsPreviewRunning()) {
                    startAndBlank(false);
                }
                engine.SetDisplayAndStream(flagOn);
            }
            break;
        case LiveCaptureShowDisplayWindow:
            if (!source || (!record && !display)) {
                stopAndBlank();
            } else if (record && display) {
                if (changed || !engine.IsRecording()) {
                    startAndBlank(true);
                }
                engine.SetDisplayAndStream(flagOn);
            } else if (record) {
                startAndBlank(true);
            } else {
                if (!engine.IsPreviewRunning()) {
                    startAndBlank(false);
                }
                engine.SetDisplayAndStream(flagOn);
            }
            break;
        case LiveCaptureHideDisplayWindow:
            if (source) {
                break;
            }
            if (!record) {
                stopAndBlank();
            } else if (changed || !engine.IsRecording()) {
                startAndBlank(true);
            } else if (engine.DisplayAndStream()) {
                engine.SetDisplayAndStream(false);
                Blank(camera);
            }
            break;
        case LiveNone:
        default:
            if (!source) {
                stopAndBlank();
            }
            break;
    }
}

void LiveController::ChangeLiveState(int state) {
    m_liveState = state;
    BroadcastToViewers(LiveStateText(state));
}

bool LiveController::RunFreeSpaceRule() {
    if (EnforceFreeSpace(m_archive, m_freeSpace)) {
        return true;
    }
    if (m_liveState == LiveCaptureHideDisplayWindow) {
        ChangeLiveState(LiveNone);
    } else if (m_liveState == LiveCaptureShowDisplayWindow) {
        ChangeLiveState(LivePreviewShowDisplayWindow);
    }
    if (m_historyFlag.IsOn()) {
        m_store.DisableUserHistoryForLowSpace();
    }
    if (m_buttonsChanged) {
        m_buttonsChanged();
    }
    return false;
}

void LiveController::OnFreeSpaceTimer() {
    if (!RunFreeSpaceRule()) {
        ApplyVideoSettings(true, false);
    }
}

void LiveController::OnRolloverTimer() {
    if (m_liveState == LiveCaptureHideDisplayWindow ||
        m_liveState == LiveCaptureShowDisplayWindow) {
        ApplyVideoSettings(false, true);
    }
}

void LiveController::SwitchSystem(bool on) {
    const std::string status(on ? kStatusEnabled : kStatusDisabled);
    SettingsGroup video = m_store.ReadVideoSettings();
    SettingsGroup internet = m_store.ReadInternetSettings();
    std::fill(video.statuses.begin(), video.statuses.end(), status);
    std::fill(internet.statuses.begin(), internet.statuses.end(), status);
    m_store.WriteVideoSettings(video, kTouchscreenUser);
    m_store.WriteInternetSettings(internet, kTouchscreenUser);
    ApplyVideoSettings(false, false);
}

void LiveController::PressRecord() {
    if (m_liveState == LivePreviewShowDisplayWindow) {
        ChangeLiveState(LiveCaptureShowDisplayWindow);
    } else if (m_liveState == LiveCaptureShowDisplayWindow) {
        ChangeLiveState(LivePreviewShowDisplayWindow);
    } else {
        return;
    }
    ApplyVideoSettings(false, false);
}

void LiveController::PressButton(const std::string& name) {
    // The playback buttons are recognised but nothing plays recordings back yet.
    if (name == "Record") {
        PressRecord();
    }
}

std::vector<std::string> LiveController::FullState() const {
    return {PlaybackStateText(m_playbackState),
            LiveStateText(m_liveState),
            TimeLineText("m_timePlayback", ToCalendar(m_timePlayback)),
            TimeLineText("m_timeSliderStart", ToCalendar(m_timeSliderStart)),
            TimeLineText("m_timeSliderEnd", ToCalendar(m_timeSliderEnd)),
            "ClearTics "};
}

std::optional<int> LiveController::SetPlaybackTime(std::time_t time) {
    m_timePlayback = time;
    BroadcastToViewers(TimeLineText("m_timePlayback", ToCalendar(time)));
    if (m_timeSliderEnd <= m_timeSliderStart) {
        return std::nullopt;
    }
    return static_cast<int>(static_cast<double>(time - m_timeSliderStart) * 1600.0 /
                            static_cast<double>(m_timeSliderEnd - m_timeSliderStart));
}

}  // namespace vyra
