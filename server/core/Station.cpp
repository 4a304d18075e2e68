#include "server/core/Station.h"

#include "platform/log/Log.h"
#include "protocol/GroupEntries.h"
#include "protocol/StateTexts.h"
#include "server/alarm/AlarmSensorSources.h"
#include "server/engine/ArchiveRepair.h"
#include "server/engine/HistoryPruning.h"
#include "server/net/LiveRequests.h"

namespace vyra {
namespace {

// A value and its status belong together, so both move. The indexes are not checked here; the
// caller must have validated the camera numbers they come from.
void SwapEntry(SettingsGroup& group, int a, int b) {
    std::swap(group.values[a], group.values[b]);
    std::swap(group.statuses[a], group.statuses[b]);
}

// The groups the station only keeps a copy of, read again when they are written. LAYOUT and
// INTERNET have copies too, read when they are applied.
constexpr GroupKey kCopiedGroups[] = {
    GroupKey::AlarmCall,  GroupKey::AlarmDelay, GroupKey::AlarmEmail, GroupKey::AlarmSensor,
    GroupKey::AlarmSiren, GroupKey::AlarmSms,   GroupKey::AlarmState, GroupKey::Modem,
    GroupKey::Password,   GroupKey::Shutdown,
};

}  // namespace

Station::Station(StationServices& services, StationTimerFactory timers)
    : m_services(services),
      m_catalogue(services.folders.settings / "NetworkCameraDevice.ini"),
      m_eventIndex(services.folders.video),
      m_archive(services.folders.video, services.locks.Of(LockId::VideoArchive), &m_eventIndex),
      m_restart(services.folders.settings) {
    m_live = std::make_unique<LiveController>(services.store, services.historyFlag,
                                              services.history, services.events, m_eventIndex,
                                              m_restart, m_catalogue, m_archive, services.freeSpace,
                                              services.folders.video, services.clock, m_tiles);
    std::array<std::mutex*, kCameraCount> cameraLocks{};
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        cameraLocks[camera - 1] = &m_live->CameraLock(camera);
    }
    m_network = std::make_unique<StationNetwork>(
        ControlServices{services.store, services.history, services.locks, m_catalogue, m_archive,
                        services.folders.settings, services.folders.program, services.events,
                        m_eventIndex},
        *this, cameraLocks);
    m_menuData =
        std::make_unique<StationMenuData>(services.store, services.history, services.locks,
                                          m_catalogue, m_archive, services.folders.settings, *this);
    m_alarmOutputs = std::make_unique<StationAlarmOutputs>(services, *m_live);
    m_alarm = std::make_unique<AlarmPanel>(services.store, services.history, services.historyFlag,
                                           services.clock,
                                           LoadAlarmSensorSources(services.folders.settings));
    m_alarm->AddListener(this);
    m_alarm->SetAlerts(&m_alarmOutputs->Alerts());
    m_alarm->AddListener(&m_alarmOutputs->IntrusionWitness());
    m_live->SetBroadcast([this](const std::string& line) { m_network->BroadcastToViewers(line); });
    m_live->SetButtonsChanged([this] { CamerasChanged(); });
    m_live->SetPlaybackShown([this] {
        RefreshMotionMarks();
        if (m_view) {
            m_view->PlaybackShown();
        }
    });
    // Without a window every camera counts as shown.
    m_live->SetShownCameras(
        [this] { return m_view ? m_view->ShownCameras() : PlaybackController::AllCameras(); });
    m_motion = std::make_unique<StationMotion>(services.folders.settings, services.history,
                                               m_eventIndex, services.clock);
    m_motion->SetLineSender([this](const std::string& line) { m_network->TellVideoViewers(line); });
    m_motion->SetMotionShown([this](int camera, bool started) {
        // An event's start is a signal of the sensors that watch the camera.
        if (started) {
            CameraMotion(camera);
        }
        if (m_mqtt) {
            m_mqtt->MotionChanged(camera, started);
        }
        RefreshMotionMarks();
        if (m_view) {
            m_view->MotionChanged(camera);
        }
    });
    // The frame path: each camera's frames go to its viewers through its fan-out, and every
    // picture to its motion detector.
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        CaptureEngine& engine = m_live->Engine(camera);
        engine.SetPictureWatcher(m_motion->WatcherOf(camera));
        engine.SetFrameSender([&fanout = m_network->Fanout(camera), &engine](
                                  const std::uint8_t* bgr, std::uint32_t counter) {
            fanout.SendFrame(bgr, counter, engine.CaptureFrameRate());
        });
        // Played-back pictures take the same way while the live ones are off.
        m_live->Playback().Engine(camera).SetFrameSender(
            [&fanout = m_network->Fanout(camera)](const std::uint8_t* bgr, std::uint32_t counter,
                                                  int framesPerSecond) {
                fanout.SendFrame(bgr, counter, framesPerSecond);
            });
    }
    for (GroupKey group : kCopiedGroups) {
        m_groupCopies[group] = SettingsGroup(InfoOf(group).entryCount);
    }
    for (GroupKey applied : {GroupKey::Layout, GroupKey::Internet}) {
        m_groupCopies[applied] = SettingsGroup(InfoOf(applied).entryCount);
    }
    ConnectMqttLink();
    m_services.events.SetListener([this] {
        m_tiles.NoticesChanged();
        TellLowDisk();
    });
    m_timers[static_cast<int>(TimerId::ClockTick)] = timers([this] { OnClockTick(); });
    m_timers[static_cast<int>(TimerId::FreeSpaceWatch)] = timers([this] { OnMaintenanceTimer(); });
    m_timers[static_cast<int>(TimerId::HourlyRollover)] = timers([this] { OnRolloverTimer(); });
}

