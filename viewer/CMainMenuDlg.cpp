/*
 * Keeps the viewer's connections alive, shows their pictures and turns clicks into lines for the
 * station. The watchdog timer makes and drops the sockets; what they report comes back through
 * SendMessage, which looks up the handler in a table. m_view and the window now showing the grid
 * decide where a camera appears: AssignTiles gives its socket a rectangle, and PaintTiles later
 * reads the socket's last picture, both under that camera's drawing lock. m_mode keeps swap and
 * settings requests from overlapping, and the handlers of their replies set it on or back to Idle.
 */
#include "viewer/CMainMenuDlg.h"

#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "protocol/ControlProtocol.h"
#include "protocol/StateTexts.h"
#include "ui/BitmapButton.h"
#include "ui/CameraGridPainter.h"
#include "ui/TicSlider.h"
#include "viewer/CControlSocket.h"
#include "viewer/CFullScreenMenuDlg.h"
#include "viewer/CVideoSocket.h"
#include "viewer/Requests.h"
#include "viewer/ViewerMenus.h"
#include "viewer/ViewerMessages.h"
#include "viewer/ViewerState.h"

namespace vyra::viewer {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Slider positions run from 0 to 1600 and are scaled to the time span the station reports: over a
// span of 3200 seconds one step is 2 seconds.
constexpr int kSliderRange = 1600;
constexpr int kClockPeriodMs = 1000;
constexpr int kWatchdogPeriodMs = 10000;
const QColor kBackground(0x50, 0x50, 0x50);

// The viewer's control identifiers, in the order of MainButton.
constexpr std::array<int, kMainButtonCount> kViewerButtonIds = {
    1302, 1305, 1301, 1308, 1299, 1300, 1294, 1298, 1303, 1306,
    1310, 1295, 1293, 1307, 1309, 1304, 1312, 1311, 1297, 1296};

QDateTime ToDateTime(std::time_t time) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(time));
}

}  // namespace

CMainMenuDlg::CMainMenuDlg(ViewerState& state, std::string hostName,
                           std::array<int, kCameraCount> videoPorts, QWidget* parent)
    : QWidget(parent),
      m_state(state),
      m_hostName(std::move(hostName)),
      m_videoPorts(videoPorts),
      m_grid(WindowedGrid(kWidth, kHeight)),
      m_menus(std::make_unique<ViewerMenus>(state, *this, parent)) {
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, kBackground);
    background.setColor(QPalette::WindowText, Qt::black);
    setPalette(background);
    setGeometry(0, 0, kWidth, kHeight);
    CreateControls();
    LayOut();

    m_clockTimer.setObjectName("timer 1");
    m_watchdogTimer.setObjectName("timer 3");
    // Single shot, because RunWatchdog starts the timer again itself while a connection is missing
    // or down.
    m_watchdogTimer.setSingleShot(true);
    connect(&m_clockTimer, &QTimer::timeout, this, [this] { OnTimer(1); });
    connect(&m_watchdogTimer, &QTimer::timeout, this, [this] { OnTimer(3); });
    m_clockTimer.start(kClockPeriodMs);
    // A zero wait runs the first watchdog pass from the event loop, after construction. That pass
    // makes the control and video connections, so the constructor opens none.
    m_watchdogTimer.start(0);
}

CMainMenuDlg::~CMainMenuDlg() {
    // Open menus talk to this window; they go first.
    m_menus->CloseAll();
    // Detached before the delete: the full-screen window's destructor would otherwise send its
    // closing message here, and OnFullScreenClosed would show and redraw a window that is being
    // destroyed.
    if (m_fullScreen) {
        m_fullScreen->Detach();
        delete m_fullScreen.data();
    }
    // A video connection reports its own end from its destructor, so it too is detached before it
    // is deleted.
    for (CVideoSocket*& connection : m_videoSockets) {
        if (connection != nullptr) {
            connection->Detach();
            delete connection;
            connection = nullptr;
        }
    }
    // The shared state names the control connection until that connection is destroyed, so the
    // request lock is held over both steps, as it is when RunWatchdog drops one.
    std::lock_guard guard(m_state.RequestLock());
    if (m_controlSocket) {
        m_controlSocket->Detach();
        delete m_controlSocket.data();
    }
}

