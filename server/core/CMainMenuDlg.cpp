#include "server/core/CMainMenuDlg.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QSystemTrayIcon>

#include "protocol/StateTexts.h"
#include "protocol/Tokens.h"
#include "resources/ButtonPictures.h"
#include "ui/BitmapButton.h"

namespace vyra {
namespace {

const QColor kBackground(0x50, 0x50, 0x50);
constexpr int kCameras = 16;

// The groups the main window keeps a copy of, and the message that re-reads each.
const std::map<int, GroupKey>& ReloadMessages() {
    static const std::map<int, GroupKey> messages = {
        {WM_RELOAD_ALARMCALL, GroupKey::AlarmCall},
        {WM_RELOAD_ALARMDELAY, GroupKey::AlarmDelay},
        {WM_RELOAD_ALARMEMAIL, GroupKey::AlarmEmail},
        {WM_RELOAD_ALARMSENSOR, GroupKey::AlarmSensor},
        {WM_RELOAD_ALARMSIREN, GroupKey::AlarmSiren},
        {WM_RELOAD_ALARMSMS, GroupKey::AlarmSms},
        {WM_RELOAD_ALARMSTATE, GroupKey::AlarmState},
        {WM_RELOAD_MODEM, GroupKey::Modem},
        {WM_RELOAD_PASSWORD, GroupKey::Password},
        {WM_RELOAD_SHUTDOWN, GroupKey::Shutdown},
    };
    return messages;
}

QDateTime ToDateTime(std::chrono::system_clock::time_point moment) {
    return QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count());
}

void SwapEntry(SettingsGroup& group, int a, int b) {
    std::swap(group.values[a], group.values[b]);
    std::swap(group.statuses[a], group.statuses[b]);
}

}  // namespace

const std::map<int, CMainMenuDlg::Handler>& CMainMenuDlg::MessageMap() {
    static const std::map<int, Handler> handlers = [] {
        std::map<int, Handler> map;
        for (const auto& [message, group] : ReloadMessages()) {
            map[message] = &CMainMenuDlg::OnReloadGroup;
        }
        map[WM_RELOAD_HISTORY] = &CMainMenuDlg::OnReloadHistory;
        map[WM_APPLY_VIDEO_SETTINGS] = &CMainMenuDlg::OnApplyVideoSettings;
        map[WM_APPLY_INTERNET_SETTINGS] = &CMainMenuDlg::OnApplyInternetSettings;
        map[WM_APPLY_LAYOUT_SETTINGS] = &CMainMenuDlg::OnApplyLayoutSettings;
        map[WM_SETTINGS_MENU_CLOSED] = &CMainMenuDlg::OnSettingsMenuClosed;
        map[WM_SWAP_VIDEO] = &CMainMenuDlg::OnSwapVideo;
        map[WM_CLOSE_PROGRAM] = &CMainMenuDlg::OnCloseProgram;
        map[WM_RESTART_COMPUTER] = &CMainMenuDlg::OnRestartComputer;
        map[WM_SHUTDOWN_COMPUTER] = &CMainMenuDlg::OnShutdownComputer;
        map[WM_GET_LIVE_STATE_TEXT] = &CMainMenuDlg::OnGetLiveStateText;
        map[WM_GET_PLAYBACK_STATE_TEXT] = &CMainMenuDlg::OnGetPlaybackStateText;
        map[WM_GET_FULL_STATE] = &CMainMenuDlg::OnGetFullState;
        map[WM_PRESS_BUTTON] = &CMainMenuDlg::OnPressButton;
        map[WM_SET_PLAYBACK_TIME] = &CMainMenuDlg::OnSetPlaybackTime;
        map[WM_SYSTEM_DISABLE] = &CMainMenuDlg::OnSystemDisable;
        map[WM_SYSTEM_ENABLE] = &CMainMenuDlg::OnSystemEnable;
        // Nothing plays recordings back yet: a play request is accepted and changes nothing.
        map[WM_PLAY_ARCHIVE_AT] = &CMainMenuDlg::OnPlayArchiveAt;
        map[WM_GET_REMOTE_USERS] = &CMainMenuDlg::OnGetRemoteUsers;
        for (int message : {WM_CONTROL_CONNECTED, WM_CONTROL_DISCONNECTED}) {
            map[message] = &CMainMenuDlg::OnControlConnection;
        }
        for (int message :
             {WM_VIDEO_CONNECTED, WM_VIDEO_DISCONNECTED, WM_HTTP_CONNECTED, WM_HTTP_DISCONNECTED}) {
            map[message] = &CMainMenuDlg::OnPeerConnection;
        }
        return map;
    }();
    return handlers;
}

