#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <array>
#include <map>
#include <memory>
#include <optional>

#include "protocol/SettingsCatalogue.h"
#include "server/core/Station.h"
#include "server/core/StationServices.h"
#include "ui/MainWindowGeometry.h"
#include "ui/MainWindowMessages.h"
#include "ui/menus/MenuDialog.h"

class QDateTimeEdit;
class QMenu;
class QSlider;
class QSystemTrayIcon;

namespace vyra {

class BitmapButton;
class TicSlider;

// The station's only top-level window: the camera grid, the clock, the time slider and the
// twenty buttons, its tray icon and timers. Other parts talk to it through SendMessage with the
// fixed message numbers; what is not about the window it hands to its Station.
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
    TicSlider* TimeSlider() const { return m_timeSlider; }
    const QTimer& Timer(int timer) const { return *m_timers.at(timer - 1); }
    const SettingsGroup& GroupCopy(GroupKey key) const { return m_station->GroupCopy(key); }
    QMenu* TrayMenu() const { return m_trayMenu; }
    QWidget* SettingsMenu() const { return m_settingsMenu; }
    MenuContext& Menus() { return *m_menus; }
    Station& Core() { return *m_station; }
    LiveController& Live() { return m_station->Live(); }
    StationNetwork& Network() { return m_station->Network(); }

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
    void OpenSettingsMenu();
    void OpenRemoteUsers();
    // Where menus open: over the client area of the window.
    QPoint MenuPosition() const;
    bool SettingsAccessGranted();
    // Tells each camera where its tile is and how often to draw it: after every change of the
    // grid, the view or the cameras. Painting only draws.
    void AssignTiles();
    void SetGrid(const GridRect& grid);
    // The playback time, the slider and its tics as the playback has them.
    void ShowPlayback();
    void PaintPlayback(QPainter& painter);
    std::vector<int> ShownCameras() const;
    void OnCamerasChanged();

    LRESULT OnApplyVideoSettings(WPARAM, LPARAM);
    LRESULT OnApplyLayoutSettings(WPARAM, LPARAM);
    LRESULT OnSettingsMenuClosed(WPARAM, LPARAM);
    LRESULT OnSetPlaybackTime(WPARAM time, LPARAM);
    LRESULT OnSystemDisable(WPARAM, LPARAM);
    LRESULT OnSystemEnable(WPARAM, LPARAM);
    LRESULT OnCloseProgram(WPARAM, LPARAM);
    LRESULT OnRestartComputer(WPARAM, LPARAM);
    LRESULT OnShutdownComputer(WPARAM, LPARAM);

    StationServices& m_services;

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

    std::unique_ptr<Station> m_station;
    std::unique_ptr<MenuContext> m_menus;

    std::array<BitmapButton*, kMainButtonCount> m_buttons{};
    QDateTimeEdit* m_dateTimePicker = nullptr;
    TicSlider* m_timeSlider = nullptr;
    std::array<QTimer*, 4> m_timers{};
    QSystemTrayIcon* m_trayIcon = nullptr;
    QMenu* m_trayMenu = nullptr;
    bool m_tornDown = false;
};

}  // namespace vyra