void CMainMenuDlg::CreateControls() {
    m_buttons =
        CreateMainButtons(this, kViewerButtonIds, [this](MainButton which) { PressButton(which); });
    m_dateTimePicker = CreateDateTimePicker(this);
    m_dateTimePicker->setDateTime(QDateTime::currentDateTime());

    m_timeSlider = new TicSlider(this);
    m_timeSlider->setRange(0, kSliderRange);
    m_timeSlider->setValue(0);
    m_timeSlider->setFocusPolicy(Qt::NoFocus);
    connect(m_timeSlider, &QSlider::sliderMoved, this, &CMainMenuDlg::OnSliderMoved);
    connect(m_timeSlider, &QSlider::sliderReleased, this, &CMainMenuDlg::OnSliderReleased);
}

// Works from constants and m_grid alone, so calling it again puts the controls back in the same
// places; mousePressEvent does so on a left press.
void CMainMenuDlg::LayOut() {
    MainWindowLayout layout = LayOutMainWindow(kWidth, kHeight, m_grid);
    // The viewer's left column has Shrink Window above Expand Window.
    std::swap(layout.buttons[static_cast<int>(MainButton::ExpandWindow)],
              layout.buttons[static_cast<int>(MainButton::ShrinkWindow)]);
    m_dateTimePicker->setGeometry(layout.dateTimePicker);
    m_timeSlider->setGeometry(layout.timeSlider);
    for (int i = 0; i < kMainButtonCount; ++i) {
        m_buttons[i]->setGeometry(layout.buttons[i]);
        m_buttons[i]->show();
    }
    m_dateTimePicker->show();
    m_timeSlider->show();
}

BitmapButton* CMainMenuDlg::Button(MainButton button) const {
    return m_buttons[static_cast<int>(button)];
}

CFullScreenMenuDlg* CMainMenuDlg::FullScreenWindow() const {
    return m_fullScreen;
}

// Any number other than 1 gives the watchdog timer.
const QTimer& CMainMenuDlg::Timer(int timer) const {
    return timer == 1 ? m_clockTimer : m_watchdogTimer;
}

// The table is built on the first call and shared by all windows of this class. A new message
// needs an entry here, or SendMessage answers 0 without doing anything.
const std::map<int, CMainMenuDlg::Handler>& CMainMenuDlg::MessageMap() {
    static const std::map<int, Handler> map = {
        {WM_VIEWER_BLANK_VIDEO, &CMainMenuDlg::OnBlankVideo},
        {WM_VIEWER_CLEAR_TICS, &CMainMenuDlg::OnClearTics},
        {WM_VIEWER_CONTROL_SOCKET_GONE, &CMainMenuDlg::OnControlSocketGone},
        {WM_VIEWER_NEW_LIVE_STATE, &CMainMenuDlg::OnNewState},
        {WM_VIEWER_NEW_PLAYBACK_STATE, &CMainMenuDlg::OnNewState},
        {WM_VIEWER_SET_TIC, &CMainMenuDlg::OnSetTic},
        {WM_VIEWER_SLIDER_END, &CMainMenuDlg::OnTimeChanged},
        {WM_VIEWER_SLIDER_START, &CMainMenuDlg::OnTimeChanged},
        {WM_VIEWER_PLAYBACK_TIME, &CMainMenuDlg::OnTimeChanged},
        {WM_VIEWER_VIDEO_SOCKET_GONE, &CMainMenuDlg::OnVideoSocketGone},
        {WM_VIEWER_SETTINGS_READ, &CMainMenuDlg::OnSettingsRead},
        {WM_VIEWER_SETTINGS_MENU_CLOSED, &CMainMenuDlg::OnSettingsMenuClosed},
        {WM_VIEWER_SWAP_DONE, &CMainMenuDlg::OnSwapDone},
        {WM_VIEWER_UNUSED, &CMainMenuDlg::OnNothing},
        {WM_VIEWER_FULL_SCREEN_CLOSED, &CMainMenuDlg::OnFullScreenClosed},
        {WM_VIEWER_CONTROL_CONNECT_DONE, &CMainMenuDlg::OnControlConnectDone},
        {WM_VIEWER_VIDEO_CONNECT_DONE, &CMainMenuDlg::OnVideoConnectDone},
        {WM_VIEWER_ACCESS_CODE, &CMainMenuDlg::OnAccessCode},
    };
    return map;
}

