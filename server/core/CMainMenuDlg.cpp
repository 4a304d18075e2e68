/*
 * Runs the station's main window: it paints the camera grid, live or played back, and turns button
 * presses and mouse gestures into calls on the station. The station calls back through the view
 * attached in the constructor, and the handlers refresh the picker, slider, tiles and notices.
 * LayOut is the common way back to a windowed state with the controls shown. The grid and the view
 * decide where a camera is drawn, and AssignTiles has to follow a change of either, since the
 * engines are given tile rectangles of their own.
 */
#include "server/core/CMainMenuDlg.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QSystemTrayIcon>

#include <algorithm>

#include "protocol/Cameras.h"
#include "protocol/GroupEntries.h"
#include "protocol/StateTexts.h"
#include "protocol/Tokens.h"
#include "ui/BitmapButton.h"
#include "ui/CameraGridPainter.h"
#include "ui/MainWindowControls.h"
#include "ui/TicSlider.h"
#include "ui/menus/Browsers.h"
#include "ui/menus/CKeyboardMenuDlg.h"
#include "ui/menus/NavigationMenus.h"

namespace vyra {
namespace {

// The buttons' auto-hide delay in milliseconds: a value in seconds from the settings, held to
// between one second and a day so that it neither overflows nor asks for a negative timer.
int AutoHideDelayMs(const std::string& seconds) {
    return std::clamp(ToInteger(seconds), 1, 24 * 60 * 60) * 1000;
}

const QColor kBackground(0x50, 0x50, 0x50);

QDateTime ToDateTime(std::chrono::system_clock::time_point moment) {
    return QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count());
}

}  // namespace

CMainMenuDlg::CMainMenuDlg(Station& station, QWidget* parent)
    : QDialog(parent), m_station(station) {
    // The order matters: InitialiseWindow lays out the controls and sets the picker, so they have
    // to exist by then, and the station is given the view last, when its calls find a finished
    // window.
    m_menus = std::make_unique<MenuContext>(MenuContext{m_station.Menus(), *this, this});
    CreateControls();
    CreateTrayIcon();
    InitialiseWindow();
    m_station.AttachView(this);
}

CMainMenuDlg::~CMainMenuDlg() {
    // Runs here in the body, while m_menus and the other members still exist for the settings menu
    // that it deletes.
    TearDown();
    m_station.AttachView(nullptr);
}

void CMainMenuDlg::CreateControls() {
    m_buttons = CreateMainButtons(this, StationButtonIds(),
                                  [this](MainButton which) { PressButton(which); });
    m_dateTimePicker = CreateDateTimePicker(this);

    m_timeSlider = new TicSlider(this);
    m_timeSlider->setRange(0, 1600);
    m_timeSlider->setValue(0);
    // The slider shows the playback position; a person cannot move it.
    m_timeSlider->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timeSlider->setFocusPolicy(Qt::NoFocus);
    m_timeSlider->setStyleSheet("QSlider { background: #00FF00; }");

    m_autoHide = new QTimer(this);
    m_autoHide->setObjectName("auto-hide");
    connect(m_autoHide, &QTimer::timeout, this, &CMainMenuDlg::OnAutoHideTimer);
}

void CMainMenuDlg::CreateTrayIcon() {
    m_trayMenu = new QMenu(this);
    QAction* title = m_trayMenu->addAction(
        QString::fromLatin1(kProductName.data(), kProductName.size()) + " Full");
    title->setEnabled(false);
    m_trayMenu->addSeparator();
    QAction* maximize = m_trayMenu->addAction("Maximize");
    m_trayMenu->addSeparator();
    QAction* exit = m_trayMenu->addAction("Exit");
    connect(maximize, &QAction::triggered, this, &CMainMenuDlg::RestoreFromTray);
    connect(exit, &QAction::triggered, this, &CMainMenuDlg::EndProgram);

    m_trayIcon = new QSystemTrayIcon(QIcon(":/icons/program.png"), this);
    m_trayIcon->setToolTip(QString::fromLatin1(kProductTitle.data(), kProductTitle.size()));
    m_trayIcon->setContextMenu(m_trayMenu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick) {
                    RestoreFromTray();
                }
            });
}