CMainMenuDlg::CMainMenuDlg(StationServices& services, QWidget* parent)
    : QDialog(parent),
      m_services(services),
      m_catalogue(services.folders.settings / "NetworkCameraDevice.ini"),
      m_archive(services.folders.video, services.locks.Of(LockId::VideoArchive)) {
    m_live = std::make_unique<LiveController>(services.store, services.historyFlag, m_catalogue,
                                              m_archive, services.freeSpace, services.folders.video,
                                              services.clock, *this);
    m_live->SetButtonsChanged([this] { RefreshButtons(); });
    std::array<std::mutex*, kCameras> cameraLocks{};
    for (int camera = 1; camera <= kCameras; ++camera) {
        cameraLocks[camera - 1] = &m_live->CameraLock(camera);
    }
    m_network = std::make_unique<StationNetwork>(
        ControlServices{services.store, services.history, services.locks, m_catalogue, m_archive,
                        services.folders.settings, services.folders.program},
        *this, cameraLocks);
    m_live->SetBroadcast([this](const std::string& line) { m_network->BroadcastToViewers(line); });
    for (int camera = 1; camera <= kCameras; ++camera) {
        CaptureEngine& engine = m_live->Engine(camera);
        engine.SetFrameSender([&fanout = m_network->Fanout(camera), &engine](
                                  const std::uint8_t* bgr, std::uint32_t counter) {
            fanout.SendFrame(bgr, counter, engine.CaptureFrameRate());
        });
    }
    CreateControls();
    CreateTrayIcon();
    MarkSystemRunning();
    m_services.history.AppendUserHistory(kTouchscreenUser, "SHUTDOWN", "PROGRAM STARTED");
    InitialiseWindow();
}

CMainMenuDlg::~CMainMenuDlg() {
    TearDown();
}