// The handler runs inside this call, on the sender's stack. The sender may be a socket in the
// middle of reading or in its destructor, so a handler must not delete the sender or wait for user
// input.
LRESULT CMainMenuDlg::SendMessage(int message, WPARAM first, LPARAM second) {
    const auto& map = MessageMap();
    const auto handler = map.find(message);
    return handler == map.end() ? 0 : (this->*handler->second)(first, second);
}

void CMainMenuDlg::OnTimer(int timer) {
    if (timer == 1) {
        // The picker follows the local clock only while nothing is played back. During playback
        // ShowPlaybackTime sets it, and a tick would overwrite the playback time.
        if (m_state.Reported().playbackState == PlaybackNone) {
            m_dateTimePicker->setDateTime(QDateTime::currentDateTime());
        }
    } else if (timer == 3) {
        RunWatchdog();
    }
}

// A pass takes one step for each connection: one that is not up is dropped, and a missing one is
// made. A station that does not answer therefore gets an attempt in every second pass: made at 0
// s, dropped at 10 s, made again at 20 s. Either step sets anyDown, which starts the timer again.
// Once all are up the timer rests until OnControlSocketGone or OnVideoSocketGone starts it.
void CMainMenuDlg::RunWatchdog() {
    m_watchdogTimer.stop();
    bool anyDown = false;

    if (m_controlSocket && m_controlSocket->IsUp()) {
        // Up.
    } else if (m_controlSocket) {
        std::lock_guard guard(m_state.RequestLock());
        m_controlSocket->Detach();
        m_controlSocket->Shutdown();
        // The shared state is cleared only if it still names this connection. The comparison needs
        // m_controlSocket, so that pointer is cleared after it.
        if (m_state.ControlConnection() == m_controlSocket) {
            m_state.SetControlConnection(nullptr);
        }
        m_controlSocket = nullptr;
        anyDown = true;
    } else {
        m_controlSocket = new CControlSocket(m_state, this);
        m_controlSocket->Connect(m_state.HostName(), m_state.ControlPort());
        anyDown = true;
    }

    for (int camera = 1; camera <= kCameraCount; ++camera) {
        // A reference to the array's slot, so the assignments below change the array itself.
        CVideoSocket*& connection = m_videoSockets[camera - 1];
        // PaintTiles and AssignTiles look at the slot under the same lock, so they do not meet it
        // halfway through a change. The guard ends with each camera, before RedrawTiles takes all
        // the locks.
        std::lock_guard guard(m_drawingLocks[camera - 1]);
        if (connection != nullptr && connection->IsUp()) {
            continue;
        }
        anyDown = true;
        if (connection != nullptr) {
            connection->Detach();
            connection->Shutdown();
            connection = nullptr;
        } else {
            connection = new CVideoSocket(camera, this, m_drawingLocks[camera - 1]);
            // Given before Connect, so that OnConnectFinished can present the code ahead of the
            // first rate and quality lines. An empty code is not sent.
            connection->SetAccessCode(m_accessCode);
            connection->Connect(m_hostName, m_videoPorts[camera - 1]);
        }
    }
    if (anyDown) {
        m_watchdogTimer.start(kWatchdogPeriodMs);
    }
    // Gives the connections made above their tiles; CVideoSocket::ShowFrame drops frames while its
    // rectangle is empty.
    RedrawTiles();
}