void CMainMenuDlg::InitialiseWindow() {
    setWindowIcon(QIcon(":/icons/program.png"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, kBackground);
    setPalette(background);

    ApplyWindowSize();
    m_dateTimePicker->setDateTime(ToDateTime(m_station.Clock()()));
    LayOut();
}

// The enum's value is the index into m_buttons, so its order and the order CreateMainButtons fills
// have to agree.
BitmapButton* CMainMenuDlg::Button(MainButton button) const {
    return m_buttons[static_cast<int>(button)];
}

void CMainMenuDlg::PlaybackTimeSet(std::time_t moment, std::optional<int> sliderPosition) {
    LayOut();
    m_dateTimePicker->setDateTime(QDateTime::fromSecsSinceEpoch(moment));
    if (sliderPosition) {
        m_timeSlider->setValue(*sliderPosition);
    }
}

void CMainMenuDlg::ClockTick(std::chrono::system_clock::time_point now) {
    m_dateTimePicker->setDateTime(ToDateTime(now));
}

void CMainMenuDlg::PlaybackShown() {
    PlaybackController& playback = Live().Playback();
    if (playback.State() != PlaybackNone) {
        m_dateTimePicker->setDateTime(QDateTime::fromSecsSinceEpoch(playback.PlaybackTime()));
    }
    if (m_timeSlider->Tics() != playback.Tics()) {
        m_timeSlider->ClearTics();
        for (int tic : playback.Tics()) {
            m_timeSlider->AddTic(tic);
        }
    }
    if (const std::optional<int> position = playback.SliderPosition()) {
        m_timeSlider->setValue(*position);
    }
    ShowMotionMarks();
    update();
}

void CMainMenuDlg::ShowMotionMarks() {
    std::vector<SliderMark> marks;
    // TileOf gives nothing for a camera outside the present view, so its marks are left off: with
    // one mark each for cameras 2 and 3 and only 3 in view, one mark remains.
    for (const MotionMarkLine& mark : m_station.MotionMarks()) {
        if (TileOf(m_grid, m_view, mark.camera)) {
            marks.push_back({mark.from, mark.to});
        }
    }
    m_timeSlider->SetMarks(std::move(marks));
}

std::vector<int> CMainMenuDlg::ShownCameras() const {
    std::vector<int> shown;
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        if (TileOf(m_grid, m_view, camera)) {
            shown.push_back(camera);
        }
    }
    return shown;
}

void CMainMenuDlg::LayoutApplied() {
    const SettingsGroup& layout = GroupCopy(GroupKey::Layout);
    // Entry 0 is the auto-hide, its status the switch and its value the delay in seconds. A status
    // that is neither leaves the timer as it was, running or not; starting a running timer begins
    // the delay anew.
    if (layout.statuses[0] == kStatusDisabled) {
        m_autoHide->stop();
    } else if (layout.statuses[0] == kStatusEnabled) {
        m_autoHide->start(AutoHideDelayMs(layout.values[0]));
    }
    RefreshButtons();
    update();
}

void CMainMenuDlg::GroupWritten(GroupKey group) {
    // Marked as the station's own change, since a viewer's VIDEO upload would close every
    // recording first.
    m_station.ApplyGroup(group, ChangeOrigin::StationScreen);
}

void CMainMenuDlg::SettingsMenuClosed() {
    // The menu forgets itself when it is gone; a factory restore says this with the menu open.
    LayOut();
}

void CMainMenuDlg::SwitchSystem(bool on) {
    m_station.SwitchSystem(on);
}

void CMainMenuDlg::CloseProgram() {
    m_station.RequestClose();
}

void CMainMenuDlg::RestartComputer() {
    m_station.RestartComputer();
}

void CMainMenuDlg::ShutdownComputer() {
    m_station.ShutdownComputer();
}

void CMainMenuDlg::PlayArchiveAt(std::time_t moment) {
    m_station.PlayArchiveAt(moment);
}

void CMainMenuDlg::CloseRequested() {
    EndProgram();
}

void CMainMenuDlg::EndProgram() {
    // Open menus end their runs, so that nothing waits on a menu; the tear-down deletes them.
    for (MenuDialog* menu : findChildren<MenuDialog*>()) {
        menu->reject();
    }
    // Comes after the menus: a menu run with exec holds an event loop nested in the outer one, and
    // the outer one cannot return before it.
    done(QDialog::Accepted);
}

