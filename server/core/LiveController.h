#pragma once

#include <QObject>

#include <array>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/DeviceCatalogue.h"
#include "protocol/Cameras.h"
#include "protocol/StateTexts.h"
#include "server/core/PlaybackController.h"
#include "server/engine/CaptureEngine.h"
#include "server/engine/FreeSpaceRule.h"
#include "server/engine/RecordingRenamer.h"
#include "server/engine/VideoArchive.h"
#include "server/events/EventIndex.h"
#include "server/events/StationEvents.h"
#include "server/settings/RestartState.h"
#include "server/settings/SettingsStore.h"
#include "server/settings/UserHistory.h"

namespace vyra {

// The station's live and playback states and its sixteen cameras: turns the VIDEO and AUDIO
// settings into running engines camera by camera, keeps room on the disk, rolls recordings over
// and reports the state to viewers. Runs on the user-interface thread; what the cameras tell it
// from their own threads is carried out there too.
class LiveController : public CameraEvents {
public:
    using Broadcast = std::function<void(const std::string& line)>;

    // The index keeps the cameras' health: signal lost and restored, recording stopped for
    // space.
    LiveController(SettingsStore& store, HistoryFlag& historyFlag, UserHistory& history,
                   StationEvents& events, EventIndex& index, RestartState& restart,
                   const DeviceCatalogue& catalogue, VideoArchive& archive,
                   FreeSpaceProbe freeSpace, const std::filesystem::path& videoFolder,
                   WallClock clock, TileRepaintTarget& window, SourceWatch watch = {});
    ~LiveController() override;

    // Every line for the viewers goes through here; the network service connects it.
    void SetBroadcast(Broadcast broadcast) { m_broadcast = std::move(broadcast); }
    // Called whenever the lit buttons may have changed.
    void SetButtonsChanged(std::function<void()> changed) { m_buttonsChanged = std::move(changed); }
    void BroadcastToViewers(const std::string& line) const;

    CaptureEngine& Engine(int camera) { return *m_engines.at(camera - 1); }
    std::mutex& CameraLock(int camera) { return m_cameraLocks.at(camera - 1); }
    int LiveState() const { return m_liveState; }
    int PlaybackState() const { return m_playback->State(); }
    PlaybackController& Playback() { return *m_playback; }
    // The window says which cameras it shows (for Previous and Next) and hears of playback
    // changes (the clock, the slider and its tics).
    void SetShownCameras(std::function<std::vector<int>()> shown) {
        m_shownCameras = std::move(shown);
    }
    void SetPlaybackShown(std::function<void()> shown) { m_playbackShown = std::move(shown); }
    // Told on this thread when a camera's pictures stop or come again, and when the station
    // starts or stops recording (for the MQTT link).
    void SetSignalChanged(std::function<void(int camera, bool present)> changed) {
        m_signalChanged = std::move(changed);
    }
    void SetRecordingChanged(std::function<void(bool recording)> changed) {
        m_recordingChanged = std::move(changed);
    }
    bool IsRecording() const;
    const SettingsGroup& VideoCopy() const { return m_video; }
    const SettingsGroup& AudioCopy() const { return m_audio; }

    // Before the settings are first applied: a station its owner left recording (it was killed,
    // lost power or was stopped by the service manager) records again, and says so; the screen
    // shows again that the history was switched off for want of space.
    void RestoreAfterRestart();
    void ApplyVideoSettings(bool skipFreeSpaceRule, bool rollover);
    // Deletes the oldest recordings when the disk runs short; when that cannot make room,
    // leaves the recording states and switches the user history off, and says so on the
    // screen, in the history, in the log and as an event. False in that case.
    bool RunFreeSpaceRule();
    // The maintenance pass: recordings that could not be renamed are reported once and tried
    // again, then the free-space rule runs; recording stopped for want of space resumes once
    // there is room again.
    void OnFreeSpaceTimer();
    // The HISTORY group was written: a history that is on again takes its notice away.
    void HistorySettingsApplied();
    void OnRolloverTimer();
    // Writes every VIDEO and INTERNET status as enabled or disabled and re-applies the cameras.
    void SwitchSystem(bool on);
    // The Record button: from previewing into recording with display, and back.
    void PressRecord();
    // The press of a named button, from the window or a viewer ("Record", "Play", ...).
    void PressButton(const std::string& name);
    // Plays the recordings from the moment (the archive browser's PLAY).
    void PlayArchiveAt(std::time_t time);
    // Stops every camera and waits until all have closed their recordings, side by side.
    void StopAllEngines();
    RecordingRenamer& Renamer() { return m_renamer; }
    // Whether one of the cameras has the recording open.
    bool IsBeingWritten(const std::filesystem::path& file) const;

    std::vector<std::string> FullState() const;
    // Stores and broadcasts the playback time, and goes there while playing back; the slider
    // position when the slider has a range.
    std::optional<int> SetPlaybackTime(std::time_t time);
    std::time_t PlaybackTime() const { return m_playback->PlaybackTime(); }

    // From the cameras' threads.
    void RepaintTile(int camera) override;
    void SignalLost(int camera, const std::string& reason) override;
    void SignalRestored(int camera) override;

private:
    // The group as the files hold it, or the copy kept when they cannot be read now.
    void KeepReadable(GroupKey key, SettingsGroup& copy);
    void ApplyCameraRule(int camera, bool changed);
    void Blank(int camera) const;
    bool Switch(const SettingsGroup& group, int index) const;
    void ChangeLiveState(int state);
    void ReportDeleted(const FreeSpaceOutcome& outcome);
    void ReportShortage(const FreeSpaceOutcome& outcome);
    void StopRecordingForSpace();
    void ResumeRecordingForSpace();
    void SwitchHistoryOffForSpace();
    void Note(const std::string& text);
    void OnPlaybackChanged(bool playing);

    void RetryRenames();
    // Runs on the user-interface thread, unless the controller is gone by then.
    void OnUiThread(std::function<void()> work);

    SettingsStore& m_store;
    HistoryFlag& m_historyFlag;
    UserHistory& m_history;
    StationEvents& m_events;
    EventIndex& m_index;
    WallClock m_clock;
    // The owner's choice to record, kept for the next start.
    RestartState& m_restart;
    const DeviceCatalogue& m_catalogue;
    TileRepaintTarget& m_window;
    std::unique_ptr<QObject> m_uiContext;
    VideoArchive& m_archive;
    FreeSpaceProbe m_freeSpace;
    Broadcast m_broadcast;
    std::function<void()> m_buttonsChanged;

    std::array<std::mutex, kCameraCount> m_cameraLocks;
    RecordingRenamer m_renamer;
    FileFlusher m_recordingFlusher{kRecordingFlushInterval, log::Category::Record};
    std::array<std::unique_ptr<CaptureEngine>, kCameraCount> m_engines;

    int m_liveState = LivePreviewShowDisplayWindow;
    // The recording state that the free-space rule left, to go back to once there is room.
    std::optional<int> m_stoppedForSpace;
    // The last pass of the free-space rule could not make room.
    bool m_spaceShort = false;
    std::unique_ptr<PlaybackController> m_playback;
    std::function<std::vector<int>()> m_shownCameras;
    std::function<void()> m_playbackShown;
    std::function<void(int camera, bool present)> m_signalChanged;
    std::function<void(bool recording)> m_recordingChanged;
    SettingsGroup m_video;
    SettingsGroup m_audio;
};

}  // namespace vyra
