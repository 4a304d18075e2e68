#include "server/core/Station.h"

#include "platform/log/Log.h"
#include "protocol/GroupEntries.h"
#include "protocol/StateTexts.h"
#include "server/engine/ArchiveRepair.h"
#include "ui/ReloadMessages.h"

namespace vyra {
namespace {

void SwapEntry(SettingsGroup& group, int a, int b) {
    std::swap(group.values[a], group.values[b]);
    std::swap(group.statuses[a], group.statuses[b]);
}

template <typename Target>
Target* Parameter(WPARAM first) {
    return reinterpret_cast<Target*>(first);
}

}  // namespace

const std::map<int, Station::Handler>& Station::MessageMap() {
    static const std::map<int, Handler> handlers = [] {
        std::map<int, Handler> map;
        for (const auto& [message, group] : CopyReloadMessages()) {
            map[message] = &Station::OnReloadCopy;
        }
        map[WM_RELOAD_HISTORY] = &Station::OnReloadHistory;
        map[WM_APPLY_INTERNET_SETTINGS] = &Station::OnApplyInternetSettings;
        map[WM_SWAP_VIDEO] = &Station::OnSwapVideo;
        map[WM_GET_LIVE_STATE_TEXT] = &Station::OnGetLiveStateText;
        map[WM_GET_PLAYBACK_STATE_TEXT] = &Station::OnGetPlaybackStateText;
        map[WM_GET_FULL_STATE] = &Station::OnGetFullState;
        map[WM_PRESS_BUTTON] = &Station::OnPressButton;
        map[WM_PLAY_ARCHIVE_AT] = &Station::OnPlayArchiveAt;
        map[WM_GET_REMOTE_USERS] = &Station::OnGetRemoteUsers;
        for (int message : {WM_CONTROL_CONNECTED, WM_CONTROL_DISCONNECTED}) {
            map[message] = &Station::OnControlConnection;
        }
        for (int message :
             {WM_VIDEO_CONNECTED, WM_VIDEO_DISCONNECTED, WM_HTTP_CONNECTED, WM_HTTP_DISCONNECTED}) {
            map[message] = &Station::OnPeerConnection;
        }
        return map;
    }();
    return handlers;
}

Station::Station(StationServices& services, MainWindowLink& window, TileRepaintTarget& tiles)
    : m_services(services),
      m_window(window),
      m_catalogue(services.folders.settings / "NetworkCameraDevice.ini"),
      m_archive(services.folders.video, services.locks.Of(LockId::VideoArchive)) {
    m_live = std::make_unique<LiveController>(
        services.store, services.historyFlag, services.history, m_catalogue, m_archive,
        services.freeSpace, services.folders.video, services.clock, tiles);
    std::array<std::mutex*, kCameraCount> cameraLocks{};
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        cameraLocks[camera - 1] = &m_live->CameraLock(camera);
    }
    m_network = std::make_unique<StationNetwork>(
        ControlServices{services.store, services.history, services.locks, m_catalogue, m_archive,
                        services.folders.settings, services.folders.program},
        window, cameraLocks);
    m_menuData = std::make_unique<StationMenuData>(services.store, services.history, services.locks,
                                                   m_catalogue, m_archive,
                                                   services.folders.settings, window);
    m_live->SetBroadcast([this](const std::string& line) { m_network->BroadcastToViewers(line); });
    // The frame path: each camera's frames go to its viewers through its fan-out.
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        CaptureEngine& engine = m_live->Engine(camera);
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
    for (const auto& [message, group] : CopyReloadMessages()) {
        m_groupCopies[group] = SettingsGroup(InfoOf(group).entryCount);
    }
    m_groupCopies[GroupKey::Layout] = SettingsGroup(InfoOf(GroupKey::Layout).entryCount);
    m_groupCopies[GroupKey::Internet] = SettingsGroup(InfoOf(GroupKey::Internet).entryCount);
}

Station::~Station() {
    TearDown();
}

bool Station::Handles(int message) {
    return MessageMap().contains(message);
}

LRESULT Station::HandleMessage(int message, WPARAM first, LPARAM second) {
    const auto& handlers = MessageMap();
    const auto handler = handlers.find(message);
    if (handler == handlers.end()) {
        return 0;
    }
    const int outer = m_message;
    m_message = message;
    const LRESULT result = (this->*handler->second)(first, second);
    m_message = outer;
    return result;
}