// A maximized or minimized window does not report its usual place as its geometry, so the place it
// would go back to is taken instead. Menus open at the corner returned, in screen coordinates.
QPoint CMainMenuDlg::MenuPosition() const {
    // The client area itself: a frame's size is the window manager's, and without one (a
    // kiosk) there is no frame at all, so no fixed offset from the frame's corner fits both.
    const QRect client = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    return client.topLeft();
}

CMainMenuDlg::AccessAnswer CMainMenuDlg::AskSettingsAccess() {
    const SettingsGroup password = m_station.Menus().ReadGroup(GroupKey::Password);
    if (password.Count() < 3 || password.statuses[2] != kStatusEnabled) {
        return AccessAnswer::Granted;
    }
    // The code is a secret: the keypad shows a star for each digit.
    CNumberKeypadMenuDlg keypad(*m_menus, MenuPosition(), "ENTER PASSWORD", "",
                                CNumberKeypadMenuDlg::Options{.masked = true});
    keypad.exec();
    // An empty entry counts as giving up, not as a wrong code, and OpenSettingsMenu shows no
    // message for it.
    if (keypad.Value().empty()) {
        return AccessAnswer::NoCode;
    }
    return keypad.Value() == password.values[0] ? AccessAnswer::Granted : AccessAnswer::WrongCode;
}

void CMainMenuDlg::OpenSettingsMenu() {
    if (m_settingsMenu) {
        return;
    }
    const AccessAnswer answer = AskSettingsAccess();
    if (answer == AccessAnswer::WrongCode) {
        // Said, so that a mistyped code is not taken for a button that does nothing.
        ShowMessageBox(*m_menus, MenuPosition(), {"WRONG ACCESS CODE", "", "", ""});
    }
    if (answer != AccessAnswer::Granted) {
        // The window as it was: its controls shown (the auto-hide may have run meanwhile).
        LayOut();
        return;
    }
    // Stops the auto-hide as well. The menu is then shown without waiting for it to close, so the
    // mouse handlers and a second press check m_settingsMenu to stay out of its way.
    HideControls();
    auto* menu = new CSettingsMenuDlg(*m_menus, MenuPosition());
    m_settingsMenu = menu;
    menu->show();
}

void CMainMenuDlg::OpenRemoteUsers() {
    CRemoteUsersMenuDlg browser(*m_menus, MenuPosition());
    browser.exec();
}

void CMainMenuDlg::TearDown() {
    if (m_tornDown) {
        return;
    }
    // Set before the menu is deleted, so that a call that comes back here meanwhile returns at
    // once.
    m_tornDown = true;
    if (m_settingsMenu) {
        delete m_settingsMenu;
    }
    // Done after the menu has gone: should its end call SettingsMenuClosed, LayOut may have
    // started the timer again. The timer and the icon are children of the window, which deletes
    // them.
    m_autoHide->stop();
    m_trayIcon->hide();
}

void CMainMenuDlg::OnAutoHideTimer() {
    HideControls();
}

void CMainMenuDlg::PressButton(MainButton button) {
    switch (button) {
        case MainButton::SettingsMenu:
            OpenSettingsMenu();
            break;
        case MainButton::RemoteUsers:
            OpenRemoteUsers();
            break;
        case MainButton::Record:
            m_station.PressRecord();
            break;
        case MainButton::TitleBar:
            ToggleTitleBar();
            break;
        case MainButton::FullScreen:
            EnterFullScreen();
            break;
        case MainButton::ExpandWindow:
            ChangeSize(+1);
            break;
        case MainButton::ShrinkWindow:
            ChangeSize(-1);
            break;
        case MainButton::MinimizeToTray:
            MinimizeToTray();
            break;
        case MainButton::Previous:
        case MainButton::Rewind:
        case MainButton::PlayReverse:
        case MainButton::Stop:
        case MainButton::Pause:
        case MainButton::Play:
        case MainButton::FastForward:
        case MainButton::Next:
            // Passed on by name, so one call serves all the playback buttons. The repaint follows
            // because a change of playback state switches paintEvent between live and recorded
            // pictures.
            Live().PressButton(std::string(PressButtonName(button)));
            update();
            break;
        default:
            // The sound buttons have no action.
            break;
    }
}