Station::~Station() {
    TearDown();
    m_services.events.SetListener({});
}

void Station::AttachView(StationView* view) {
    m_view = view;
    m_tiles.SetTarget(view);
}

void Station::ViewForwarder::RepaintTile(int camera) {
    std::lock_guard guard(m_lock);
    if (m_target) {
        m_target->RepaintTile(camera);
    }
}

void Station::ViewForwarder::NoticesChanged() {
    std::lock_guard guard(m_lock);
    if (m_target) {
        m_target->NoticesChanged();
    }
}

void Station::ViewForwarder::SetTarget(StationView* target) {
    std::lock_guard guard(m_lock);
    m_target = target;
}

std::vector<std::string> Station::MotionLines() {
    std::vector<std::string> lines;
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        if (m_motion->Moving(camera)) {
            lines.push_back(MotionEventLine({camera, true}));
        }
    }
    // While any camera with a source watches for motion, always, so that a viewer knows the
    // station sends marks and asks again when they change; a station that watches nothing adds
    // nothing to its report.
    bool watching = false;
    for (int camera = 1; camera <= kCameraCount && !watching; ++camera) {
        watching = m_motion->Settings()[camera - 1].on &&
                   m_live->Engine(camera).VideoCaptureSource().identity != kNoDevice;
    }
    if (!watching) {
        return lines;
    }
    lines.emplace_back(kClearMotionMarks);
    for (const MotionMarkLine& mark : m_motionMarks) {
        lines.push_back(SetMotionMarkLine(mark));
    }
    return lines;
}

void Station::RefreshMotionMarks() {
    const PlaybackController& playback = m_live->Playback();
    std::vector<MotionMarkLine> marks = m_motion->Marks(
        playback.SliderStart(), playback.SliderEnd(), PlaybackController::kSliderRange);
    if (marks == m_motionMarks) {
        return;
    }
    // Viewers read them in the state report, which they ask for again when an event starts or
    // ends: lines sent between a request and its reply would be taken as reply data by a viewer
    // that does not know them.
    m_motionMarks = std::move(marks);
}

void Station::ConnectMqttLink() {
    std::optional<MqttSettings> settings = ReadMqttSettings(m_services.folders.settings);
    if (!settings) {
        return;
    }
    m_uiContext = std::make_unique<QObject>();
    m_mqtt = std::make_unique<MqttLink>(
        std::move(*settings), m_alarm->Sources(),
        [this](int sensor, bool on) {
            // The panel lives on this thread; the link hears its sensors on its own.
            QMetaObject::invokeMethod(
                m_uiContext.get(), [this, sensor, on] { m_alarm->SensorSignal(sensor, on); },
                Qt::QueuedConnection);
        },
        m_services.events);
    m_alarm->AddListener(m_mqtt.get());
    m_alarmOutputs->SetSirenListener([link = m_mqtt.get()](bool on) { link->SirenChanged(on); });
    m_live->SetSignalChanged(
        [link = m_mqtt.get()](int camera, bool present) { link->SignalChanged(camera, present); });
    m_live->SetRecordingChanged(
        [link = m_mqtt.get()](bool recording) { link->RecordingChanged(recording); });
}