// The station wants the code (a new connection is told so with the state report), took it
// or refused it. The keypad opens from the event loop, not inside the connection's reading.
LRESULT CMainMenuDlg::OnAccessCode(WPARAM answer, LPARAM) {
    switch (static_cast<AccessCodeAnswer>(answer)) {
        case AccessCodeAnswer::Required:
            // A code given earlier in the session is presented again without asking the user, for
            // example after the control connection was rebuilt.
            if (!m_accessCode.empty()) {
                PresentAccessCode();
            } else {
                QMetaObject::invokeMethod(
                    this, [this] { AskAccessCode(); }, Qt::QueuedConnection);
            }
            break;
        case AccessCodeAnswer::Accepted:
            // Video connections that are up send the code at once, the others when they connect.
            // Those made later get it from RunWatchdog.
            for (CVideoSocket* connection : m_videoSockets) {
                if (connection != nullptr) {
                    connection->SetAccessCode(m_accessCode);
                }
            }
            break;
        case AccessCodeAnswer::Refused:
            // Cleared before the question is queued, because AskAccessCode returns at once while a
            // code is stored.
            m_accessCode.clear();
            QMetaObject::invokeMethod(
                this, [this] { AskAccessCode(); }, Qt::QueuedConnection);
            break;
    }
    return 0;
}

void CMainMenuDlg::AskAccessCode() {
    // Several answers can queue several calls before the first one runs. The flag keeps it to one
    // open question, and the second test drops a call that a code given meanwhile has made
    // needless.
    if (m_askingAccessCode || !m_accessCode.empty()) {
        return;
    }
    m_askingAccessCode = true;
    m_menus->AskAccessCode([this](std::optional<std::string> code) {
        m_askingAccessCode = false;
        // Without a code nothing is sent and m_accessCode stays empty, so the next Required answer
        // asks again.
        if (code) {
            m_accessCode = *code;
            PresentAccessCode();
        }
    });
}

void CMainMenuDlg::PresentAccessCode() {
    // The completion message leads to OnNothing, so this request leaves m_mode alone; the
    // station's verdict arrives separately in OnAccessCode.
    SendRequest(m_state, AccessCodeLine(m_accessCode), this, WM_VIEWER_UNUSED, WM_VIEWER_UNUSED);
}

void CMainMenuDlg::RedrawTiles() {
    if (m_fullScreen) {
        const QRect screen = m_fullScreen->rect();
        AssignTiles(m_fullScreen, GridRect{0, 0, screen.width(), screen.height()});
        m_fullScreen->update();
    } else {
        AssignTiles(this, m_grid);
        update();
    }
}

// Takes all the drawing locks, in camera order, before the first rectangle changes, so no frame is
// handled while the layout is half old and half new. The locks are released on return. A camera
// outside the view gets an empty rectangle, which also stops its frames from being decoded.
void CMainMenuDlg::AssignTiles(QWidget* surface, const GridRect& area) {
    std::array<std::unique_lock<std::recursive_mutex>, kCameraCount> locks;
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        locks[camera - 1] = std::unique_lock(m_drawingLocks[camera - 1]);
    }
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        if (CVideoSocket* connection = m_videoSockets[camera - 1]) {
            connection->SetTarget(surface, TileOf(area, m_view, camera).value_or(QRect()));
        }
    }
}

void CMainMenuDlg::PaintTiles(QWidget& surface, const GridRect& area, const QRect& dirty) {
    QPainter painter(&surface);
    PaintCameraGrid(
        painter, area, m_view,
        [&](int camera) {
            std::lock_guard guard(m_drawingLocks[camera - 1]);
            const CVideoSocket* connection = m_videoSockets[camera - 1];
            // A tile stays empty unless its connection is aimed at this very surface. A repaint of
            // one window thus does not use tiles that were assigned to the other.
            if (connection == nullptr || connection->TargetWindow() != &surface ||
                connection->TargetRect().width() <= 0 || connection->LastPicture().isNull()) {
                return CameraTile{.empty = true};
            }
            return CameraTile{.picture = &connection->LastPicture()};
        },
        dirty);
}

void CMainMenuDlg::paintEvent(QPaintEvent* event) {
    // While the full-screen window exists the connections are aimed at it, so there is nothing to
    // paint here.
    if (!m_fullScreen) {
        PaintTiles(*this, m_grid, event->rect());
    }
}

void CMainMenuDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // With the full-screen window open, a left press here only closes it. The press point is
    // cleared so that the release that follows is not taken for a gesture.
    if (m_fullScreen) {
        m_fullScreen->close();
        m_pressPoint.reset();
        return;
    }
    LayOut();
    m_pressPoint = event->position().toPoint();
}

void CMainMenuDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressPoint) {
        return;
    }
    const QPoint press = *m_pressPoint;
    // Cleared before the gesture is handled, so one press counts for one release; a release
    // without a remembered press is ignored above.
    m_pressPoint.reset();
    const GridGesture gesture = InterpretGridRelease(
        m_grid, m_view, press, event->position().toPoint(), true, kViewerGestureRules);
    switch (gesture.kind) {
        // Both kinds bring a new view. The rates follow it, because the set of visible cameras has
        // changed.
        case GridGesture::Kind::ZoomIn:
        case GridGesture::Kind::ShowAll:
            m_view = gesture.view;
            AdjustFrameRates(RateSituation::Grid);
            break;
        case GridGesture::Kind::Swap:
            // Nothing is swapped locally: the station is asked to do it.
            RequestSwap(gesture.from, gesture.to);
            break;
        case GridGesture::Kind::None:
            break;
    }
    RedrawTiles();
}

void CMainMenuDlg::RequestSwap(int from, int to) {
    if (m_mode != Mode::Idle) {
        return;
    }
    // Set before the request goes out, so that a reply handled during the call is not overwritten.
    // OnSwapDone sets it back to Idle, and so does OnControlConnectDone, so a lost connection does
    // not block swaps for good.
    m_mode = Mode::SwapRequested;
    char request[32];
    // Two digits each: cameras 3 and 12 give "VideoSwap 03 12".
    std::snprintf(request, sizeof request, "VideoSwap %02d %02d", from, to);
    SendRequest(m_state, request, this, WM_VIEWER_SWAP_DONE, WM_VIEWER_CONTROL_CONNECT_DONE);
}

// Spends the bandwidth on what is visible. With a single camera in the view it gets rate 4 and
// quality 75, or rate 1 and quality 75 on entering full screen; with several, each visible one
// gets 1 and 25. Hidden cameras get rate 0 and keep their quality setting.
void CMainMenuDlg::AdjustFrameRates(RateSituation situation) {
    const bool oneTile = m_view.side == 1;
    const int shownRate = oneTile && situation == RateSituation::Grid ? 4 : 1;
    const int shownQuality = oneTile ? 75 : 25;
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        CVideoSocket* connection = m_videoSockets[camera - 1];
        if (connection == nullptr) {
            continue;
        }
        // The rectangle is not used, only whether there is one, so the windowed grid serves for
        // the full-screen case too.
        if (TileOf(m_grid, m_view, camera)) {
            connection->SendFrameRate(shownRate);
            connection->SendJpegQuality(shownQuality);
        } else {
            connection->SendFrameRate(0);
        }
    }
}

void CMainMenuDlg::SendFrameRateToAll(int framesPerSecond) {
    for (CVideoSocket* connection : m_videoSockets) {
        if (connection != nullptr) {
            connection->SendFrameRate(framesPerSecond);
        }
    }
}

void CMainMenuDlg::PressButton(MainButton button) {
    // Buttons that have a name for the station are passed on in any mode and change nothing here;
    // their lights follow when the station reports its new state.
    if (const std::string_view name = PressButtonName(button); !name.empty()) {
        SendLine(m_state, "PressButton " + std::string(name) + " ");
        return;
    }
    if (button == MainButton::SettingsMenu) {
        if (m_mode != Mode::Idle) {
            return;
        }
        // The menu opens later, in OnSettingsRead, when the reply is in. Until then a second press
        // is ignored.
        m_mode = Mode::SettingsRequested;
        // The menus are drawn in the LAYOUT colours, so those come first.
        SendRequest(m_state, "ReadLayoutFile", this, WM_VIEWER_SETTINGS_READ,
                    WM_VIEWER_CONTROL_CONNECT_DONE);
    } else if (button == MainButton::FullScreen) {
        OpenFullScreen();
    }
    // The window's size, title bar, tray and sound buttons have nothing to do in a viewer.
}