void CMainMenuDlg::ApplyWindowSize() {
    // ChangeSize keeps the index within the table. setFixedSize below sets both the least and the
    // largest size, which EnterFullScreen has to lift again.
    const ScreenSize& size = ScreenSizes().at(m_sizeIndex);
    setWindowTitle(QString::fromStdString(MainWindowTitle(m_sizeIndex)));
    // The window manager adds the frame around the client area.
    setFixedSize(size.width, size.height);
    SetGrid(WindowedGrid(size.width, size.height));
}

void CMainMenuDlg::LayOut() {
    // A click in full screen only leaves it: mousePressEvent has stored its point by now, and as
    // that point was measured on the full-screen grid it is dropped, so the release that follows
    // does nothing.
    if (m_fullScreen) {
        LeaveFullScreen();
        m_pressPoint.reset();
    }
    const ScreenSize& size = ScreenSizes().at(m_sizeIndex);
    SetGrid(WindowedGrid(size.width, size.height));

    // Each call starts the delay over; with the auto-hide not enabled the timer stays stopped and
    // the controls remain.
    m_autoHide->stop();
    const MainWindowLayout layout = LayOutMainWindow(size.width, size.height, m_grid);
    m_dateTimePicker->setGeometry(layout.dateTimePicker);
    m_timeSlider->setGeometry(layout.timeSlider);
    for (int i = 0; i < kMainButtonCount; ++i) {
        m_buttons[i]->setGeometry(layout.buttons[i]);
    }
    ShowControls(true);

    const SettingsGroup& layoutGroup = GroupCopy(GroupKey::Layout);
    if (layoutGroup.statuses[0] == kStatusEnabled) {
        m_autoHide->start(AutoHideDelayMs(layoutGroup.values[0]));
    }
    update();
}

void CMainMenuDlg::ShowControls(bool shown) {
    m_buttonsShown = shown;
    m_dateTimePicker->setVisible(shown);
    m_timeSlider->setVisible(shown);
    for (BitmapButton* button : m_buttons) {
        button->setVisible(shown);
    }
}

void CMainMenuDlg::HideControls() {
    // The timer is not single-shot, so without this it would go on firing after every delay.
    m_autoHide->stop();
    ShowControls(false);
}

void CMainMenuDlg::RefreshButtons() {
    LightMainButtons(m_buttons, Live().PlaybackState(), Live().LiveState());
}

void CMainMenuDlg::ToggleTitleBar() {
    m_titleBarShown = !m_titleBarShown;
    // Noted first, because changing a flag of a shown window hides it; a window that was hidden
    // before stays so.
    const bool visible = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, !m_titleBarShown);
    if (!m_titleBarShown) {
        move(0, 0);
    }
    ApplyWindowSize();
    if (visible) {
        show();
    }
}

void CMainMenuDlg::EnterFullScreen() {
    // A second call would store the full-screen geometry as the place to go back to.
    if (m_fullScreen) {
        return;
    }
    m_placementBeforeFullScreen = geometry();
    m_titleBarBeforeFullScreen = m_titleBarShown;
    m_fullScreen = true;
    HideControls();
    const QRect screenArea = screen() ? screen()->geometry() : QRect(0, 0, width(), height());
    // Lifts the limits setFixedSize left, which would hold the window at its windowed size.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    showFullScreen();
    // Without a window manager that honours the full-screen request the window is stretched by
    // hand; either way the grid covers the whole screen.
    setGeometry(screenArea);
    SetGrid(GridRect{0, 0, screenArea.width(), screenArea.height()});
    update();
}

void CMainMenuDlg::LeaveFullScreen() {
    m_fullScreen = false;
    showNormal();
    // Changing the flag hides the window, hence the show() at the end; ApplyWindowSize puts back
    // the fixed size and the windowed grid that EnterFullScreen took away.
    setWindowFlag(Qt::FramelessWindowHint, !m_titleBarBeforeFullScreen);
    ApplyWindowSize();
    setGeometry(m_placementBeforeFullScreen);
    show();
}

