#include "server/core/LiveController.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/log/Log.h"
#include "protocol/ControlProtocol.h"
#include "protocol/GroupEntries.h"
#include "protocol/StateTexts.h"
#include "protocol/Tokens.h"

namespace vyra {
namespace {

// Closing a recording waits at most about 5 s for its file; cameras close theirs side by side.
constexpr auto kCloseWait = std::chrono::seconds(30);

constexpr const char* kHistorySwitchedOffText =
    "USER HISTORY SWITCHED OFF FOR LACK OF DISK SPACE: SWITCH IT ON AGAIN IN THE HISTORY SETTINGS";
// The screen's notices are one short line each, so that the smallest window shows them whole;
// the history and the log have the figures.
constexpr const char* kHistorySwitchedOffNotice = "USER HISTORY SWITCHED OFF: NO DISK SPACE";
constexpr const char* kRecordingStoppedText = "RECORDING STOPPED FOR LACK OF DISK SPACE";

bool IsRecordingState(int state) {
    return state == LiveCaptureHideDisplayWindow || state == LiveCaptureShowDisplayWindow;
}

// Where the free-space rule takes a recording state: the same display without recording.
int WithoutRecording(int state) {
    return state == LiveCaptureHideDisplayWindow ? LiveNone : LivePreviewShowDisplayWindow;
}

// Why the rule could not make room, with the figures, for the history, the log and the event.
std::string ShortageText(const FreeSpaceOutcome& outcome) {
    using Verdict = FreeSpaceOutcome::Verdict;
    switch (outcome.verdict) {
        case Verdict::Unknown:
            return "THE FREE DISK SPACE CANNOT BE FOUND OUT";
        case Verdict::NotDeleted:
            return "RECORDING " + outcome.notDeleted.filename().string() + " CANNOT BE DELETED (" +
                   log::OneLine(outcome.reason) + ")";
        default:
            return MegabytesText(outcome.free) + " OF " + MegabytesText(outcome.size) +
                   " FREE ON THE DISK, " + MegabytesText(outcome.thresholds.enough) +
                   " NEEDED, AND DELETING OLD RECORDINGS CANNOT MAKE ROOM";
    }
}

// The same for the screen, without the figures that change at every pass.
std::string ShortageNotice(const FreeSpaceOutcome& outcome) {
    switch (outcome.verdict) {
        case FreeSpaceOutcome::Verdict::Unknown:
            return ShortageText(outcome);
        case FreeSpaceOutcome::Verdict::NotDeleted:
            return "DISK FULL: AN OLD RECORDING CANNOT BE DELETED";
        default:
            return "DISK FULL: UNDER " + MegabytesText(outcome.thresholds.enough) +
                   " FREE AND NOTHING TO DELETE";
    }
}

}  // namespace

LiveController::LiveController(SettingsStore& store, HistoryFlag& historyFlag, UserHistory& history,
                               StationEvents& events, EventIndex& index, RestartState& restart,
                               const DeviceCatalogue& catalogue, VideoArchive& archive,
                               FreeSpaceProbe freeSpace, const std::filesystem::path& videoFolder,
                               WallClock clock, TileRepaintTarget& window, SourceWatch watch)
    : m_store(store),
      m_historyFlag(historyFlag),
      m_history(history),
      m_events(events),
      m_index(index),
      m_clock(clock),
      m_restart(restart),
      m_catalogue(catalogue),
      m_window(window),
      m_uiContext(std::make_unique<QObject>()),
      m_archive(archive),
      m_freeSpace(std::move(freeSpace)) {
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        m_engines[camera - 1] = std::make_unique<CaptureEngine>(
            camera, m_cameraLocks[camera - 1], catalogue, videoFolder, clock, *this, m_renamer,
            m_recordingFlusher, watch);
    }
    m_playback = std::make_unique<PlaybackController>(
        m_cameraLocks, *this, videoFolder,
        PlaybackController::Hooks{[this](const std::string& line) { BroadcastToViewers(line); },
                                  [this](bool playing) { OnPlaybackChanged(playing); },
                                  [this] {
                                      if (m_playbackShown) {
                                          m_playbackShown();
                                      }
                                      if (m_buttonsChanged) {
                                          m_buttonsChanged();
                                      }
                                  },
                                  // Without a window every camera counts as shown.
                                  [this] {
                                      return m_shownCameras ? m_shownCameras()
                                                            : PlaybackController::AllCameras();
                                  }});
}