void CMainMenuDlg::OpenFullScreen() {
    if (m_fullScreen) {
        return;
    }
    m_mode = Mode::FullScreenOpen;
    AdjustFrameRates(RateSituation::EnteringFullScreen);
    hide();
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->geometry() : QRect(0, 0, kWidth, kHeight);
    // The window deletes itself on closing, so m_fullScreen is a QPointer and this class deletes
    // it only in its destructor. The painter captures this, which is why the destructor removes
    // the window first.
    m_fullScreen = new CFullScreenMenuDlg(
        this,
        [this](QWidget& surface, const QRect& dirty) {
            PaintTiles(surface, GridRect{0, 0, surface.width(), surface.height()}, dirty);
        },
        window() != this ? window() : nullptr);
    m_fullScreen->setGeometry(desktop);
    // Done before show, so that the first paint finds the connections aimed at the new window;
    // PaintTiles would otherwise leave the tiles empty.
    AssignTiles(m_fullScreen, GridRect{0, 0, desktop.width(), desktop.height()});
    m_fullScreen->show();
    m_fullScreen->activateWindow();
}

// Dragging only asks the station to pause; a time is sent on release at the earliest. Without
// playback there is no time to choose.
void CMainMenuDlg::OnSliderMoved() {
    if (m_state.Reported().playbackState == PlaybackNone) {
        return;
    }
    SendLine(m_state, "PressButton Pause ");
}

void CMainMenuDlg::OnSliderReleased() {
    const ReportedState& reported = m_state.Reported();
    if (reported.playbackState == PlaybackNone) {
        return;
    }
    // A time is sent only when the station has already reported Pause. In another playback state a
    // Pause press goes out instead, and the slider position is not sent.
    if (reported.playbackState != PlaybackPause) {
        SendLine(m_state, "PressButton Pause ");
        return;
    }
    const double span = static_cast<double>(reported.timeSliderEnd - reported.timeSliderStart);
    // Position 800 with a start of 1000 and an end of 4200 gives 1000 + 800 / 1600 * 3200 = 2600.
    // The division is done in double; in integers it would give 0 below the right end.
    const auto time = static_cast<std::time_t>(static_cast<double>(reported.timeSliderStart) +
                                               static_cast<double>(m_timeSlider->sliderPosition()) /
                                                   kSliderRange * span);
    SendPlaybackTime(m_state, time);
}

void CMainMenuDlg::RefreshButtons() {
    // The lights show what the station reported, not what was pressed.
    LightMainButtons(m_buttons, m_state.Reported().playbackState, m_state.Reported().liveState);
}

void CMainMenuDlg::ShowPlaybackTime() {
    const ReportedState& reported = m_state.Reported();
    m_dateTimePicker->setDateTime(ToDateTime(reported.timePlayback));
    // An empty or reversed span leaves the slider where it is and avoids a division by zero.
    if (reported.timeSliderEnd > reported.timeSliderStart) {
        // The reverse of the sum in OnSliderReleased: time 2600 in a span from 1000 to 4200 gives
        // 1600 * 1600 / 3200 = 800. A time outside the span ends up at one end, since the slider
        // limits its value to its range.
        const double position =
            static_cast<double>(reported.timePlayback - reported.timeSliderStart) * kSliderRange /
            static_cast<double>(reported.timeSliderEnd - reported.timeSliderStart);
        m_timeSlider->setValue(static_cast<int>(position));
    }
    m_timeSlider->update();
}

LRESULT CMainMenuDlg::OnBlankVideo(WPARAM camera, LPARAM) {
    // Cameras count from 1 and the arrays from 0, so 0 has to be refused before 1 is subtracted.
    if (camera < 1 || camera > static_cast<WPARAM>(kCameraCount)) {
        return 0;
    }
    {
        std::lock_guard guard(m_drawingLocks[camera - 1]);
        if (CVideoSocket* connection = m_videoSockets[camera - 1]) {
            connection->ShowBlank();
        }
    }
    m_mode = Mode::Idle;
    RedrawTiles();
    return 0;
}

LRESULT CMainMenuDlg::OnClearTics(WPARAM, LPARAM) {
    m_timeSlider->setValue(0);
    m_timeSlider->ClearTics();
    return 0;
}