void CMainMenuDlg::CreateControls() {
    EnsureButtonPicturesLoaded();
    for (const MainButtonInfo& info : MainButtons()) {
        const QString stem = QString::fromLatin1(info.picture.data(), info.picture.size());
        auto* button =
            new BitmapButton(info.id, QPixmap(":/buttons/" + stem + "_normal.png"),
                             QPixmap(":/buttons/" + stem + "_hover.png"),
                             QString::fromLatin1(info.tooltip.data(), info.tooltip.size()), this);
        connect(button, &QAbstractButton::clicked, this,
                [this, which = info.button] { PressButton(which); });
        m_buttons[static_cast<int>(info.button)] = button;
    }

    m_dateTimePicker = new QDateTimeEdit(this);
    m_dateTimePicker->setDisplayFormat(" dddd MM/dd/yyyy hh:mm:ss AP");
    m_dateTimePicker->setReadOnly(true);
    m_dateTimePicker->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_dateTimePicker->setFocusPolicy(Qt::NoFocus);
    m_dateTimePicker->setAlignment(Qt::AlignCenter);
    QFont pickerFont = m_dateTimePicker->font();
    pickerFont.setPixelSize(24);
    m_dateTimePicker->setFont(pickerFont);

    m_timeSlider = new QSlider(Qt::Horizontal, this);
    m_timeSlider->setRange(0, 1600);
    m_timeSlider->setValue(0);
    // The slider shows the playback position; a person cannot move it.
    m_timeSlider->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timeSlider->setFocusPolicy(Qt::NoFocus);
    m_timeSlider->setStyleSheet("QSlider { background: #00FF00; }");

    for (int i = 0; i < 4; ++i) {
        m_timers[i] = new QTimer(this);
        m_timers[i]->setObjectName(QString("timer %1").arg(i + 1));
        connect(m_timers[i], &QTimer::timeout, this, [this, i] { OnTimer(i + 1); });
    }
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

void CMainMenuDlg::MarkSystemRunning() {
    SettingsGroup shutdown = m_services.store.ReadShutdownSettings();
    shutdown.statuses[0] = kStatusEnabled;
    m_services.store.WriteShutdownSettings(shutdown, kTouchscreenUser);
}

void CMainMenuDlg::InitialiseWindow() {
    setWindowIcon(QIcon(":/icons/program.png"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, kBackground);
    setPalette(background);

    ApplyWindowSize();
    m_dateTimePicker->setDateTime(ToDateTime(m_services.clock()));

    for (const auto& [message, group] : ReloadMessages()) {
        ReloadGroup(group);
    }
    SendMessage(WM_APPLY_LAYOUT_SETTINGS);
    SendMessage(WM_APPLY_VIDEO_SETTINGS);
    SendMessage(WM_APPLY_INTERNET_SETTINGS);

    m_timers[0]->start(1000);
    m_timers[3]->start(3'600'000);
    m_timers[1]->start(8000);
    LayOut();
}

LRESULT CMainMenuDlg::SendMessage(int message, WPARAM first, LPARAM second) {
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

BitmapButton* CMainMenuDlg::Button(MainButton button) const {
    return m_buttons[static_cast<int>(button)];
}

const SettingsGroup& CMainMenuDlg::GroupCopy(GroupKey key) const {
    switch (key) {
        case GroupKey::Video:
            return m_live->VideoCopy();
        case GroupKey::Audio:
            return m_live->AudioCopy();
        default:
            return m_groupCopies.at(key);
    }
}

void CMainMenuDlg::ReloadGroup(GroupKey key) {
    m_groupCopies[key] = m_services.store.Read(key);
}

LRESULT CMainMenuDlg::OnReloadGroup(WPARAM, LPARAM) {
    ReloadGroup(ReloadMessages().at(m_message));
    return 0;
}

LRESULT CMainMenuDlg::OnReloadHistory(WPARAM, LPARAM) {
    m_services.store.ReadHistorySettings();
    return 0;
}

LRESULT CMainMenuDlg::OnApplyVideoSettings(WPARAM skipFreeSpaceRule, LPARAM rollover) {
    m_live->ApplyVideoSettings(skipFreeSpaceRule == 1, rollover == 1);
    update();
    return 0;
}

LRESULT CMainMenuDlg::OnGetLiveStateText(WPARAM text, LPARAM) {
    if (auto* target = reinterpret_cast<std::string*>(text)) {
        *target = LiveStateText(m_live->LiveState());
    }
    return 0;
}

LRESULT CMainMenuDlg::OnGetPlaybackStateText(WPARAM text, LPARAM) {
    if (auto* target = reinterpret_cast<std::string*>(text)) {
        *target = PlaybackStateText(m_live->PlaybackState());
    }
    return 0;
}

LRESULT CMainMenuDlg::OnGetFullState(WPARAM lines, LPARAM) {
    if (auto* target = reinterpret_cast<std::vector<std::string>*>(lines)) {
        *target = m_live->FullState();
    }
    return 0;
}

LRESULT CMainMenuDlg::OnPressButton(WPARAM name, LPARAM) {
    if (auto* button = reinterpret_cast<const std::string*>(name)) {
        m_live->PressButton(*button);
    }
    return 0;
}

LRESULT CMainMenuDlg::OnSetPlaybackTime(WPARAM time, LPARAM) {
    const auto* playback = reinterpret_cast<const std::time_t*>(time);
    if (!playback) {
        return 0;
    }
    LayOut();
    const std::optional<int> sliderPosition = m_live->SetPlaybackTime(*playback);
    m_dateTimePicker->setDateTime(QDateTime::fromSecsSinceEpoch(*playback));
    if (sliderPosition) {
        m_timeSlider->setValue(*sliderPosition);
    }
    return 0;
}

LRESULT CMainMenuDlg::OnSystemDisable(WPARAM, LPARAM) {
    m_timers[1]->stop();
    m_timers[3]->stop();
    m_live->SwitchSystem(false);
    SendMessage(WM_APPLY_INTERNET_SETTINGS);
    update();
    return 0;
}

LRESULT CMainMenuDlg::OnSystemEnable(WPARAM, LPARAM) {
    m_live->SwitchSystem(true);
    SendMessage(WM_APPLY_INTERNET_SETTINGS);
    m_timers[3]->start(3'600'000);
    m_timers[1]->start(8000);
    update();
    return 0;
}

LRESULT CMainMenuDlg::OnApplyInternetSettings(WPARAM, LPARAM) {
    {
        // The frame senders read the camera switches and limits while the copy changes.
        std::array<std::unique_lock<std::mutex>, kCameras> cameraLocks;
        for (int camera = 1; camera <= kCameras; ++camera) {
            cameraLocks[camera - 1] = std::unique_lock(m_live->CameraLock(camera));
        }
        ReloadGroup(GroupKey::Internet);
    }
    m_network->RestartListeners(m_groupCopies.at(GroupKey::Internet));
    return 0;
}

LRESULT CMainMenuDlg::OnGetRemoteUsers(WPARAM lines, LPARAM) {
    if (auto* target = reinterpret_cast<std::vector<std::string>*>(lines)) {
        *target = m_network->RemoteUsers();
    }
    return 0;
}

LRESULT CMainMenuDlg::OnControlConnection(WPARAM handler, LPARAM) {
    auto* connection = reinterpret_cast<CInternetControlHandlerSocket*>(handler);
    if (m_message == WM_CONTROL_CONNECTED) {
        m_network->RegisterControl(connection);
    } else {
        m_network->UnregisterControl(connection);
    }
    return 0;
}

LRESULT CMainMenuDlg::OnPeerConnection(WPARAM event, LPARAM) {
    if (const auto* peer = reinterpret_cast<const PeerEvent*>(event)) {
        m_network->LogPeerEvent(*peer,
                                m_message == WM_VIDEO_CONNECTED || m_message == WM_HTTP_CONNECTED);
    }
    return 0;
}

LRESULT CMainMenuDlg::OnApplyLayoutSettings(WPARAM, LPARAM) {
    ReloadGroup(GroupKey::Layout);
    const SettingsGroup& layout = m_groupCopies.at(GroupKey::Layout);
    if (layout.statuses[0] == kStatusDisabled) {
        m_timers[2]->stop();
    } else if (layout.statuses[0] == kStatusEnabled) {
        m_timers[2]->start(ToInteger(layout.values[0]) * 1000);
    }
    RefreshButtons();
    update();
    return 0;
}

LRESULT CMainMenuDlg::OnSettingsMenuClosed(WPARAM, LPARAM) {
    LayOut();
    m_settingsMenu = nullptr;
    return 0;
}

LRESULT CMainMenuDlg::OnSwapVideo(WPARAM from, LPARAM to) {
    const auto a = static_cast<int>(from);
    const auto b = static_cast<int>(to);
    if (a < 1 || a > kCameras || b < 1 || b > kCameras || m_live->PlaybackState() != 0) {
        return 0;
    }
    SettingsGroup video = m_live->VideoCopy();
    SettingsGroup audio = m_live->AudioCopy();
    SettingsGroup& internet = m_groupCopies.at(GroupKey::Internet);
    for (int first : {0, 16, 32, 48}) {
        SwapEntry(video, first + a - 1, first + b - 1);
    }
    for (int first : {0, 16}) {
        SwapEntry(audio, first + a - 1, first + b - 1);
    }
    // Rates and qualities follow the camera; the ports stay with the camera numbers.
    for (int first : {19, 35}) {
        SwapEntry(internet, first + a - 1, first + b - 1);
    }
    m_services.store.WriteAudioSettings(audio, kTouchscreenUser);
    m_services.store.WriteVideoSettings(video, kTouchscreenUser);
    m_services.store.WriteInternetSettings(internet, kTouchscreenUser);
    SendMessage(WM_APPLY_VIDEO_SETTINGS, 0, 1);
    SendMessage(WM_APPLY_INTERNET_SETTINGS);
    return 0;
}

LRESULT CMainMenuDlg::OnCloseProgram(WPARAM, LPARAM) {
    EndProgram();
    return 0;
}

LRESULT CMainMenuDlg::OnRestartComputer(WPARAM, LPARAM) {
    m_services.systemCommand.Run(std::string(kRestartCommand));
    EndProgram();
    return 0;
}

LRESULT CMainMenuDlg::OnShutdownComputer(WPARAM, LPARAM) {
    m_services.systemCommand.Run(std::string(kPowerOffCommand));
    EndProgram();
    return 0;
}

LRESULT CMainMenuDlg::OnPlayArchiveAt(WPARAM, LPARAM) {
    return 0;
}

void CMainMenuDlg::EndProgram() {
    if (m_settingsMenu) {
        delete m_settingsMenu;
    }
    done(QDialog::Accepted);
}

void CMainMenuDlg::TearDown() {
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
    for (QTimer* timer : m_timers) {
        timer->stop();
    }
    if (m_settingsMenu) {
        delete m_settingsMenu;
    }
    m_trayIcon->hide();
}

void CMainMenuDlg::OnTimer(int timer) {
    switch (timer) {
        case 1:
            if (m_live->PlaybackState() == 0) {
                m_dateTimePicker->setDateTime(ToDateTime(m_services.clock()));
            }
            break;
        case 2:
            m_live->OnFreeSpaceTimer();
            update();
            break;
        case 3:
            HideControls();
            break;
        case 4:
            m_live->OnRolloverTimer();
            update();
            break;
        default:
            break;
    }
}

void CMainMenuDlg::PressButton(MainButton button) {
    switch (button) {
        case MainButton::SettingsMenu:
            HideControls();
            break;
        case MainButton::Record:
            m_live->PressRecord();
            update();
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
        default:
            // Nothing plays recordings back yet; Remote Users and the sound buttons have no
            // action.
            break;
    }
}

void CMainMenuDlg::ApplyWindowSize() {
    const ScreenSize& size = ScreenSizes().at(m_sizeIndex);
    setWindowTitle(QString::fromStdString(MainWindowTitle(m_sizeIndex)));
    // The window manager adds the frame around the client area.
    setFixedSize(size.width, size.height);
    m_grid = WindowedGrid(size.width, size.height);
}

void CMainMenuDlg::LayOut() {
    if (m_fullScreen) {
        LeaveFullScreen();
        m_pressPoint.reset();
    }
    const ScreenSize& size = ScreenSizes().at(m_sizeIndex);
    m_grid = WindowedGrid(size.width, size.height);

    m_timers[2]->stop();
    const MainWindowLayout layout = LayOutMainWindow(size.width, size.height, m_grid);
    m_dateTimePicker->setGeometry(layout.dateTimePicker);
    m_timeSlider->setGeometry(layout.timeSlider);
    for (int i = 0; i < kMainButtonCount; ++i) {
        m_buttons[i]->setGeometry(layout.buttons[i]);
    }
    ShowControls(true);

    const SettingsGroup& layoutGroup = m_groupCopies.at(GroupKey::Layout);
    if (layoutGroup.statuses[0] == kStatusEnabled) {
        m_timers[2]->start(ToInteger(layoutGroup.values[0]) * 1000);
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
    m_timers[2]->stop();
    ShowControls(false);
}

void CMainMenuDlg::RefreshButtons() {
    for (int i = 0; i <= static_cast<int>(MainButton::Next); ++i) {
        // The playback buttons light up in the order of their states, 1 to 8.
        static constexpr std::array<int, 8> kStateOf = {1, 2, 3, 5, 4, 6, 7, 8};
        m_buttons[i]->SetActive(m_live->PlaybackState() == kStateOf[i]);
    }
    const int live = m_live->LiveState();
    Button(MainButton::Record)
        ->SetActive(live == LiveCaptureHideDisplayWindow || live == LiveCaptureShowDisplayWindow);
}

void CMainMenuDlg::ToggleTitleBar() {
    m_titleBarShown = !m_titleBarShown;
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
    if (m_fullScreen) {
        return;
    }
    m_placementBeforeFullScreen = geometry();
    m_titleBarBeforeFullScreen = m_titleBarShown;
    m_fullScreen = true;
    HideControls();
    const QRect screenArea = screen() ? screen()->geometry() : QRect(0, 0, width(), height());
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    showFullScreen();
    // Without a window manager that honours the full-screen request the window is stretched by
    // hand; either way the grid covers the whole screen.
    setGeometry(screenArea);
    m_grid = GridRect{0, 0, screenArea.width(), screenArea.height()};
    update();
}

void CMainMenuDlg::LeaveFullScreen() {
    m_fullScreen = false;
    showNormal();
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
    QMetaObject::invokeMethod(
        this,
        [this, camera] {
            if (const auto tile = TileOf(m_grid, m_view, camera)) {
                update(*tile);
            }
        },
        Qt::QueuedConnection);
}

void CMainMenuDlg::AssignTiles() {
    const SettingsGroup& video = m_live->VideoCopy();
    for (int camera = 1; camera <= kCameras; ++camera) {
        CaptureEngine& engine = m_live->Engine(camera);
        const auto tile = TileOf(m_grid, m_view, camera);
        engine.SetTileRect(tile.value_or(QRect()));
        if (tile && video.Count() == InfoOf(GroupKey::Video).entryCount) {
            engine.SetDisplayFrameRateUnlimited(ToInteger(video.values[48 + camera - 1]));
        }
    }
}

void CMainMenuDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    AssignTiles();
}

void CMainMenuDlg::paintEvent(QPaintEvent*) {
    AssignTiles();
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    // Stretched without smoothing: the tiles are drawn many times a second.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const int live = m_live->LiveState();
    const bool showLive = m_live->PlaybackState() == 0 && (live == LivePreviewShowDisplayWindow ||
                                                           live == LiveCaptureShowDisplayWindow);
    // Every image lock, in camera order, so no frame lands in a tile while the grid moves.
    std::array<std::unique_lock<std::mutex>, kCameras> imageLocks;
    for (int camera = 1; camera <= kCameras; ++camera) {
        imageLocks[camera - 1] = std::unique_lock(m_live->Engine(camera).ImageLock());
    }
    for (int camera = 1; camera <= kCameras; ++camera) {
        if (const auto tile = TileOf(m_grid, m_view, camera)) {
            painter.drawImage(
                *tile, showLive ? m_live->Engine(camera).CurrentImage() : BlankCameraImage());
        }
    }
}

void CMainMenuDlg::mousePressEvent(QMouseEvent* event) {
    if (m_settingsMenu) {
        return;
    }
    m_pressPoint = event->position().toPoint();
    LayOut();
}

void CMainMenuDlg::mouseReleaseEvent(QMouseEvent* event) {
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
            break;
        case GridGesture::Kind::Swap:
            SendMessage(WM_SWAP_VIDEO, static_cast<WPARAM>(gesture.from), gesture.to);
            break;
        case GridGesture::Kind::None:
            break;
    }
    update();
}

}  // namespace vyra