void CMainMenuDlg::ChangeSize(int step) {
    const int index = m_sizeIndex + step;
    if (index < 0 || index >= kScreenSizeCount) {
        return;
    }
    m_sizeIndex = index;
    // Hidden while the size changes, so that no control shows at its old place; LayOut sets the
    // new places and shows them.
    HideControls();
    ApplyWindowSize();
    LayOut();
}

void CMainMenuDlg::MinimizeToTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a notification area a hidden window could never be brought back.
        showMinimized();
        return;
    }
    // actions() counts separators: the title is 0, the separator 1 and Maximize 2, so an entry
    // added above Maximize in CreateTrayIcon has to move this index.
    m_trayMenu->setDefaultAction(m_trayMenu->actions().at(2));
    m_trayIcon->show();
    hide();
}

void CMainMenuDlg::RestoreFromTray() {
    showNormal();
    raise();
    activateWindow();
    m_trayIcon->hide();
}

void CMainMenuDlg::RepaintTile(int camera) {
    // Queued to the window's own thread, so the call may come from another one. The tile is worked
    // out inside the lambda, since m_grid and m_view belong to that thread and may have changed by
    // then; a call still waiting when the window is destroyed is dropped.
    QMetaObject::invokeMethod(
        this,
        [this, camera] {
            if (const auto tile = TileOf(m_grid, m_view, camera)) {
                update(*tile);
            }
        },
        Qt::QueuedConnection);
}

void CMainMenuDlg::MotionChanged(int camera) {
    // Reads the grid and the view at once and touches widgets, so unlike RepaintTile it has to be
    // called on the window's thread.
    if (const auto tile = TileOf(m_grid, m_view, camera)) {
        update(*tile);
    }
    ShowMotionMarks();
}

void CMainMenuDlg::CamerasChanged() {
    RefreshButtons();
    AssignTiles();
    ShowMotionMarks();
    update();
}

void CMainMenuDlg::SetGrid(const GridRect& grid) {
    m_grid = grid;
    AssignTiles();
}

void CMainMenuDlg::AssignTiles() {
    const SettingsGroup& video = Live().VideoCopy();
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        CaptureEngine& engine = Live().Engine(camera);
        const auto tile = TileOf(m_grid, m_view, camera);
        // A camera outside the view gets an empty rectangle, on the live engine and the playback
        // engine alike.
        engine.SetTileRect(tile.value_or(QRect()));
        Live().Playback().Engine(camera).SetTileRect(tile.value_or(QRect()));
        // Without the full number of entries the index below could run past the end; the engines
        // are then sent no new rate.
        if (tile && video.Count() == InfoOf(GroupKey::Video).entryCount) {
            const int displayRate = ToInteger(video.values[VideoEntries::DisplayRate(camera)]);
            engine.SetDisplayFrameRateUnlimited(displayRate);
            Live().Playback().Engine(camera).SetDisplayFrameRate(displayRate);
        }
    }
}

void CMainMenuDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    AssignTiles();
}

