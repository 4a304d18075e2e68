#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <array>
#include <map>
#include <optional>

#include "protocol/SettingsCatalogue.h"
#include "server/core/LiveController.h"
#include "server/core/MainMenuMessages.h"
#include "server/core/MainWindowGeometry.h"
#include "server/core/StationServices.h"
#include "server/net/StationNetwork.h"

class QDateTimeEdit;
class QMenu;
class QSlider;
class QSystemTrayIcon;

namespace vyra {

class BitmapButton;

// The station's only top-level window: the camera grid, the clock, the time slider and the
// twenty buttons. Other parts talk to it through SendMessage with the fixed message numbers.
class CMainMenuDlg : public QDialog, public TileRepaintTarget, public MainWindowLink {
    Q_OBJECT
public:
    explicit CMainMenuDlg(StationServices& services, QWidget* parent = nullptr);
    ~CMainMenuDlg() override;

    LRESULT SendMessage(int message, WPARAM first = 0, LPARAM second = 0) override;
    // Runs once, after the modal run has ended.
    void TearDown();

    // Timer expiry by number: 1 clock, 2 free-space watch, 3 auto-hide, 4 hourly rollover.
    void OnTimer(int timer);
    void PressButton(MainButton button);

    // What tests and the painting look at.
    int SizeIndex() const { return m_sizeIndex; }
    const GridRect& Grid() const { return m_grid; }
    const GridView& View() const { return m_view; }
    bool TitleBarShown() const { return m_titleBarShown; }
    bool IsFullScreen() const { return m_fullScreen; }
    bool ButtonsShown() const { return m_buttonsShown; }
    BitmapButton* Button(MainButton button) const;
    QDateTimeEdit* DateTimePicker() const { return m_dateTimePicker; }
    QSlider* TimeSlider() const { return m_timeSlider; }
    const QTimer& Timer(int timer) const { return *m_timers.at(timer - 1); }
    const SettingsGroup& GroupCopy(GroupKey key) const;
    QMenu* TrayMenu() const { return m_trayMenu; }
    LiveController& Live() { return *m_live; }
    StationNetwork& Network() { return *m_network; }

    // From any thread: the camera's tile is drawn again on the window's own thread.
    void RepaintTile(int camera) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    using Handler = LRESULT (CMainMenuDlg::*)(WPARAM, LPARAM);
    static const std::map<int, Handler>& MessageMap();

    void CreateControls();
    void CreateTrayIcon();
    void InitialiseWindow();
    void MarkSystemRunning();

    void ApplyWindowSize();
    void LayOut();
    void HideControls();
    void ShowControls(bool shown);
    void RefreshButtons();
    void EnterFullScreen();
    void LeaveFullScreen();
    void ToggleTitleBar();
    void ChangeSize(int step);
    void MinimizeToTray();
    void RestoreFromTray();
    void EndProgram();
    void ReloadGroup(GroupKey key);
    void AssignTiles();

    LRESULT OnReloadGroup(WPARAM, LPARAM);
    LRESULT OnReloadHistory(WPARAM, LPARAM);
    LRESULT OnApplyVideoSettings(WPARAM, LPARAM);
    LRESULT OnApplyInternetSettings(WPARAM, LPARAM);
    LRESULT OnApplyLayoutSettings(WPARAM, LPARAM);
    LRESULT OnSettingsMenuClosed(WPARAM, LPARAM);
    LRESULT OnSwapVideo(WPARAM from, LPARAM to);
    LRESULT OnGetLiveStateText(WPARAM text, LPARAM);
    LRESULT OnGetPlaybackStateText(WPARAM text, LPARAM);
    LRESULT OnGetFullState(WPARAM lines, LPARAM);
    LRESULT OnPressButton(WPARAM name, LPARAM);
    LRESULT OnSetPlaybackTime(WPARAM time, LPARAM);
    LRESULT OnSystemDisable(WPARAM, LPARAM);
    LRESULT OnSystemEnable(WPARAM, LPARAM);
    LRESULT OnGetRemoteUsers(WPARAM lines, LPARAM);
    LRESULT OnControlConnection(WPARAM handler, LPARAM);
    LRESULT OnPeerConnection(WPARAM event, LPARAM);
    LRESULT OnCloseProgram(WPARAM, LPARAM);
    LRESULT OnRestartComputer(WPARAM, LPARAM);
    LRESULT OnShutdownComputer(WPARAM, LPARAM);
    LRESULT OnPlayArchiveAt(WPARAM, LPARAM);

    StationServices& m_services;
    int m_message = 0;  // the message being dispatched, for handlers shared by several

    int m_sizeIndex = 0;
    bool m_titleBarShown = true;
    bool m_fullScreen = false;
    QRect m_placementBeforeFullScreen;
    bool m_titleBarBeforeFullScreen = true;
    bool m_buttonsShown = true;
    GridRect m_grid;
    GridView m_view;
    std::optional<QPoint> m_pressPoint;
    QPointer<QWidget> m_settingsMenu;

    std::map<GroupKey, SettingsGroup> m_groupCopies;
    DeviceCatalogue m_catalogue;
    VideoArchive m_archive;
    std::unique_ptr<LiveController> m_live;
    std::unique_ptr<StationNetwork> m_network;

    std::array<BitmapButton*, kMainButtonCount> m_buttons{};
    QDateTimeEdit* m_dateTimePicker = nullptr;
    QSlider* m_timeSlider = nullptr;
    std::array<QTimer*, 4> m_timers{};
    QSystemTrayIcon* m_trayIcon = nullptr;
    QMenu* m_trayMenu = nullptr;
    bool m_tornDown = false;
};

}  // namespace vyra