void Station::TellLowDisk() {
    if (m_mqtt) {
        const StationEvents& events = m_services.events;
        m_mqtt->LowDiskChanged(events.IsShown(NoticeId::SpaceCannotBeFreed) ||
                               events.IsShown(NoticeId::RecordingStoppedForSpace));
    }
}

void Station::CamerasChanged() {
    if (m_view) {
        m_view->CamerasChanged();
    }
}

void Station::Start() {
    if (m_started) {
        return;
    }
    m_started = true;
    SettingsGroup shutdown = m_services.store.ReadShutdownSettings();
    shutdown.statuses[0] = kStatusEnabled;
    m_services.store.WriteShutdownSettings(shutdown, kTouchscreenUser);
    m_services.history.AppendUserHistory(kTouchscreenUser, "SHUTDOWN", "PROGRAM STARTED");
    RepairInterruptedRecordings();
    SayWhetherEventIndexIsOpen();
    for (GroupKey group : kCopiedGroups) {
        ReloadCopy(group);
    }
    ShowWhetherCodeIsFactory();
    m_alarm->Load();
    ApplyGroup(GroupKey::Layout, ChangeOrigin::StationScreen);
    m_live->RestoreAfterRestart();
    ApplyVideoSettings(false, false);
    ApplyInternetSettings();
    TimerOf(TimerId::ClockTick).Start(kClockTickPeriod);
    StartMaintenanceTimers();
    if (m_mqtt) {
        m_mqtt->RecordingChanged(m_live->IsRecording());
        TellLowDisk();
        m_mqtt->Start();
    }
}

void Station::SayWhetherEventIndexIsOpen() {
    if (m_eventIndex.IsOpen()) {
        return;
    }
    // The log has the reason; the station records on without the index.
    const std::string text = "EVENT INDEX CANNOT BE OPENED: EVENTS ARE NOT KEPT";
    m_services.history.AppendUserHistory(kTouchscreenUser, "VIDEO", text);
    m_services.events.Raise({"EVENT INDEX UNUSABLE", 0, text, {}});
    m_services.events.Show(NoticeId::EventIndexUnusable, text);
}

void Station::StartMaintenanceTimers() {
    TimerOf(TimerId::HourlyRollover).Start(kRolloverPeriod);
    TimerOf(TimerId::FreeSpaceWatch).Start(kFreeSpaceWatchPeriod);
}

void Station::RepairInterruptedRecordings() {
    for (const InterruptedRecording& found :
         vyra::RepairInterruptedRecordings(m_services.folders.video, m_live->Renamer())) {
        std::string text = "RECORDING " + found.file.filename().string();
        if (!found.finalName.empty()) {
            text += " REPAIRED AS " + found.finalName.filename().string();
        } else if (found.repair.outcome == AviRepair::Outcome::NotRepairable &&
                   !found.reportedBefore) {
            text += " CANNOT BE REPAIRED (" + found.repair.reason + ")";
        } else {
            continue;
        }
        m_services.history.AppendUserHistory(kTouchscreenUser, "VIDEO", text);
        log::Write(log::Category::Record,
                   found.finalName.empty() ? log::Level::Warning : log::Level::Info, text);
    }
}

void Station::TearDown() {
    if (m_tornDown) {
        return;
    }
    m_tornDown = true;
    for (auto& timer : m_timers) {
        timer->Stop();
    }
    if (m_services.historyFlag.IsOn()) {
        m_services.history.AppendUserHistory(kTouchscreenUser, "SHUTDOWN", "PROGRAM CLOSED");
    }
    // Recordings are completed and renamed, and no streaming thread runs any more.
    m_live->StopAllEngines();
    m_motion->Stop();
    m_network->CloseAll();
    if (m_mqtt) {
        m_mqtt->Stop();
    }
}

// Returns a reference to the copy in use, so its contents change with the next reload; copy it to
// keep a state. A group that has no copy here makes at() throw std::out_of_range.
const SettingsGroup& Station::GroupCopy(GroupKey key) const {
    switch (key) {
        case GroupKey::Video:
            return m_live->VideoCopy();
        case GroupKey::Audio:
            return m_live->AudioCopy();
        default:
            return m_groupCopies.at(key);
    }
}

void Station::ReloadCopy(GroupKey key) {
    // A group that exists but cannot be read now keeps the copy in use.
    if (auto group = m_services.store.ReadIfReadable(key)) {
        m_groupCopies[key] = std::move(*group);
    } else if (!m_groupCopies.contains(key)) {
        // Reached only when there is no copy to fall back on; the plain read then supplies one.
        m_groupCopies[key] = m_services.store.Read(key);
    }
}