LiveController::~LiveController() {
    // Stopping comes before the members go, while the callbacks, the locks and the renamer that a
    // closing camera may still use exist.
    StopAllEngines();
}

// Lines sent before SetBroadcast has connected anyone are dropped, not kept; a viewer that comes
// later needs FullState.
void LiveController::BroadcastToViewers(const std::string& line) const {
    if (m_broadcast) {
        m_broadcast(line);
    }
}

void LiveController::Blank(int camera) const {
    // While something plays back, the viewers keep the playback pictures.
    if (PlaybackState() == PlaybackNone) {
        BroadcastToViewers(BlankVideoText(camera));
    }
}

// A status other than kStatusEnabled counts as off, an unknown text included.
bool LiveController::Switch(const SettingsGroup& group, int index) const {
    return group.statuses.at(index) == kStatusEnabled;
}

void LiveController::StopAllEngines() {
    for (auto& engine : m_engines) {
        engine->Stop();
    }
    // The waits have their own loop so that the closings overlap. Waiting right after each Stop
    // would add them up: sixteen cameras at 5 s each would take 80 s instead of about 5 s.
    for (auto& engine : m_engines) {
        engine->WaitUntilSettled(kCloseWait);
    }
}

// Three outcomes: a readable group replaces the copy; an unreadable one leaves a complete copy as
// it is; with an incomplete copy, such as the empty one at the start, whatever Read returns is
// taken.
void LiveController::KeepReadable(GroupKey key, SettingsGroup& copy) {
    if (auto group = m_store.ReadIfReadable(key)) {
        copy = std::move(*group);
    } else if (copy.Count() != InfoOf(key).entryCount) {
        copy = m_store.Read(key);
    }
}

void LiveController::ApplyVideoSettings(bool skipFreeSpaceRule, bool rollover) {
    // Groups that exist but cannot be read now leave the cameras as they run.
    KeepReadable(GroupKey::Video, m_video);
    KeepReadable(GroupKey::Audio, m_audio);
    // Each camera hears only the outcome: a rollover's stop and start become one change.
    for (auto& engine : m_engines) {
        engine->HoldPlans();
    }
    if (rollover) {
        for (int camera = 1; camera <= kCameraCount; ++camera) {
            Engine(camera).Stop();
            Blank(camera);
        }
    }
    if (IsRecordingState(m_liveState) && !skipFreeSpaceRule) {
        RunFreeSpaceRule();
    }
    // One look at the devices for all sixteen cameras.
    const std::shared_ptr<const DeviceLookup> devices = m_catalogue.Snapshot();
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        CaptureEngine& engine = Engine(camera);
        engine.UseDevices(devices);
        const std::string& source = m_video.values[VideoEntries::Source(camera)];
        const std::string& compressor = m_video.values[VideoEntries::Compressor(camera)];
        const std::string& audioSource = m_audio.values[AudioEntries::Source(camera)];
        const std::string& audioCompressor = m_audio.values[AudioEntries::Compressor(camera)];
        const int captureRate = ToInteger(m_video.values[VideoEntries::CaptureRate(camera)]);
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
        engine.SetDisplayFrameRate(ToInteger(m_video.values[VideoEntries::DisplayRate(camera)]));
        ApplyCameraRule(camera, changed);
    }
    for (auto& engine : m_engines) {
        engine->ReleasePlans();
    }
    if (m_buttonsChanged) {
        m_buttonsChanged();
    }
}