LRESULT CMainMenuDlg::OnControlSocketGone(WPARAM, LPARAM) {
    // A lost control connection is rebuilt like a lost video connection.
    m_controlSocket = nullptr;
    // Starting a running timer begins its wait anew, so the next attempt comes a full period after
    // the latest loss.
    m_watchdogTimer.start(kWatchdogPeriodMs);
    return 0;
}

LRESULT CMainMenuDlg::OnNewState(WPARAM, LPARAM) {
    RefreshButtons();
    return 0;
}

LRESULT CMainMenuDlg::OnSetTic(WPARAM position, LPARAM) {
    // A negative position arrives as a huge unsigned number. Turned back to signed it fails the
    // range test, and no tic is set.
    const auto signedPosition = static_cast<std::intptr_t>(position);
    if (signedPosition >= 0 && signedPosition <= m_timeSlider->maximum()) {
        m_timeSlider->AddTic(static_cast<int>(signedPosition));
    }
    return 0;
}

LRESULT CMainMenuDlg::OnTimeChanged(WPARAM, LPARAM) {
    ShowPlaybackTime();
    return 0;
}

LRESULT CMainMenuDlg::OnVideoSocketGone(WPARAM camera, LPARAM connection) {
    if (camera < 1 || camera > static_cast<WPARAM>(kCameraCount)) {
        return 0;
    }
    // Only the camera's current connection frees its place: an earlier one that goes later must
    // not make the watchdog open a second connection beside the one that works.
    CVideoSocket*& current = m_videoSockets[camera - 1];
    // The sender is being destroyed, so its address is only compared as a number and never
    // followed.
    if (reinterpret_cast<std::uintptr_t>(current) != static_cast<std::uintptr_t>(connection)) {
        return 0;
    }
    current = nullptr;
    m_watchdogTimer.start(kWatchdogPeriodMs);
    RedrawTiles();
    return 0;
}

LRESULT CMainMenuDlg::OnSettingsRead(WPARAM, LPARAM) {
    m_mode = Mode::Idle;
    // If a menu is still open, a second reply must not open another beside it.
    if (m_settingsMenu) {
        return 0;
    }
    m_settingsMenu = m_menus->OpenSettingsMenu();
    m_mode = Mode::SettingsMenuOpen;
    hide();
    // No frames are needed while this window is hidden; OnSettingsMenuClosed brings the rates back
    // through AdjustFrameRates.
    SendFrameRateToAll(0);
    m_settingsMenu->show();
    return 0;
}

LRESULT CMainMenuDlg::OnSettingsMenuClosed(WPARAM, LPARAM) {
    AdjustFrameRates(RateSituation::Grid);
    m_mode = Mode::Idle;
    m_settingsMenu = nullptr;
    show();
    return 0;
}

LRESULT CMainMenuDlg::OnSwapDone(WPARAM, LPARAM) {
    RedrawTiles();
    m_mode = Mode::Idle;
    return 0;
}

LRESULT CMainMenuDlg::OnNothing(WPARAM, LPARAM) {
    return 0;
}

LRESULT CMainMenuDlg::OnFullScreenClosed(WPARAM, LPARAM) {
    m_mode = Mode::Idle;
    // The message comes from the window's destructor, when the QPointer has not yet cleared
    // itself. It must be cleared here, or RedrawTiles would hand the tiles to the dying window
    // instead of this one.
    m_fullScreen = nullptr;
    m_pressPoint.reset();
    show();
    RedrawTiles();
    return 0;
}

LRESULT CMainMenuDlg::OnControlConnectDone(WPARAM, LPARAM) {
    m_mode = Mode::Idle;
    // Asks a new connection for the station's state, so that buttons and times do not keep showing
    // what was known before.
    if (m_state.ControlConnection() != nullptr) {
        SendLine(m_state, "GetServerState ");
    }
    return 0;
}

LRESULT CMainMenuDlg::OnVideoConnectDone(WPARAM, LPARAM) {
    m_mode = Mode::Idle;
    // Gives the connection its tile again and repaints the grid.
    RedrawTiles();
    return 0;
}

}  // namespace vyra::viewer