void CMainMenuDlg::NoticesChanged() {
    // Carries no text along: PaintNotices fetches the notices when the paint comes, on the
    // window's thread.
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

void CMainMenuDlg::AlarmStateChanged(AlarmState) {
    // The state itself is a notice; an open ALARM menu's SET says it as well.
    for (CAlarmMenuDlg* menu : findChildren<CAlarmMenuDlg*>()) {
        menu->ShowAlarmState();
    }
}

void CMainMenuDlg::PaintNotices(QPainter& painter) {
    const std::vector<std::string> notices = m_station.Events().Notices();
    if (notices.empty()) {
        return;
    }
    QFont font = painter.font();
    font.setBold(true);
    int pixelSize = std::max(12, m_grid.height / 40);
    font.setPixelSize(pixelSize);
    // A notice is read whole: the letters get smaller before its end is cut off.
    const int room = m_grid.width - 16;
    int widest = 0;
    for (const std::string& notice : notices) {
        widest = std::max(widest,
                          QFontMetrics(font).horizontalAdvance(QString::fromStdString(notice)));
    }
    // On an 800 by 600 grid the size starts at 600 / 40 = 15 and the room is 784. A widest notice
    // of 980 pixels then gives 15 * 784 / 980 = 12; the product comes first, as 784 / 980 is 0 in
    // integers. The size does not go below 9 here, and elidedText cuts what still does not fit.
    // The test for above 0 guards the division when the grid is narrower than its margins.
    if (widest > room && widest > 0) {
        pixelSize = std::max(9, pixelSize * room / widest);
        font.setPixelSize(pixelSize);
    }
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.height() + 6;
    // Two notices with a line height of 20 give a band of 46 pixels, with the lines at 3 and 23,
    // so 3 pixels stay free above and below.
    const QRect area(m_grid.left, m_grid.top, m_grid.width,
                     lineHeight * static_cast<int>(notices.size()) + 6);
    painter.fillRect(area, QColor(150, 0, 0, 220));
    painter.setPen(Qt::white);
    for (std::size_t i = 0; i < notices.size(); ++i) {
        const QRect line(area.x() + 8, area.y() + 3 + lineHeight * static_cast<int>(i),
                         area.width() - 16, lineHeight);
        painter.drawText(
            line, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            metrics.elidedText(QString::fromStdString(notices[i]), Qt::ElideRight, line.width()));
    }
}

void CMainMenuDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    if (Live().PlaybackState() != PlaybackNone) {
        PaintPlayback(painter);
        PaintNotices(painter);
        return;
    }
    const int live = Live().LiveState();
    const bool showLive =
        live == LivePreviewShowDisplayWindow || live == LiveCaptureShowDisplayWindow;
    // Every image lock, in camera order, so that the pictures drawn belong to one moment.
    std::array<std::unique_lock<std::mutex>, kCameraCount> imageLocks;
    // Other code that holds several of these mutexes at once has to take them in the same rising
    // order, or the two can block each other.
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        imageLocks[camera - 1] = std::unique_lock(Live().Engine(camera).ImageLock());
    }
    // The tiles point at the engines' images rather than copy them, so the drawing has to end
    // before the locks go. Outside the two live display states a tile gets no picture, and its
    // lost-signal and moving flags stay false.
    PaintCameraGrid(painter, m_grid, m_view, [&](int camera) {
        const CaptureEngine& engine = Live().Engine(camera);
        return CameraTile{showLive ? &engine.CurrentImage() : nullptr,
                          showLive && engine.SignalLost(),
                          showLive && m_station.CameraMoving(camera)};
    });
    // Let go before the notices are drawn, so that nothing waits for these locks while text is
    // measured and painted.
    imageLocks = {};
    PaintNotices(painter);
}

void CMainMenuDlg::PaintPlayback(QPainter& painter) {
    PlaybackController& playback = Live().Playback();
    std::array<std::unique_lock<std::mutex>, kCameraCount> imageLocks;
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        imageLocks[camera - 1] = std::unique_lock(playback.Engine(camera).ImageLock());
    }
    PaintCameraGrid(painter, m_grid, m_view, [&](int camera) {
        return CameraTile{&playback.Engine(camera).CurrentImage()};
    });
}

void CMainMenuDlg::mousePressEvent(QMouseEvent* event) {
    if (m_settingsMenu) {
        return;
    }
    // Stored before LayOut, which clears it when the click leaves full screen; the other way
    // round, that click would also act on the grid.
    m_pressPoint = event->position().toPoint();
    LayOut();
}

void CMainMenuDlg::mouseReleaseEvent(QMouseEvent* event) {
    // Without a stored point there was no press to pair with, or LayOut has dropped it.
    if (m_settingsMenu || !m_pressPoint) {
        return;
    }
    const GridGesture gesture = InterpretGridRelease(m_grid, m_view, *m_pressPoint,
                                                     event->position().toPoint(), m_buttonsShown);
    m_pressPoint.reset();
    switch (gesture.kind) {
        case GridGesture::Kind::ZoomIn:
        case GridGesture::Kind::ShowAll:
            m_view = gesture.view;
            AssignTiles();
            break;
        case GridGesture::Kind::Swap:
            m_station.SwapCameras(gesture.from, gesture.to);
            break;
        case GridGesture::Kind::None:
            break;
    }
    update();
}

}  // namespace vyra