void Station::ReloadLayout() {
    ReloadCopy(GroupKey::Layout);
}

void Station::ApplyVideoSettings(bool skipFreeSpaceRule, bool rollover) {
    m_live->ApplyVideoSettings(skipFreeSpaceRule, rollover);
}

void Station::ApplyInternetSettings() {
    // Read before the listeners are touched: a group without files asks the network for the
    // station's address, which must not hold up the cameras.
    ReloadCopy(GroupKey::Internet);
    m_network->RestartListeners(m_groupCopies.at(GroupKey::Internet));
}

void Station::SwitchSystem(bool on) {
    if (!on) {
        TimerOf(TimerId::FreeSpaceWatch).Stop();
        TimerOf(TimerId::HourlyRollover).Stop();
    }
    m_live->SwitchSystem(on);
    ApplyInternetSettings();
    if (on) {
        StartMaintenanceTimers();
    }
}

void Station::PressRecord() {
    m_live->PressRecord();
}

void Station::PlayArchiveAt(std::time_t moment) {
    m_live->PlayArchiveAt(moment);
}

void Station::RequestClose() {
    if (m_view) {
        m_view->CloseRequested();
    }
}

void Station::RestartComputer() {
    m_services.systemCommand.Run(std::string(kRestartCommand));
    RequestClose();
}

void Station::ShutdownComputer() {
    m_services.systemCommand.Run(std::string(kPowerOffCommand));
    RequestClose();
}

void Station::OnClockTick() {
    // The panel keeps its delays during playback too.
    m_alarm->Tick();
    if (m_live->PlaybackState() != PlaybackNone) {
        return;
    }
    const auto now = m_services.clock();
    if (m_view) {
        m_view->ClockTick(now);
    }
    m_network->TellBrowsers(StationClockLine(now));
}

void Station::OnMaintenanceTimer() {
    m_live->OnFreeSpaceTimer();
    PruneHistory();
}

void Station::PruneHistory() {
    const std::optional<DiskSpace> disk = m_services.freeSpace();
    if (!disk) {
        return;
    }
    const std::uint64_t share = HistoryShare(disk->size);
    const PrunedHistory pruned = PruneUserHistory(
        m_services.history, m_services.locks.Of(LockId::UserHistory), share, m_services.clock());
    if (pruned.days.empty()) {
        return;
    }
    const std::string text = PrunedHistoryText(pruned, share);
    log::Warning(log::Category::Settings, text);
    m_services.history.AppendUserHistory(kTouchscreenUser, "HISTORY", text);
}

void Station::OnRolloverTimer() {
    m_live->OnRolloverTimer();
}

void Station::PressButton(const std::string& name) {
    m_live->PressButton(name);
}

void Station::SetPlaybackTime(std::time_t moment) {
    const std::optional<int> sliderPosition = m_live->SetPlaybackTime(moment);
    if (m_view) {
        m_view->PlaybackTimeSet(moment, sliderPosition);
    }
}

std::vector<std::string> Station::StateReport() {
    return m_live->FullState();
}

std::string Station::AlarmStateNow() {
    return std::string(AlarmStateText(m_alarm->State()));
}

void Station::ArmAlarm(std::string_view by) {
    m_alarm->Arm(by);
}

bool Station::DisarmAlarm(std::string_view code, std::string_view by) {
    // Read now, not from the copy: the code may have changed on another screen a moment ago.
    const std::optional<SettingsGroup> password = m_services.store.ReadIfReadable(GroupKey::Password);
    if (!password || code.empty() || code != password->values.at(0)) {
        m_alarm->WrongCode(by);
        return false;
    }
    m_alarm->Disarm(by);
    return true;
}

void Station::WriteAlarmState(std::string_view state, std::string_view by) {
    m_alarm->RequestState(state, by);
}

bool Station::SignalHttpSensor(int sensor, bool on) {
    if (!m_alarm->IsHttpSensor(sensor)) {
        return false;
    }
    m_alarm->SensorSignal(sensor, on);
    return true;
}

void Station::CameraMotion(int camera) {
    m_alarm->CameraMotion(camera);
}

