#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

#include "protocol/SettingsCatalogue.h"
#include "server/core/Station.h"
#include "server/core/StationView.h"
#include "ui/MainWindowGeometry.h"
#include "ui/menus/MenuDialog.h"
#include "ui/menus/MenuOwner.h"

class QDateTimeEdit;
class QMenu;
class QSlider;
class QSystemTrayIcon;

namespace vyra {

class BitmapButton;
class TicSlider;

// The station's only top-level window, a view of its Station: the camera grid, the clock, the
// time slider and the twenty buttons, its tray icon and the buttons' auto-hide. What is not about
// the window it hands to the station; the menus it opens report to it.
class CMainMenuDlg : public QDialog, public StationView, public MenuOwner {
    Q_OBJECT
public:
    // Attaches itself to the station, which it shows until it goes.
    explicit CMainMenuDlg(Station& station, QWidget* parent = nullptr);
    ~CMainMenuDlg() override;

    // Runs once, after the window's run has ended: the menus go and the tray icon hides.
    void TearDown();

    void OnAutoHideTimer();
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
    const QTimer& AutoHideTimer() const { return *m_autoHide; }
    const SettingsGroup& GroupCopy(GroupKey key) const { return m_station.GroupCopy(key); }
    QMenu* TrayMenu() const { return m_trayMenu; }
    QWidget* SettingsMenu() const { return m_settingsMenu; }
    MenuContext& Menus() { return *m_menus; }
    Station& Core() { return m_station; }
    LiveController& Live() { return m_station.Live(); }
    StationNetwork& Network() { return m_station.Network(); }

    // What the station tells its view.
    // From any thread: the camera's tile is drawn again on the window's own thread.
    void RepaintTile(int camera) override;
    void CamerasChanged() override;
    void LayoutApplied() override;
    void PlaybackTimeSet(std::time_t moment, std::optional<int> sliderPosition) override;
    void PlaybackShown() override;
    void ClockTick(std::chrono::system_clock::time_point now) override;
    std::vector<int> ShownCameras() const override;
    void CloseRequested() override;
    void MotionChanged(int camera) override;
    // The slider marks the motion events of the cameras shown.
    void ShowMotionMarks();
    void NoticesChanged() override;
    void AlarmStateChanged(AlarmState state) override;

    // What the menus tell the window.
    void GroupWritten(GroupKey group) override;
    void SettingsMenuClosed() override;
    void SwitchSystem(bool on) override;
    void CloseProgram() override;
    void RestartComputer() override;
    void ShutdownComputer() override;
    void PlayArchiveAt(std::time_t moment) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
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
    // The access check of the settings menu: granted at once while the code is not required,
    // else by the code typed on the keypad; nothing typed is no answer.
    enum class AccessAnswer { Granted, WrongCode, NoCode };
    AccessAnswer AskSettingsAccess();
    // Tells each camera where its tile is and how often to draw it: after every change of the
    // grid, the view or the cameras. Painting only draws.
    void AssignTiles();
    void SetGrid(const GridRect& grid);
    void PaintPlayback(QPainter& painter);
    // The station's notices, over the top of the grid, for as long as they last.
    void PaintNotices(QPainter& painter);

    Station& m_station;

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

    std::unique_ptr<MenuContext> m_menus;

    std::array<BitmapButton*, kMainButtonCount> m_buttons{};
    QDateTimeEdit* m_dateTimePicker = nullptr;
    TicSlider* m_timeSlider = nullptr;
    QTimer* m_autoHide = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QMenu* m_trayMenu = nullptr;
    bool m_tornDown = false;
};

}  // namespace vyra
