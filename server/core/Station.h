#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "platform/media/DeviceCatalogue.h"
#include "protocol/SettingsCatalogue.h"
#include "server/core/LiveController.h"
#include "server/core/StationServices.h"
#include "server/engine/VideoArchive.h"
#include "server/menus/StationMenuData.h"
#include "server/net/StationNetwork.h"
#include "ui/MainWindowMessages.h"

namespace vyra {

// The station apart from its window: it owns what lives longer than one action (the device
// catalogue, the archive, the sixteen cameras and their live states, the network service and the
// frame path from each camera to its viewers) and carries out the window messages that are not
// about the window. User-interface thread only.
class Station {
public:
    // window: where the network service and the station itself send their messages; tiles:
    // where the cameras ask for their tiles to be drawn again.
    Station(StationServices& services, MainWindowLink& window, TileRepaintTarget& tiles);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Whether HandleMessage carries the message out; the window handles the others.
    static bool Handles(int message);
    LRESULT HandleMessage(int message, WPARAM first, LPARAM second);

    // At start: the SHUTDOWN group's "SYSTEM" marked enabled, "PROGRAM STARTED" logged,
    // interrupted recordings repaired and the copies of the groups read.
    void Start();
    // Once, at the end: "PROGRAM CLOSED" while the history is on, every recording completed and
    // renamed with no streaming thread left, then every listener and connection closed.
    void TearDown();

    void ApplyVideoSettings(bool skipFreeSpaceRule, bool rollover);
    void ReloadLayout();
    void SwitchSystem(bool on);
    void PressRecord();
    // The restart or power-off command of the system.
    void RunSystemCommand(std::string_view commandLine);
    void OnMaintenanceTimer();
    void OnRolloverTimer();

    // Called after the cameras were applied or the live state changed.
    void SetCamerasChanged(std::function<void()> changed);

    const SettingsGroup& GroupCopy(GroupKey key) const;
    LiveController& Live() { return *m_live; }
    const LiveController& Live() const { return *m_live; }
    StationNetwork& Network() { return *m_network; }
    const DeviceCatalogue& Catalogue() const { return m_catalogue; }
    // What the on-screen menus show and save.
    MenuData& Menus() { return *m_menuData; }

private:
    using Handler = LRESULT (Station::*)(WPARAM, LPARAM);
    static const std::map<int, Handler>& MessageMap();

    void ReloadCopy(GroupKey key);
    // Recordings that a crash left open are completed before any camera records again.
    void RepairInterruptedRecordings();
    void ApplyInternetSettings();
    void SwapCameras(int from, int to);

    LRESULT OnReloadCopy(WPARAM, LPARAM);
    LRESULT OnReloadHistory(WPARAM, LPARAM);
    LRESULT OnApplyInternetSettings(WPARAM, LPARAM);
    LRESULT OnSwapVideo(WPARAM from, LPARAM to);
    LRESULT OnGetLiveStateText(WPARAM text, LPARAM);
    LRESULT OnGetPlaybackStateText(WPARAM text, LPARAM);
    LRESULT OnGetFullState(WPARAM lines, LPARAM);
    LRESULT OnPressButton(WPARAM name, LPARAM);
    LRESULT OnGetRemoteUsers(WPARAM lines, LPARAM);
    LRESULT OnControlConnection(WPARAM handler, LPARAM);
    LRESULT OnPeerConnection(WPARAM event, LPARAM);
    LRESULT OnPlayArchiveAt(WPARAM, LPARAM);

    StationServices& m_services;
    MainWindowLink& m_window;
    int m_message = 0;  // the message being carried out, for handlers shared by several

    std::map<GroupKey, SettingsGroup> m_groupCopies;
    DeviceCatalogue m_catalogue;
    VideoArchive m_archive;
    std::unique_ptr<LiveController> m_live;
    std::unique_ptr<StationNetwork> m_network;
    std::unique_ptr<StationMenuData> m_menuData;
    bool m_tornDown = false;
};

}  // namespace vyra