// Turns the live state and the camera's three switches into a start, a stop or no action. The
// caller passes whether the sources, the compressors or the capture rate differ from what the
// engine had.
void LiveController::ApplyCameraRule(int camera, bool changed) {
    CaptureEngine& engine = Engine(camera);
    // The switches are the statuses of entries whose values are used elsewhere: the status of the
    // capture rate says whether to record, that of the display rate whether to show.
    const bool source = Switch(m_video, VideoEntries::Source(camera));
    const bool record = Switch(m_video, VideoEntries::CaptureRate(camera));
    const bool display = Switch(m_video, VideoEntries::DisplayRate(camera));
    // While something plays back, the live pictures stay off.
    const bool flagOn = PlaybackState() == PlaybackNone;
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
            // The record switch has no say in this state: a camera with source and display on
            // previews whether or not it may record.
            if (!source || !display) {
                stopAndBlank();
            } else {
                // A running preview with unchanged settings is left alone, so applying the
                // settings again does not interrupt it. The display flag is still set, which is
                // how the live pictures return after playback.
                if (changed || !engine.IsPreviewRunning()) {
                    startAndBlank(false);
                }
                engine.SetDisplayAndStream(flagOn);
            }
            break;
        case LiveCaptureShowDisplayWindow:
            // Either switch is enough to keep the camera running. With the source on, record and
            // display both off stop it; display alone gives a preview without a recording.
            if (!source || (!record && !display)) {
                stopAndBlank();
            } else if (record && display) {
                // An unchanged recording goes on, so a pass made for another camera's settings
                // does not cut this one's file.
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
    const bool wasRecording = IsRecordingState(m_liveState);
    m_liveState = state;
    BroadcastToViewers(LiveStateText(state));
    if (m_recordingChanged && wasRecording != IsRecordingState(state)) {
        m_recordingChanged(!wasRecording);
    }
}

bool LiveController::IsRecording() const {
    return IsRecordingState(m_liveState);
}

// Lets EnforceFreeSpace tell recordings that a camera still has open from finished ones.
bool LiveController::IsBeingWritten(const std::filesystem::path& file) const {
    return std::any_of(m_engines.begin(), m_engines.end(),
                       [&file](const auto& engine) { return engine->IsWriting(file); });
}

bool LiveController::RunFreeSpaceRule() {
    const FreeSpaceOutcome outcome = EnforceFreeSpace(
        m_archive, m_freeSpace,
        [this](const std::filesystem::path& file) { return IsBeingWritten(file); });
    if (!outcome.deleted.empty()) {
        ReportDeleted(outcome);
    }
    if (outcome.HasRoom()) {
        if (m_spaceShort) {
            m_spaceShort = false;
            log::Info(log::Category::Record, "the disk has room for recordings again");
            m_events.Clear(NoticeId::SpaceCannotBeFreed);
        }
        return true;
    }
    ReportShortage(outcome);
    StopRecordingForSpace();
    if (m_historyFlag.IsOn()) {
        SwitchHistoryOffForSpace();
    }
    if (m_buttonsChanged) {
        m_buttonsChanged();
    }
    return false;
}

void LiveController::Note(const std::string& text) {
    m_history.AppendUserHistory(kTouchscreenUser, "VIDEO", text);
}

void LiveController::ReportDeleted(const FreeSpaceOutcome& outcome) {
    const std::size_t count = outcome.deleted.size();
    std::string text = std::to_string(count) +
                       (count == 1 ? " RECORDING DELETED FOR SPACE: "
                                   : " RECORDINGS DELETED FOR SPACE, OLDEST FIRST: ") +
                       outcome.deleted.front().filename().string();
    if (count > 1) {
        text += " TO " + outcome.deleted.back().filename().string();
    }
    text += " (" + MegabytesText(outcome.free) + " FREE NOW)";
    Note(text);
    log::Info(log::Category::Record, text);
}

void LiveController::ReportShortage(const FreeSpaceOutcome& outcome) {
    // Said when it begins, not at every pass; the notice follows the reason.
    if (!m_spaceShort) {
        m_spaceShort = true;
        const std::string why = ShortageText(outcome);
        Note("DISK SPACE CANNOT BE FREED: " + why);
        m_events.Raise({"SPACE CANNOT BE FREED", 0, why});
    }
    m_events.Show(NoticeId::SpaceCannotBeFreed, ShortageNotice(outcome));
}

void LiveController::StopRecordingForSpace() {
    if (!IsRecordingState(m_liveState)) {
        return;
    }
    m_stoppedForSpace = m_liveState;
    ChangeLiveState(WithoutRecording(m_liveState));
    Note(kRecordingStoppedText);
    const std::string why = "recording stops until there is room on the disk again";
    m_events.Raise({kRecordingStoppedEventKind, 0, why});
    m_index.Record(kRecordingStoppedEventKind, 0, m_clock(), why);
    m_events.Show(NoticeId::RecordingStoppedForSpace, kRecordingStoppedText);
}

void LiveController::ResumeRecordingForSpace() {
    const std::optional<int> state = std::exchange(m_stoppedForSpace, std::nullopt);
    m_events.Clear(NoticeId::RecordingStoppedForSpace);
    // Only from the state the rule left: anything else was someone's choice since.
    if (!state || m_liveState != WithoutRecording(*state)) {
        return;
    }
    ChangeLiveState(*state);
    const std::string text = "RECORDING RESUMED: THE DISK HAS ROOM AGAIN";
    Note(text);
    log::Info(log::Category::Record, text);
    ApplyVideoSettings(true, false);
}

void LiveController::SwitchHistoryOffForSpace() {
    // Written while it is still on, so that the history itself says why it ends here.
    m_history.AppendUserHistory(kTouchscreenUser, "HISTORY", kHistorySwitchedOffText);
    m_events.Raise({"USER HISTORY SWITCHED OFF", 0, "for lack of disk space"});
    m_events.Show(NoticeId::HistorySwitchedOff, kHistorySwitchedOffNotice);
    m_restart.SetHistoryOffForSpace(true);
    m_store.DisableUserHistoryForLowSpace();
}

void LiveController::HistorySettingsApplied() {
    if (m_historyFlag.IsOn()) {
        m_restart.SetHistoryOffForSpace(false);
        m_events.Clear(NoticeId::HistorySwitchedOff);
    }
}

void LiveController::RestoreAfterRestart() {
    HistorySettingsApplied();
    if (m_restart.HistoryOffForSpace()) {
        m_events.Show(NoticeId::HistorySwitchedOff, kHistorySwitchedOffNotice);
    }
    if (m_restart.Recording() && m_liveState == LivePreviewShowDisplayWindow) {
        ChangeLiveState(LiveCaptureShowDisplayWindow);
        const std::string text = "RECORDING RESUMED AFTER A RESTART";
        Note(text);
        log::Info(log::Category::Record, text);
    }
}

void LiveController::RetryRenames() {
    // The failures are taken before the retry, so a rename that succeeds on this pass still has
    // its earlier failure in the history. The entry names the files without their folders.
    for (const RecordingRenamer::Failure& failure : m_renamer.TakeNewFailures()) {
        m_history.AppendUserHistory(kTouchscreenUser, "VIDEO",
                                    "RECORDING " + failure.from.filename().string() +
                                        " NOT RENAMED TO " + failure.to.filename().string() + " (" +
                                        failure.reason + ")");
    }
    m_renamer.RetryAll();
}

void LiveController::OnFreeSpaceTimer() {
    RetryRenames();
    if (!RunFreeSpaceRule()) {
        ApplyVideoSettings(true, false);
    } else if (m_stoppedForSpace) {
        ResumeRecordingForSpace();
    }
}

void LiveController::OnRolloverTimer() {
    if (IsRecordingState(m_liveState)) {
        ApplyVideoSettings(false, true);
    }
}

// Overwrites the statuses but keeps the values, so sources and rates survive being switched off
// and on. Individual switches do not: a camera whose display was disabled has it enabled after an
// off and on.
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
    // The owner's choice: kept for the next start, and it ends a wait for room.
    m_restart.SetRecording(m_liveState == LiveCaptureShowDisplayWindow);
    m_stoppedForSpace.reset();
    m_events.Clear(NoticeId::RecordingStoppedForSpace);
    ApplyVideoSettings(false, false);
}

