/*
 * Keeps one control connection and one video connection per camera alive, and draws what they
 * deliver as a grid of tiles. A one-shot watchdog timer makes and drops the connections; they call
 * back into this window, which updates its slider, buttons and tiles from the shared state. A swap
 * or the settings menu sends a request and sets m_mode, which stays set until the completion, a
 * new control connection or another callback releases it. The request lock guards replacing the
 * control connection, and one drawing lock per camera guards that camera's connection and target.
 * RedrawTiles must follow each change of view, surface or connection, because tiles are painted
 * from the targets it hands out.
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
#include "ui/menus/NavigationMenus.h"
#include "viewer/CControlSocket.h"
#include "viewer/CFullScreenMenuDlg.h"
#include "viewer/CVideoSocket.h"
#include "viewer/Requests.h"
#include "viewer/ViewerMenus.h"
#include "viewer/ViewerState.h"

namespace vyra::viewer {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Slider positions are fractions of the span the station reports: over a span of 86400 seconds one
// step is 54 seconds.
constexpr int kSliderRange = 1600;
constexpr int kClockPeriodMs = 1000;
// This is also the time a new connection has to come up before the next watchdog round drops it.
constexpr int kWatchdogPeriodMs = 10000;
// More marks than a station sends for a day blur into one bar; a bound keeps a bad one small.
constexpr std::size_t kMaxMotionMarks = 2000;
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
      m_menus(std::make_unique<ViewerMenus>(state, static_cast<ChildWindowOwner&>(*this), parent)) {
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
    // One shot per start: RunWatchdog arms it again while something is down, and the two
    // ConnectionGone callbacks do so when a connection is lost.
    m_watchdogTimer.setSingleShot(true);
    connect(&m_clockTimer, &QTimer::timeout, this, [this] { OnTimer(1); });
    connect(&m_watchdogTimer, &QTimer::timeout, this, [this] { OnTimer(3); });
    m_clockTimer.start(kClockPeriodMs);
    // A delay of zero runs the first round from the event loop, once the window is fully built,
    // instead of ten seconds later.
    m_watchdogTimer.start(0);
}

CMainMenuDlg::~CMainMenuDlg() {
    // Open menus talk to this window; they go first.
    m_menus->CloseAll();
    // Detached before it is deleted, or its destructor would call FullScreenClosed, which shows
    // and redraws this window in the middle of its own destruction.
    if (m_fullScreen) {
        m_fullScreen->Detach();
        delete m_fullScreen.data();
    }
    for (CVideoSocket*& connection : m_videoSockets) {
        if (connection != nullptr) {
            connection->Detach();
            delete connection;
            connection = nullptr;
        }
    }
    // Held to the end of the body, so that the control connection does not vanish under code that
    // uses it with this lock held.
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
    // An arrow key would move the handle without sliderMoved or sliderReleased, and the station
    // would hear nothing of it, so the slider takes no keyboard focus.
    m_timeSlider->setFocusPolicy(Qt::NoFocus);
    // Each press begins a new drag, which may ask for one Pause of its own.
    connect(m_timeSlider, &QSlider::sliderPressed, this, [this] { m_pauseAskedInDrag = false; });
    connect(m_timeSlider, &QSlider::sliderMoved, this, &CMainMenuDlg::OnSliderMoved);
    connect(m_timeSlider, &QSlider::sliderReleased, this, &CMainMenuDlg::OnSliderReleased);
}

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

const QTimer& CMainMenuDlg::Timer(int timer) const {
    return timer == 1 ? m_clockTimer : m_watchdogTimer;
}

void CMainMenuDlg::OnTimer(int timer) {
    if (timer == 1) {
        // During playback the picker belongs to ShowPlaybackTime; the computer's clock would
        // overwrite the station's time every second.
        if (m_state.Reported().playbackState == PlaybackNone) {
            m_dateTimePicker->setDateTime(QDateTime::currentDateTime());
        }
        RefreshMotionMarks();
    } else if (timer == 3) {
        RunWatchdog();
    }
}

// Moves each connection by at most one step a round: one that is up stays, one that is not up is
// dropped, and a missing one is made. A connection that hangs while connecting is thus started at
// 0 s, dropped at 10 s and started again at 20 s.
void CMainMenuDlg::RunWatchdog() {
    m_watchdogTimer.stop();
    bool anyDown = false;

    if (m_controlSocket && m_controlSocket->IsUp()) {
        // Up.
    } else if (m_controlSocket) {
        std::lock_guard guard(m_state.RequestLock());
        // Detach comes before Shutdown so that the closing connection does not report back here as
        // a loss while this round is still handling it.
        m_controlSocket->Detach();
        m_controlSocket->Shutdown();
        // The shared state is cleared only if it still names this connection; another one
        // registered there stays.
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
        CVideoSocket*& connection = m_videoSockets[camera - 1];
        // PaintTiles reads the same pointer under this lock, so a tile is not painted from a
        // connection that is being replaced.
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
            // Set before connecting, so that a connection rebuilt later in the session has the
            // accepted code from the start. It is empty until the user has given one.
            connection->SetAccessCode(m_accessCode);
            connection->Connect(m_hostName, m_videoPorts[camera - 1]);
        }
    }
    // With everything up the timer stays stopped until a connection reports its loss.
    if (anyDown) {
        m_watchdogTimer.start(kWatchdogPeriodMs);
    }
    // Connections made in this round have no tile yet; this gives them their targets.
    RedrawTiles();
}

// The station wants the code (a new connection is told so with the state report), took it
// or refused it. The keypad opens from the event loop, not inside the connection's reading.
void CMainMenuDlg::AccessCode(AccessCodeAnswer answer) {
    switch (answer) {
        case AccessCodeAnswer::Required:
            // A code given earlier is presented again without asking, so a rebuilt control
            // connection does not bother the user.
            if (!m_accessCode.empty()) {
                PresentAccessCode();
            } else {
                QMetaObject::invokeMethod(
                    this, [this] { AskAccessCode(); }, Qt::QueuedConnection);
            }
            break;
        case AccessCodeAnswer::Accepted:
            // Only the connections that exist now are told here; later ones get the code when the
            // watchdog makes them.
            for (CVideoSocket* connection : m_videoSockets) {
                if (connection != nullptr) {
                    connection->SetAccessCode(m_accessCode);
                }
            }
            break;
        case AccessCodeAnswer::Refused:
            // Cleared first, because AskAccessCode does nothing while a code is kept.
            m_accessCode.clear();
            QMetaObject::invokeMethod(
                this, [this] { AskAccessCode(); }, Qt::QueuedConnection);
            break;
    }
}

void CMainMenuDlg::AskAccessCode() {
    // Several answers may each have queued a call. The first opens the keypad, and the others find
    // it open or the code already given and return.
    if (m_askingAccessCode || !m_accessCode.empty()) {
        return;
    }
    m_askingAccessCode = true;
    m_menus->AskAccessCode([this](std::optional<std::string> code) {
        m_askingAccessCode = false;
        // Without a code nothing is sent; the user is asked again when the station next answers
        // Required or Refused.
        if (code) {
            m_accessCode = *code;
            PresentAccessCode();
        }
    });
}

void CMainMenuDlg::PresentAccessCode() {
    // No completion is needed: the station's verdict comes back through AccessCode.
    SendRequest(m_state, AccessCodeLine(m_accessCode), RequestFrom({}));
}

Requester CMainMenuDlg::RequestFrom(std::function<void()> completed) {
    // The last callable releases m_mode when a new connection replaces the one the request went
    // out on, since the old reply will not arrive.
    return Requester{this, std::move(completed), [this] { ControlConnectDone(); }};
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

// Takes all the drawing locks, lowest camera first, before it changes a target, so no tile is
// painted while only some have moved. The order matters: two callers locking in different orders
// could wait for each other forever.
void CMainMenuDlg::AssignTiles(QWidget* surface, const GridRect& area) {
    std::array<std::unique_lock<std::recursive_mutex>, kCameraCount> locks;
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        locks[camera - 1] = std::unique_lock(m_drawingLocks[camera - 1]);
    }
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        if (CVideoSocket* connection = m_videoSockets[camera - 1]) {
            // A camera outside the view gets an empty rectangle, which PaintTiles treats as having
            // nothing to show.
            connection->SetTarget(surface, TileOf(area, m_view, camera).value_or(QRect()));
        }
    }
}

void CMainMenuDlg::PaintTiles(QWidget& surface, const GridRect& area, const QRect& dirty) {
    QPainter painter(&surface);
    PaintCameraGrid(
        painter, area, m_view,
        [&](int camera) {
            // A picture counts only if its connection targets this very surface. After a switch
            // between window and full screen a tile therefore stays empty until AssignTiles has
            // run for the new surface.
            std::lock_guard guard(m_drawingLocks[camera - 1]);
            const CVideoSocket* connection = m_videoSockets[camera - 1];
            if (connection == nullptr || connection->TargetWindow() != &surface ||
                connection->TargetRect().width() <= 0 || connection->LastPicture().isNull()) {
                return CameraTile{.empty = true};
            }
            // The frame tells of the live pictures, as on the station's screen.
            const ReportedState& reported = m_state.Reported();
            return CameraTile{.picture = &connection->LastPicture(),
                              .motion = reported.motion[camera - 1] &&
                                        reported.playbackState == PlaybackNone};
        },
        dirty);
}

void CMainMenuDlg::paintEvent(QPaintEvent* event) {
    // While the full-screen window shows the grid, the tiles' targets belong to it and nothing is
    // drawn here.
    if (!m_fullScreen) {
        PaintTiles(*this, m_grid, event->rect());
        PaintAlarmState();
    }
}

void CMainMenuDlg::PaintAlarmState() {
    // The group's first value is the panel's state; a missing or empty one draws no band, just
    // like DISARMED.
    SettingsGroup alarm;
    // Said only once the station said it: the viewer's defaults know nothing of the panel.
    if (!m_state.IsReceived(GroupKey::AlarmState) || !m_state.ReadGroup(GroupKey::AlarmState, alarm) ||
        alarm.values.empty() || alarm.values[0].empty() || alarm.values[0] == "DISARMED") {
        return;
    }
    QPainter painter(this);
    QFont font = painter.font();
    font.setBold(true);
    // The text is a fortieth of the grid's height but at least 12 pixels: a height of 600 gives
    // 15, while 400 would give 10 and is raised to 12.
    font.setPixelSize(std::max(12, m_grid.height / 40));
    painter.setFont(font);
    const int height = QFontMetrics(font).height() + 12;
    const QRect band(m_grid.left, m_grid.top, m_grid.width, height);
    painter.fillRect(band, QColor(150, 0, 0, 220));
    painter.setPen(Qt::white);
    painter.drawText(band.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     "ALARM " + QString::fromStdString(alarm.values[0]));
}

void CMainMenuDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (m_fullScreen) {
        m_fullScreen->close();
        // Forgotten so that the release belonging to this press is not taken for a gesture on the
        // grid.
        m_pressPoint.reset();
        return;
    }
    LayOut();
    m_pressPoint = event->position().toPoint();
}

void CMainMenuDlg::mouseReleaseEvent(QMouseEvent* event) {
    // A release without a remembered press, such as the one after closing the full-screen window,
    // means nothing.
    if (event->button() != Qt::LeftButton || !m_pressPoint) {
        return;
    }
    const QPoint press = *m_pressPoint;
    m_pressPoint.reset();
    const GridGesture gesture = InterpretGridRelease(
        m_grid, m_view, press, event->position().toPoint(), true, kViewerGestureRules);
    switch (gesture.kind) {
        // Zooming is local to the viewer: the new view decides which cameras send pictures and
        // whose motion marks the slider shows. A swap changes the station, so it is only asked
        // for.
        case GridGesture::Kind::ZoomIn:
        case GridGesture::Kind::ShowAll:
            m_view = gesture.view;
            AdjustFrameRates(RateSituation::Grid);
            ShowMotionMarks();
            break;
        case GridGesture::Kind::Swap:
            RequestSwap(gesture.from, gesture.to);
            break;
        case GridGesture::Kind::None:
            break;
    }
    RedrawTiles();
}

void CMainMenuDlg::RequestSwap(int from, int to) {
    // While something is outstanding the swap is dropped, not queued; the user has to repeat the
    // gesture.
    if (m_mode != Mode::Idle) {
        return;
    }
    m_mode = Mode::SwapRequested;
    char request[32];
    // Camera numbers are padded to two digits: a swap of 3 and 12 is sent as "VideoSwap 03 12".
    std::snprintf(request, sizeof request, "VideoSwap %02d %02d", from, to);
    SendRequest(m_state, request, RequestFrom([this] { SwapDone(); }));
}

// A single camera in the window gets rate 4 and quality 75; the same camera on entering full
// screen gets rate 1 and quality 75. With more tiles, each camera shown gets rate 1 and quality
// 25.
void CMainMenuDlg::AdjustFrameRates(RateSituation situation) {
    const bool oneTile = m_view.side == 1;
    const int shownRate = oneTile && situation == RateSituation::Grid ? 4 : 1;
    const int shownQuality = oneTile ? 75 : 25;
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        CVideoSocket* connection = m_videoSockets[camera - 1];
        if (connection == nullptr) {
            continue;
        }
        if (TileOf(m_grid, m_view, camera)) {
            connection->SendFrameRate(shownRate);
            connection->SendJpegQuality(shownQuality);
        } else {
            // Rate 0 stops the pictures of a camera that has no tile; its quality is set again
            // when it is next shown.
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
    // A button that has a name for the station is simply passed on, whatever m_mode says; its
    // effect comes back as reported state. The buttons without a name are handled below.
    if (const std::string_view name = PressButtonName(button); !name.empty()) {
        SendLine(m_state, "PressButton " + std::string(name) + " ");
        return;
    }
    if (button == MainButton::SettingsMenu) {
        // A second press while the colours are being read, or while another request is
        // outstanding, is ignored.
        if (m_mode != Mode::Idle) {
            return;
        }
        m_mode = Mode::SettingsRequested;
        // The menus are drawn in the LAYOUT colours, so those come first.
        SendRequest(m_state, "ReadLayoutFile", RequestFrom([this] { SettingsRead(); }));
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
    // Without a screen to measure, the grid opens at the viewer's own size.
    const QRect desktop = screen ? screen->geometry() : QRect(0, 0, kWidth, kHeight);
    m_fullScreen = new CFullScreenMenuDlg(
        this,
        [this](QWidget& surface, const QRect& dirty) {
            PaintTiles(surface, GridRect{0, 0, surface.width(), surface.height()}, dirty);
        },
        window() != this ? window() : nullptr);
    m_fullScreen->setGeometry(desktop);
    // The targets are set before the window is shown; otherwise its first painting would find them
    // still on this window and leave every tile empty.
    AssignTiles(m_fullScreen, GridRect{0, 0, desktop.width(), desktop.height()});
    m_fullScreen->show();
    m_fullScreen->activateWindow();
}

void CMainMenuDlg::OnSliderMoved() {
    const int playback = m_state.Reported().playbackState;
    // Once a drag, and not while paused: every Pause makes the station read its archive and
    // seek every camera anew, and a drag moves many times a second.
    if (playback == PlaybackNone || playback == PlaybackPause || m_pauseAskedInDrag) {
        return;
    }
    m_pauseAskedInDrag = true;
    SendLine(m_state, "PressButton Pause ");
}

void CMainMenuDlg::OnSliderReleased() {
    const ReportedState& reported = m_state.Reported();
    if (reported.playbackState == PlaybackNone) {
        return;
    }
    // If the pause asked for in the drag is not yet reported, the release asks for it and does not
    // seek; the handle has to be released again once the station is paused.
    if (reported.playbackState != PlaybackPause) {
        SendLine(m_state, "PressButton Pause ");
        return;
    }
    // Turns the position into a time within the span. With a span from 1000 to 4200 and the handle
    // at 400 of 1600, a quarter of 3200 is added to the start, which gives 1800.
    const double span = static_cast<double>(reported.timeSliderEnd - reported.timeSliderStart);
    const auto time = static_cast<std::time_t>(static_cast<double>(reported.timeSliderStart) +
                                               static_cast<double>(m_timeSlider->sliderPosition()) /
                                                   kSliderRange * span);
    SendPlaybackTime(m_state, time);
}

void CMainMenuDlg::RefreshButtons() {
    LightMainButtons(m_buttons, m_state.Reported().playbackState, m_state.Reported().liveState);
}

void CMainMenuDlg::ShowPlaybackTime() {
    const ReportedState& reported = m_state.Reported();
    m_dateTimePicker->setDateTime(ToDateTime(reported.timePlayback));
    // A handle held stays under the finger: the station's times (its answer to the Pause the
    // drag sent among them) would pull it back, and its release would seek to where it was.
    if (reported.timeSliderEnd > reported.timeSliderStart && !m_timeSlider->isSliderDown()) {
        // The reverse of OnSliderReleased: time 1800 in a span from 1000 to 4200 gives 800 * 1600
        // / 3200 = 400. The test above also keeps an empty span from dividing by zero.
        const double position =
            static_cast<double>(reported.timePlayback - reported.timeSliderStart) * kSliderRange /
            static_cast<double>(reported.timeSliderEnd - reported.timeSliderStart);
        m_timeSlider->setValue(static_cast<int>(position));
    }
    m_timeSlider->update();
}

void CMainMenuDlg::BlankVideo(int camera) {
    // Cameras count from 1 while the arrays count from 0, so a number out of range must stop here.
    if (camera < 1 || camera > kCameraCount) {
        return;
    }
    {
        // The lock ends with this block, because RedrawTiles takes all of them from camera 1
        // upwards; holding a higher one meanwhile would break that order.
        std::lock_guard guard(m_drawingLocks[camera - 1]);
        if (CVideoSocket* connection = m_videoSockets[camera - 1]) {
            connection->ShowBlank();
        }
    }
    m_mode = Mode::Idle;
    RedrawTiles();
}

void CMainMenuDlg::ClearTics() {
    // A handle the user is holding is left alone, as in ShowPlaybackTime.
    if (!m_timeSlider->isSliderDown()) {
        m_timeSlider->setValue(0);
    }
    m_timeSlider->ClearTics();
}

void CMainMenuDlg::ControlConnectionGone() {
    // A lost control connection is rebuilt like a lost video connection.
    m_controlSocket = nullptr;
    m_watchdogTimer.start(kWatchdogPeriodMs);
    // No end of an event can come on a connection that is gone; the next one brings them anew.
    m_state.Reported().motion = {};
    // Lowered until the next connection sends ClearMotionMarks, so that a station that sends no
    // marks is not asked for them.
    m_stationSendsMarks = false;
    m_motionMarksStale = false;
    m_motionMarks.clear();
    ShowMotionMarks();
    RedrawTiles();
}

void CMainMenuDlg::MotionChanged(int) {
    // Only noted here; the next tick of the clock timer asks for the marks, so several events
    // within a second cost one request.
    m_motionMarksStale = true;
    RedrawTiles();
}

void CMainMenuDlg::RefreshMotionMarks() {
    const ReportedState& reported = m_state.Reported();
    const std::pair span{reported.timeSliderStart, reported.timeSliderEnd};
    // Asks only if the station is known to send marks and either an event changed or the slider's
    // span differs from the one the marks came for.
    if (!m_stationSendsMarks || (!m_motionMarksStale && span == m_motionMarksSpan)) {
        return;
    }
    std::lock_guard guard(m_state.RequestLock());
    CControlSocket* connection = m_state.ControlConnection();
    // A reply belongs to the request sent last: nothing may come between a request and its
    // reply.
    if (m_mode != Mode::Idle || connection == nullptr || !connection->IsUp() ||
        !connection->PendingRequest().empty()) {
        // Nothing was reset, so the marks still count as outdated and the next tick tries again.
        return;
    }
    // Reset before sending, so that an event arriving after this raises it again and leads to
    // another request.
    m_motionMarksStale = false;
    m_motionMarksSpan = span;
    connection->SendLine("GetServerState ");
}

void CMainMenuDlg::ClearMotionMarks() {
    // The report's span came before its marks.
    m_stationSendsMarks = true;
    // Remembering the span keeps the next tick from asking again for marks that are just arriving.
    m_motionMarksSpan = {m_state.Reported().timeSliderStart, m_state.Reported().timeSliderEnd};
    m_motionMarks.clear();
    ShowMotionMarks();
}

void CMainMenuDlg::SetMotionMark(int camera, int from, int to) {
    // The station sends at most a few hundred; a station that sent more is not followed.
    if (m_motionMarks.size() < kMaxMotionMarks) {
        m_motionMarks.push_back({camera, SliderMark{from, to}});
        ShowMotionMarks();
    }
}

void CMainMenuDlg::ShowMotionMarks() {
    std::vector<SliderMark> marks;
    for (const auto& [camera, mark] : m_motionMarks) {
        // Marks of hidden cameras stay in m_motionMarks, so a change of view only filters them
        // anew and needs nothing from the station.
        if (TileOf(m_grid, m_view, camera)) {
            marks.push_back(mark);
        }
    }
    m_timeSlider->SetMarks(std::move(marks));
}

void CMainMenuDlg::SetTic(int position) {
    // Both ends, 0 and 1600, are valid; a position beyond them is dropped, not moved to the edge.
    if (position >= 0 && position <= m_timeSlider->maximum()) {
        m_timeSlider->AddTic(position);
    }
}

void CMainMenuDlg::VideoConnectionGone(const CVideoSocket& connection) {
    const int camera = connection.Camera();
    if (camera < 1 || camera > kCameraCount) {
        return;
    }
    // Only the camera's current connection frees its place: an earlier one that goes later must
    // not make the watchdog open a second connection beside the one that works.
    CVideoSocket*& current = m_videoSockets[camera - 1];
    if (current != &connection) {
        return;
    }
    current = nullptr;
    // Each loss starts the wait afresh, so cameras lost shortly after one another are rebuilt in
    // the same round.
    m_watchdogTimer.start(kWatchdogPeriodMs);
    RedrawTiles();
}

void CMainMenuDlg::SettingsRead() {
    // The request is over even if a menu is already open and nothing more happens.
    m_mode = Mode::Idle;
    if (m_settingsMenu) {
        return;
    }
    m_settingsMenu = m_menus->OpenSettingsMenu();
    m_mode = Mode::SettingsMenuOpen;
    hide();
    // Nobody sees the grid behind the menu, so all cameras stop sending; SettingsMenuClosed sets
    // the rates again.
    SendFrameRateToAll(0);
    m_settingsMenu->show();
}

void CMainMenuDlg::SettingsMenuClosed() {
    AdjustFrameRates(RateSituation::Grid);
    m_mode = Mode::Idle;
    m_settingsMenu = nullptr;
    show();
}

void CMainMenuDlg::SwapDone() {
    RedrawTiles();
    m_mode = Mode::Idle;
}

void CMainMenuDlg::FullScreenClosed() {
    m_mode = Mode::Idle;
    // This runs from the full-screen window's own destructor, before its base class clears the
    // QPointer. Left set, it would make RedrawTiles aim the tiles at the dying window.
    m_fullScreen = nullptr;
    m_pressPoint.reset();
    show();
    RedrawTiles();
}

void CMainMenuDlg::ControlConnectDone() {
    // A reply outstanding on the previous connection will not come, and without this the window
    // would refuse swaps and the settings menu from then on.
    m_mode = Mode::Idle;
    if (m_state.ControlConnection() != nullptr) {
        // What is shown may be out of date after a reconnection, so the station is asked for its
        // full state.
        SendLine(m_state, "GetServerState ");
    }
}

void CMainMenuDlg::VideoConnectDone() {
    m_mode = Mode::Idle;
    RedrawTiles();
}

}  // namespace vyra::viewer