void Station::AlarmStateChanged(AlarmState state) {
    ReloadCopy(GroupKey::AlarmState);
    switch (state) {
        case AlarmState::Disarmed:
            m_services.events.Clear(NoticeId::AlarmState);
            break;
        case AlarmState::Arming:
            m_services.events.Show(NoticeId::AlarmState, "ALARM ARMING: LEAVE NOW");
            break;
        case AlarmState::Armed:
            m_services.events.Show(NoticeId::AlarmState, "ALARM ARMED");
            break;
        case AlarmState::Intruder:
            m_services.events.Show(NoticeId::AlarmState, "ALARM: INTRUDER");
            break;
    }
    // Viewers read ALARMSTATE themselves; the control protocol has no line for it.
    m_network->TellBrowsers(AlarmStateEventLine(AlarmStateText(state)));
    if (m_view) {
        m_view->AlarmStateChanged(state);
    }
}

void Station::Intruded(const Intrusion& intrusion) {
    m_services.events.Raise({"INTRUDER", intrusion.cameras.empty() ? 0 : intrusion.cameras.front(),
                             intrusion.sensorLabel, intrusion.when});
}

bool Station::IsBeingRecorded(const std::filesystem::path& recording) {
    return m_live->IsBeingWritten(recording);
}

std::vector<std::string> Station::RemoteUsers() {
    return m_network->RemoteUsers();
}

void Station::ApplyGroup(GroupKey group, ChangeOrigin origin) {
    switch (group) {
        case GroupKey::Audio:
            ApplyVideoSettings(false, false);
            return;
        case GroupKey::Video:
            // A viewer's upload closes every recording first, as a rollover does.
            ApplyVideoSettings(false, origin == ChangeOrigin::Viewer);
            return;
        case GroupKey::History:
            m_services.store.ReadHistorySettings();
            m_live->HistorySettingsApplied();
            return;
        case GroupKey::Internet:
            ApplyInternetSettings();
            return;
        case GroupKey::Layout:
            ReloadLayout();
            if (m_view) {
                m_view->LayoutApplied();
            }
            return;
        default:
            break;
    }
    ReloadCopy(group);
    if (group == GroupKey::AlarmState) {
        m_alarm->StateWritten();
    }
    if (group == GroupKey::Password) {
        m_network->RefreshAccess();
        ShowWhetherCodeIsFactory();
    }
}

void Station::ShowWhetherCodeIsFactory() {
    // Everyone who has the program knows the factory code: guarding with it guards nothing.
    const SettingsGroup& password = m_groupCopies.at(GroupKey::Password);
    const bool guarded =
        password.statuses.at(1) == kStatusEnabled || password.statuses.at(2) == kStatusEnabled;
    if (guarded && password.values.at(0) == FactoryDefaults(GroupKey::Password, {}).values.at(0)) {
        m_services.events.Show(NoticeId::FactoryAccessCode,
                               "CHANGE THE FACTORY ACCESS CODE: SETTINGS, DEVICE, PASSWORD");
    } else {
        m_services.events.Clear(NoticeId::FactoryAccessCode);
    }
}

void Station::SwapCameras(int a, int b) {
    if (a < 1 || a > kCameraCount || b < 1 || b > kCameraCount || m_live->PlaybackState() != 0) {
        return;
    }
    SettingsGroup video = m_live->VideoCopy();
    SettingsGroup audio = m_live->AudioCopy();
    SettingsGroup& internet = m_groupCopies.at(GroupKey::Internet);
    // Nothing to swap before the groups were first applied.
    if (video.Count() != InfoOf(GroupKey::Video).entryCount ||
        audio.Count() != InfoOf(GroupKey::Audio).entryCount) {
        return;
    }
    for (auto entry : {&VideoEntries::Source, &VideoEntries::Compressor, &VideoEntries::CaptureRate,
                       &VideoEntries::DisplayRate}) {
        SwapEntry(video, entry(a), entry(b));
    }
    for (auto entry : {&AudioEntries::Source, &AudioEntries::Compressor}) {
        SwapEntry(audio, entry(a), entry(b));
    }
    // Rates and qualities follow the camera; the ports stay with the camera numbers.
    for (auto entry : {&InternetEntries::FrameRate, &InternetEntries::Quality}) {
        SwapEntry(internet, entry(a), entry(b));
    }
    m_services.store.WriteAudioSettings(audio, kTouchscreenUser);
    m_services.store.WriteVideoSettings(video, kTouchscreenUser);
    m_services.store.WriteInternetSettings(internet, kTouchscreenUser);
    // Every recording is closed first, as after a viewer's VIDEO upload.
    ApplyVideoSettings(false, true);
    ApplyInternetSettings();
}

}  // namespace vyra