void LiveController::PressButton(const std::string& name) {
    if (name == "Record") {
        PressRecord();
    } else {
        // The result is dropped, so a name that the playback does not know has no effect.
        m_playback->PressButton(name);
    }
}

void LiveController::PlayArchiveAt(std::time_t time) {
    m_playback->PlayFrom(time);
}

// Depends on when the playback calls it: on true its state is still PlaybackNone, on false it is
// PlaybackNone again. The second matters, because ApplyCameraRule reads the state to decide
// whether live pictures may show.
void LiveController::OnPlaybackChanged(bool playing) {
    if (playing) {
        // The live pictures give way; the cameras go on recording if they do.
        for (auto& engine : m_engines) {
            engine->SetDisplayAndStream(false);
            m_window.RepaintTile(engine->Camera());
        }
    } else {
        // The camera rules turn them on again.
        ApplyVideoSettings(true, false);
    }
}

std::vector<std::string> LiveController::FullState() const {
    std::vector<std::string> lines = {PlaybackStateText(PlaybackState())};
    // A live state without a text adds no line.
    if (const std::string live = LiveStateText(m_liveState); !live.empty()) {
        lines.push_back(live);
    }
    for (std::string& line : m_playback->TimeAndTicLines()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

std::optional<int> LiveController::SetPlaybackTime(std::time_t time) {
    m_playback->SetPlaybackTime(time);
    // Asked after the time is set, because going to another day during playback can move the
    // slider's span.
    return m_playback->SliderPosition();
}

// The queued connection runs the work later on the thread of m_uiContext, even when the caller is
// on that thread already. Qt discards queued calls whose context object is destroyed, so work that
// captures this does not outlive the controller. Captures have to be by value, since the caller
// has returned by then.
void LiveController::OnUiThread(std::function<void()> work) {
    QMetaObject::invokeMethod(m_uiContext.get(), std::move(work), Qt::QueuedConnection);
}

// Passed on directly in the caller's thread, without queueing, so the window has to accept calls
// from camera threads.
void LiveController::RepaintTile(int camera) {
    m_window.RepaintTile(camera);
}

void LiveController::SignalLost(int camera, const std::string& reason) {
    // One line of the history and the index, however long the source's own words were.
    const std::string said = log::OneLine(reason);
    m_index.Record(kSignalLostEventKind, camera, m_clock(), said);
    OnUiThread([this, camera, said] {
        Blank(camera);
        char head[32];
        std::snprintf(head, sizeof head, "CAMERA %02d NO SIGNAL", camera);
        m_history.AppendUserHistory(kTouchscreenUser, "VIDEO",
                                    std::string(head) + " (" + said + ")");
        log::Error(log::Category::Camera,
                   "camera " + std::to_string(camera) + ": no signal (" + said + ")");
        if (m_signalChanged) {
            m_signalChanged(camera, false);
        }
    });
}

void LiveController::SignalRestored(int camera) {
    m_index.Record(kSignalRestoredEventKind, camera, m_clock(), {});
    OnUiThread([this, camera] {
        char text[32];
        std::snprintf(text, sizeof text, "CAMERA %02d SIGNAL RESTORED", camera);
        m_history.AppendUserHistory(kTouchscreenUser, "VIDEO", text);
        log::Info(log::Category::Camera, "camera " + std::to_string(camera) + ": signal restored");
        if (m_signalChanged) {
            m_signalChanged(camera, true);
        }
    });
}

}  // namespace vyra
