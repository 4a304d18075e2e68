#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/Cameras.h"
#include "ui/MainWindowControls.h"
#include "ui/MainWindowGeometry.h"
#include "ui/TicSlider.h"
#include "viewer/ViewerCalls.h"

class QDateTimeEdit;

namespace vyra {
class TicSlider;
}

namespace vyra::viewer {

class CControlSocket;
class CFullScreenMenuDlg;
class CVideoSocket;
class ViewerMenus;
class ViewerState;

// The viewer window: the station's cameras in the 4 by 4 grid, its twenty buttons, clock and time
// slider at 640 x 480, and the owner of every connection to the station. It changes nothing
// itself: presses and gestures go to the station, and what it shows comes from the station.
class CMainMenuDlg : public QWidget, private ConnectionOwner, private ChildWindowOwner {
    Q_OBJECT
public:
    // What is outstanding; anything but Idle blocks a new request.
    enum class Mode { Idle, SettingsRequested, SettingsMenuOpen, SwapRequested, FullScreenOpen };

    CMainMenuDlg(ViewerState& state, std::string hostName, std::array<int, kCameraCount> videoPorts,
                 QWidget* parent);
    ~CMainMenuDlg() override;

    void PressButton(MainButton button);
    // Timer 1 sets the clock, timer 3 is the connections' watchdog.
    void OnTimer(int timer);

    // What tests and the menus look at.
    ViewerState& State() { return m_state; }
    Mode CurrentMode() const { return m_mode; }
    const GridRect& Grid() const { return m_grid; }
    const GridView& View() const { return m_view; }
    CVideoSocket* VideoConnection(int camera) const { return m_videoSockets.at(camera - 1); }
    BitmapButton* Button(MainButton button) const;
    QDateTimeEdit* DateTimePicker() const { return m_dateTimePicker; }
    TicSlider* TimeSlider() const { return m_timeSlider; }
    const QTimer& Timer(int timer) const;
    CFullScreenMenuDlg* FullScreenWindow() const;
    QWidget* SettingsMenu() const { return m_settingsMenu; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class RateSituation { Grid, EnteringFullScreen };

    void CreateControls();
    void LayOut();
    void RefreshButtons();
    void RunWatchdog();
    // Gives every connection the rectangle of its tile in the window that shows the grid now
    // (this one, or the full-screen window), then draws them.
    void RedrawTiles();
    void AssignTiles(QWidget* surface, const GridRect& area);
    void PaintTiles(QWidget& surface, const GridRect& area, const QRect& dirty);
    void AdjustFrameRates(RateSituation situation);
    void SendFrameRateToAll(int framesPerSecond);
    void RequestSwap(int from, int to);
    void OpenFullScreen();
    void OnSliderMoved();
    void OnSliderReleased();
    void ShowPlaybackTime();
    // A band over the grid while the station's alarm panel is not disarmed.
    void PaintAlarmState();

    // What the connections say.
    void BlankVideo(int camera) override;
    void ClearTics() override;
    void SetTic(int position) override;
    void SliderStartChanged() override { ShowPlaybackTime(); }
    void SliderEndChanged() override { ShowPlaybackTime(); }
    void PlaybackTimeChanged() override { ShowPlaybackTime(); }
    void NewLiveState() override { RefreshButtons(); }
    void NewPlaybackState() override { RefreshButtons(); }
    void AccessCode(AccessCodeAnswer answer) override;
    void MotionChanged(int camera) override;
    void ClearMotionMarks() override;
    void SetMotionMark(int camera, int from, int to) override;
    // The slider marks the motion events of the cameras shown.
    void ShowMotionMarks();
    // The marks come with the state report: asked for again once an event started or ended or
    // the slider's span moved, when no request is waiting for its reply.
    void RefreshMotionMarks();
    void ControlConnectDone() override;
    void ControlConnectionGone() override;
    void VideoConnectDone() override;
    void VideoConnectionGone(const CVideoSocket& connection) override;
    // What the child windows say.
    void SettingsMenuClosed() override;
    void FullScreenClosed() override;
    // The completions of this window's requests.
    void SettingsRead();
    void SwapDone();
    // This window's requests: a new connection made before the reply releases it as
    // ControlConnectDone does.
    Requester RequestFrom(std::function<void()> completed);
    void AskAccessCode();
    void PresentAccessCode();

    ViewerState& m_state;
    std::string m_hostName;
    // The access code the user gave, kept for the session and presented on every connection.
    std::string m_accessCode;
    bool m_askingAccessCode = false;
    std::array<int, kCameraCount> m_videoPorts;
    std::array<std::recursive_mutex, kCameraCount> m_drawingLocks;
    std::array<CVideoSocket*, kCameraCount> m_videoSockets{};
    // The connection this window made and has not dropped; the shared state names it too.
    QPointer<CControlSocket> m_controlSocket;

    GridRect m_grid;
    GridView m_view;
    std::optional<QPoint> m_pressPoint;
    Mode m_mode = Mode::Idle;
    QPointer<QWidget> m_settingsMenu;
    QPointer<CFullScreenMenuDlg> m_fullScreen;
    std::unique_ptr<ViewerMenus> m_menus;

    MainButtonSet m_buttons{};
    QDateTimeEdit* m_dateTimePicker = nullptr;
    TicSlider* m_timeSlider = nullptr;
    // Every camera's motion events in the slider's span, as the station sent them.
    std::vector<std::pair<int, SliderMark>> m_motionMarks;
    // The station sends marks in its state report (it said ClearMotionMarks on this connection).
    bool m_stationSendsMarks = false;
    bool m_motionMarksStale = false;
    std::pair<std::time_t, std::time_t> m_motionMarksSpan{};  // the span they came for
    // Whether the slider's drag under way has asked the station to pause.
    bool m_pauseAskedInDrag = false;
    QTimer m_clockTimer;
    QTimer m_watchdogTimer;
};

}  // namespace vyra::viewer