void Station::SetCamerasChanged(std::function<void()> changed) {
    m_live->SetButtonsChanged(std::move(changed));
}

void Station::Start() {
    SettingsGroup shutdown = m_services.store.ReadShutdownSettings();
    shutdown.statuses[0] = kStatusEnabled;
    m_services.store.WriteShutdownSettings(shutdown, kTouchscreenUser);
    m_services.history.AppendUserHistory(kTouchscreenUser, "SHUTDOWN", "PROGRAM STARTED");
    RepairInterruptedRecordings();
    for (const auto& [message, group] : CopyReloadMessages()) {
        ReloadCopy(group);
    }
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
    if (m_services.historyFlag.IsOn()) {
        m_services.history.AppendUserHistory(kTouchscreenUser, "SHUTDOWN", "PROGRAM CLOSED");
    }
    // Recordings are completed and renamed, and no streaming thread runs any more.
    m_live->StopAllEngines();
    m_network->CloseAll();
}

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
    m_live->SwitchSystem(on);
    ApplyInternetSettings();
}

void Station::PressRecord() {
    m_live->PressRecord();
}

void Station::RunSystemCommand(std::string_view commandLine) {
    m_services.systemCommand.Run(std::string(commandLine));
}

void Station::OnMaintenanceTimer() {
    m_live->OnFreeSpaceTimer();
}

void Station::OnRolloverTimer() {
    m_live->OnRolloverTimer();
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
    m_window.SendMessage(WM_APPLY_VIDEO_SETTINGS, 0, 1);
    m_window.SendMessage(WM_APPLY_INTERNET_SETTINGS);
}

LRESULT Station::OnReloadCopy(WPARAM, LPARAM) {
    if (const auto group = GroupCopiedBy(m_message)) {
        ReloadCopy(*group);
        if (*group == GroupKey::Password && m_network) {
            m_network->RefreshAccess();
        }
    }
    return 0;
}

LRESULT Station::OnReloadHistory(WPARAM, LPARAM) {
    m_services.store.ReadHistorySettings();
    return 0;
}

LRESULT Station::OnApplyInternetSettings(WPARAM, LPARAM) {
    ApplyInternetSettings();
    return 0;
}

LRESULT Station::OnSwapVideo(WPARAM from, LPARAM to) {
    SwapCameras(static_cast<int>(from), static_cast<int>(to));
    return 0;
}

LRESULT Station::OnGetLiveStateText(WPARAM text, LPARAM) {
    if (auto* target = Parameter<std::string>(text)) {
        *target = LiveStateText(m_live->LiveState());
    }
    return 0;
}

LRESULT Station::OnGetPlaybackStateText(WPARAM text, LPARAM) {
    if (auto* target = Parameter<std::string>(text)) {
        *target = PlaybackStateText(m_live->PlaybackState());
    }
    return 0;
}

LRESULT Station::OnGetFullState(WPARAM lines, LPARAM) {
    if (auto* target = Parameter<std::vector<std::string>>(lines)) {
        *target = m_live->FullState();
    }
    return 0;
}

LRESULT Station::OnPressButton(WPARAM name, LPARAM) {
    if (const auto* button = Parameter<const std::string>(name)) {
        m_live->PressButton(*button);
    }
    return 0;
}

LRESULT Station::OnGetRemoteUsers(WPARAM lines, LPARAM) {
    if (auto* target = Parameter<std::vector<std::string>>(lines)) {
        *target = m_network->RemoteUsers();
    }
    return 0;
}

LRESULT Station::OnControlConnection(WPARAM handler, LPARAM) {
    auto* connection = Parameter<CInternetControlHandlerSocket>(handler);
    if (m_message == WM_CONTROL_CONNECTED) {
        m_network->RegisterControl(connection);
    } else {
        m_network->UnregisterControl(connection);
    }
    return 0;
}

LRESULT Station::OnPeerConnection(WPARAM event, LPARAM) {
    if (const auto* peer = Parameter<const PeerEvent>(event)) {
        m_network->LogPeerEvent(*peer,
                                m_message == WM_VIDEO_CONNECTED || m_message == WM_HTTP_CONNECTED);
    }
    return 0;
}

LRESULT Station::OnPlayArchiveAt(WPARAM time, LPARAM) {
    if (const auto* moment = Parameter<const std::time_t>(time)) {
        m_live->PlayArchiveAt(*moment);
    }
    return 0;
}

}  // namespace vyra
