/*
 * Runs the main window together with a real Station and checks what a user at the screen would
 * get. Tests that need other settings write them to the store, usually before Open() builds the
 * station and its window. They then send mouse events, press buttons or call timer handlers
 * directly, and read the outcome from the window, the engines, the store and the history lines.
 * The fixture's clock does not advance by itself, which is why exact times appear in the expected
 * texts. Windows are locals of a test, so they go before the station they refer to.
 */
#include "server/core/CMainMenuDlg.h"

#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "ModalDriver.h"
#include "RecordingChecks.h"
#include "StationCoreTest.h"
#include "platform/system/RecordingSystemCommand.h"
#include "server/core/StationStartup.h"
#include "ui/BitmapButton.h"
#include "ui/CameraGridPainter.h"
#include "ui/TicSlider.h"
#include "ui/menus/CKeyboardMenuDlg.h"
#include "ui/menus/CMessageBoxDlg.h"
#include "ui/menus/CSettingsEditorDlg.h"
#include "ui/menus/NavigationMenus.h"

namespace vyra {
namespace {

using testing::Contains;
using testing::Not;

// Remembers, for each command it is asked to run, whether the station had already logged its
// close by then.
class CloseOrderCommand : public SystemCommand {
public:
    // Keeps the question itself, not its answer: it is asked afresh on each run, because the
    // history changes while the test goes on.
    explicit CloseOrderCommand(std::function<bool()> closeLogged) : m_closeLogged(closeLogged) {}
    int Run(const std::string& commandLine) override {
        // The suffix records the order of command and close in one string, so a single vector
        // comparison checks both what ran and when.
        runs.push_back(commandLine + (m_closeLogged() ? " (after close)" : " (before close)"));
        return 0;
    }
    std::vector<std::string> runs;

private:
    std::function<bool()> m_closeLogged;
};

class MainMenuDlgTest : public testing_support::StationCoreTest {
protected:
    // The lambda reads the history only when a command runs, so it may capture the fixture while
    // the fixture is still being built.
    MainMenuDlgTest()
        : m_command([this] { return Logged("PROGRAM CLOSED"); }),
          m_services(ServicesWith(m_command)) {}

    // A station and the window that shows it, started as the program starts them.
    std::unique_ptr<CMainMenuDlg> Open() {
        // The old station is destroyed before the next one is built. The assignment below alone
        // would let both exist for a moment, which matters to a test that calls Open() repeatedly.
        m_station.reset();
        m_station = std::make_unique<Station>(m_services);
        auto window = std::make_unique<CMainMenuDlg>(*m_station);
        // The window is built on the station before Start(), so it is already there for whatever
        // starting the station reports.
        m_station->Start();
        window->show();
        return window;
    }
    // The end of the program: the window's, then the station's tear-down.
    void TearDownBoth(CMainMenuDlg& window) {
        window.TearDown();
        m_station->TearDown();
    }
    // Matches the end of a line, with a space before the text.
    // "2026_12_14_TOUCHSCREEN_SHUTDOWN_09:05:07 PROGRAM CLOSED" counts for "PROGRAM CLOSED", while
    // a line that merely has the words further forward does not.
    bool Logged(const std::string& text) {
        for (const std::string& line : HistoryLines()) {
            if (line.ends_with(" " + text)) {
                return true;
            }
        }
        return false;
    }
    // The camera must have a tile in the window's present view, since the result of TileOf is
    // dereferenced unchecked. The point moves with each zoom, so ask again after every change of
    // view.
    QPoint CentreOf(const CMainMenuDlg& window, int camera) {
        return TileOf(window.Grid(), window.View(), camera)->center();
    }
    // Press and release fall on the same point, which makes it a click. A release on another tile
    // is a drag, as the swap test shows.
    void Click(CMainMenuDlg& window, QPoint at) {
        QTest::mousePress(&window, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&window, Qt::LeftButton, {}, at);
    }

    // Declared before m_services, which is built from it, and before m_station, which uses both.
    // Members are destroyed in reverse order, so the station goes first.
    CloseOrderCommand m_command;
    StationServices m_services;
    std::unique_ptr<Station> m_station;
};

TEST_F(MainMenuDlgTest, StartsAtVgaWithItsControlsInPlace) {
    auto window = Open();
    EXPECT_EQ(window->windowTitle(), "Vyra Server 16.0.0.1 Freeware (VGA 640 x 480)");
    EXPECT_EQ(window->size(), QSize(640, 480));
    // The grid ends at y 375 (55 + 320). The Record button spans y 430 to 475, so it lies below
    // the grid and still inside the 480 pixel window.
    EXPECT_EQ(window->Grid(), (GridRect{106, 55, 426, 320}));
    EXPECT_EQ(window->Button(MainButton::Record)->geometry(), QRect(510, 430, 45, 45));
    EXPECT_EQ(window->Button(MainButton::Record)->toolTip(), "Record");
    EXPECT_FALSE(window->Button(MainButton::Record)->ShownPicture().isNull());
    // The leading space belongs to the format and therefore also to the displayed text, here and
    // in the clock tick test.
    EXPECT_EQ(window->DateTimePicker()->displayFormat(), " dddd MM/dd/yyyy hh:mm:ss AP");
    EXPECT_EQ(window->DateTimePicker()->text(), " Monday 12/14/2026 09:05:07 AM");
    EXPECT_EQ(window->TimeSlider()->maximum(), 1600);
    // Periods are in milliseconds: one second, eight seconds and one hour.
    EXPECT_EQ(m_station->Timer(Station::TimerId::ClockTick).Period().count(), 1000);
    EXPECT_EQ(m_station->Timer(Station::TimerId::FreeSpaceWatch).Period().count(), 8000);
    EXPECT_EQ(m_station->Timer(Station::TimerId::HourlyRollover).Period().count(), 3'600'000);
    EXPECT_FALSE(window->AutoHideTimer().isActive()) << "auto-hide is off by default";

    // Separators become "-", so the comparison below fixes their positions as well as the order of
    // the entries.
    const QStringList tray = [&] {
        QStringList texts;
        for (QAction* action : window->TrayMenu()->actions()) {
            texts << (action->isSeparator() ? "-" : action->text());
        }
        return texts;
    }();
    EXPECT_EQ(tray, (QStringList{"Vyra Server 16.0.0.1 Full", "-", "Maximize", "-", "Exit"}));
    // The first entry is a heading that cannot be chosen. The last one, "Exit", is what the test
    // of the ways out triggers.
    EXPECT_FALSE(window->TrayMenu()->actions().first()->isEnabled());
}

TEST_F(MainMenuDlgTest, ClicksZoomInAndTheSingleTileLeadsBack) {
    auto window = Open();
    // With sixteen cameras in a 4 x 4 grid, camera 6 lies one row and one column in from the
    // corner. The first click gives a 3 x 3 view with offsets 0, 0, the second a 2 x 2 view with
    // offsets 1, 1 that holds cameras 6, 7, 10 and 11.
    Click(*window, CentreOf(*window, 6));
    EXPECT_EQ(window->View(), (GridView{3, 0, 0}));
    Click(*window, CentreOf(*window, 6));
    EXPECT_EQ(window->View(), (GridView{2, 1, 1}));
    // Camera 11 is two rows and two columns in, hence offsets 2, 2 for the single tile. One more
    // click on it returns to the default view.
    Click(*window, CentreOf(*window, 11));
    EXPECT_EQ(window->View(), (GridView{1, 2, 2}));
    Click(*window, CentreOf(*window, 11));
    EXPECT_EQ(window->View(), GridView{});
}

TEST_F(MainMenuDlgTest, DraggingOneTileOntoAnotherSwapsTheCameras) {
    // Per-camera settings lie in blocks with one entry per camera. Video entries 0 and 32,
    // internet entry 35 and audio entry 16 belong to camera 1, while video value 49 belongs to
    // camera 2. Setting something on both sides shows that the swap works in both directions.
    SettingsGroup video = m_store.ReadVideoSettings();
    video.values[0] = "test://ball";
    video.statuses[32] = "DISABLED";
    video.values[49] = "07";
    m_store.WriteVideoSettings(video, kTouchscreenUser);
    SettingsGroup internet = m_store.ReadInternetSettings();
    internet.values[35] = "100";
    m_store.WriteInternetSettings(internet, kTouchscreenUser);
    SettingsGroup audio = m_store.ReadAudioSettings();
    audio.values[16] = "mp3";
    m_store.WriteAudioSettings(audio, kTouchscreenUser);

    auto window = Open();
    // No move event is sent in between: where the press and the release land is enough to make it
    // a drag.
    QTest::mousePress(window.get(), Qt::LeftButton, {}, CentreOf(*window, 1));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, CentreOf(*window, 2));
    EXPECT_EQ(window->View(), GridView{}) << "a drag does not zoom";

    // Read again from the store, because the swap has to be saved and not just shown. "None" in
    // entry 0 is the source camera 2 had before.
    video = m_store.ReadVideoSettings();
    EXPECT_EQ(video.values[0], "None");
    EXPECT_EQ(video.values[1], "test://ball");
    EXPECT_EQ(video.statuses[33], "DISABLED");
    EXPECT_EQ(video.statuses[32], "ENABLED");
    EXPECT_EQ(video.values[48], "07");
    EXPECT_EQ(video.labels[0], "LIVE CAPTURE SOURCE 01") << "labels stay with their numbers";
    EXPECT_EQ(m_store.ReadAudioSettings().values[17], "mp3");
    internet = m_store.ReadInternetSettings();
    // Camera 1's "100" moved up one entry, and camera 2's untouched "25" took its place.
    EXPECT_EQ(internet.values[36], "100");
    EXPECT_EQ(internet.values[35], "25");
    EXPECT_EQ(internet.values[3], "2271") << "ports stay with the camera numbers";
    // The window's own copy of the group must follow the store, or the two would disagree after
    // the swap.
    EXPECT_EQ(window->GroupCopy(GroupKey::Video).values[1], "test://ball");
    EXPECT_THAT(HistoryLines(),
                Contains("2026_12_14_TOUCHSCREEN_VIDEO_09:05:07 \"LIVE CAPTURE SOURCE 02\" VALUE "
                         "CHANGED TO \"test://ball\""));
}

TEST_F(MainMenuDlgTest, PaintingOnlyDrawsAndTheLayoutAssignsTheTiles) {
    auto window = Open();
    CaptureEngine& engine = window->Live().Engine(1);
    EXPECT_EQ(engine.TileRect(), *TileOf(window->Grid(), window->View(), 1));
    EXPECT_EQ(window->Live().Engine(16).TileRect(), *TileOf(window->Grid(), window->View(), 16));

    // A deliberately wrong rectangle serves as a marker. If painting assigned tiles, the grab
    // below would overwrite it.
    engine.SetTileRect(QRect(1, 2, 3, 4));
    const QImage drawn = window->grab().toImage();
    EXPECT_EQ(engine.TileRect(), QRect(1, 2, 3, 4)) << "painting changes no state";
    // A camera without pictures shows the blank one.
    EXPECT_EQ(drawn.pixelColor(TileOf(window->Grid(), window->View(), 6)->center()),
              QColor(Qt::black));

    // The zoom lays the grid out again, which replaces the marker with camera 1's real tile and
    // leaves a camera outside the view with an empty rectangle.
    Click(*window, CentreOf(*window, 6));
    EXPECT_EQ(engine.TileRect(), *TileOf(window->Grid(), window->View(), 1));
    EXPECT_EQ(window->Live().Engine(16).TileRect(), QRect()) << "not in the 3 x 3 view";
}

TEST_F(MainMenuDlgTest, TheStationsNoticesStayOverTheGridUntilTheirCauseIsGone) {
    // The factory code would have its own notice.
    testing_support::WritePasswordGroup(m_store, "80417", kStatusEnabled, kStatusEnabled);
    auto window = Open();
    // Halfway across the grid and 4 pixels below its top edge: (319, 59) at VGA size. Without a
    // notice the picture there is dark, so a red value above 100 means that a notice is drawn.
    const QPoint topOfGrid(window->Grid().left + window->Grid().width / 2, window->Grid().top + 4);
    const auto noticeShown = [&] {
        return window->grab().toImage().pixelColor(topOfGrid).red() > 100;
    };
    EXPECT_FALSE(noticeShown());
    // From a camera's thread, as a recording that runs out of room says it.
    std::thread([&] {
        m_events.Show(NoticeId::RecordingStoppedForSpace, "RECORDING STOPPED: THE DISK IS FULL");
    }).join();
    // The join guarantees that Show() has returned, and the test runs no event loop before the
    // grab, so the notice has to be picked up by the painting itself.
    EXPECT_TRUE(noticeShown());
    m_events.Clear(NoticeId::RecordingStoppedForSpace);
    EXPECT_FALSE(noticeShown());
}

TEST_F(MainMenuDlgTest, StoppingSixteenRecordingsNeverHoldsUpTheWindow) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the station starts.
    std::ofstream(m_folders.settings / "NetworkCameraDevice.ini")
        << "test://smpte\r\ntest://ball\r\n";
    SettingsGroup video = m_store.ReadVideoSettings();
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        // Odd cameras get one test source and even ones the other. Camera numbers start at 1 and
        // the entries at 0.
        video.values[camera - 1] = camera % 2 ? "test://smpte" : "test://ball";
    }
    m_store.WriteVideoSettings(video, kTouchscreenUser);
    auto window = Open();
    window->PressButton(MainButton::Record);
    // Waits until each of the sixteen engines has counted at least 10 frames, so that every
    // recording has content to finish when it is stopped.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int camera = 1; camera <= kCameraCount; ++camera) {
                if (window->Live().Engine(camera).FrameCounter() < 10) {
                    return false;
                }
            }
            return true;
        },
        30'000));

    // A 10 ms timer ticks through the press and while the sixteen files are closed.
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // A gap is only known once the tick that ends it arrives. Ticks at 10, 20 and 95 ms give a
        // longest gap of 75.
        longestGap = std::max(longestGap, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    auto finished = [&] {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(m_folders.video)) {
            // Finished recordings, not the event index's files beside them.
            if (entry.path().extension() == ".avi" &&
                entry.path().filename().string().find('-') != std::string::npos) {
                files.push_back(entry.path());
            }
        }
        return files;
    };
    clock.start();
    ticker.start();
    // The stop is pressed from inside the event loop, 50 ms after the ticker starts, so time spent
    // in PressButton itself counts as a gap too.
    QTimer::singleShot(50, window.get(), [&] { window->PressButton(MainButton::Record); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished().size() == kCameraCount; }, 30'000));
    // Leaves time for the tick that ends a last stall. Stopping the ticker at once could lose that
    // gap.
    QTest::qWait(50);
    ticker.stop();
    RecordProperty("longest_gap_ms", static_cast<int>(longestGap));
    // Ticks are due every 10 ms, so the limit leaves room for ordinary scheduling delays but not
    // for closing files one after another on this thread.
    EXPECT_LT(longestGap, 100) << "ms between two ticks of the window's event loop";
    EXPECT_EQ(window->Live().LiveState(), LivePreviewShowDisplayWindow);
    for (const auto& file : finished()) {
        std::chrono::nanoseconds duration{0};
        EXPECT_TRUE(testing_support::IsPlayableAvi(file, duration)) << file;
        EXPECT_GT(duration.count(), 0) << file;
    }
}

TEST_F(MainMenuDlgTest, ExpandAndShrinkWalkTheTableAndStopAtItsEnds) {
    auto window = Open();
    // Already at index 0, the smallest size, so shrinking leaves it there.
    window->PressButton(MainButton::ShrinkWindow);
    EXPECT_EQ(window->SizeIndex(), 0);
    window->PressButton(MainButton::ExpandWindow);
    EXPECT_EQ(window->SizeIndex(), 1);
    EXPECT_EQ(window->windowTitle(), "Vyra Server 16.0.0.1 Freeware (VGAMAX 720 x 480)");
    EXPECT_EQ(window->size(), QSize(720, 480));
    // From index 1 the last entry is 21 presses away. The other nine must change nothing, neither
    // running past the end nor wrapping round to the start.
    for (int i = 0; i < 30; ++i) {
        window->PressButton(MainButton::ExpandWindow);
    }
    EXPECT_EQ(window->SizeIndex(), 22);
    EXPECT_EQ(window->size(), QSize(7680, 4800));
    EXPECT_EQ(window->Grid(), WindowedGrid(7680, 4800));
    EXPECT_TRUE(window->ButtonsShown());
}

TEST_F(MainMenuDlgTest, ButtonsHideAfterTheLayoutDelayAndComeBackOnAPress) {
    SettingsGroup layout = m_store.ReadLayoutSettings();
    // This status switches auto-hide on. It has to be stored before Open(), because the timer is
    // expected to run right after the start.
    layout.statuses[0] = "ENABLED";
    m_store.WriteLayoutSettings(layout, kTouchscreenUser);

    auto window = Open();
    ASSERT_TRUE(window->AutoHideTimer().isActive());
    EXPECT_EQ(window->AutoHideTimer().interval(), 5000);
    // Calls the handler directly rather than waiting the 5 seconds.
    window->OnAutoHideTimer();
    EXPECT_FALSE(window->ButtonsShown());
    EXPECT_FALSE(window->Button(MainButton::Play)->isVisible());
    EXPECT_FALSE(window->AutoHideTimer().isActive());

    // The press brings them back and restarts the delay.
    QTest::mousePress(window.get(), Qt::LeftButton, {}, CentreOf(*window, 6));
    EXPECT_TRUE(window->ButtonsShown());
    EXPECT_TRUE(window->Button(MainButton::Play)->isVisible());
    EXPECT_TRUE(window->AutoHideTimer().isActive());

    layout.statuses[0] = "DISABLED";
    m_store.WriteLayoutSettings(layout, kTouchscreenUser);
    // Hands the stored change to the running station with a viewer as its origin, so the window
    // has to stop a delay that is already running.
    m_station->ApplyGroup(GroupKey::Layout, ChangeOrigin::Viewer);
    EXPECT_FALSE(window->AutoHideTimer().isActive());
}

TEST_F(MainMenuDlgTest, FullScreenIsLeftByAnyPress) {
    auto window = Open();
    window->PressButton(MainButton::FullScreen);
    EXPECT_TRUE(window->IsFullScreen());
    EXPECT_FALSE(window->ButtonsShown());
    EXPECT_EQ(window->Grid().left, 0);
    // The full-screen size depends on the screen the test runs on, so only growth beyond the VGA
    // width of 426 is checked.
    EXPECT_GT(window->Grid().width, 426);
    // The press already leaves full screen. The release then arrives over the restored grid and
    // must not be taken for a click on a tile.
    Click(*window, QPoint(300, 200));
    EXPECT_FALSE(window->IsFullScreen());
    EXPECT_EQ(window->Grid(), (GridRect{106, 55, 426, 320}));
    EXPECT_EQ(window->View(), GridView{}) << "the press that leaves full screen does not zoom";
}

TEST_F(MainMenuDlgTest, EveryWayOutEndsTheWindowRun) {
    const std::vector<std::pair<const char*, std::function<void(CMainMenuDlg&)>>> ways = {
        {"close program", [](CMainMenuDlg& w) { w.CloseProgram(); }},
        {"escape", [](CMainMenuDlg& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"close box", [](CMainMenuDlg& w) { w.close(); }},
        {"tray exit", [](CMainMenuDlg& w) { w.TrayMenu()->actions().last()->trigger(); }},
    };
    for (const auto& [name, way] : ways) {
        // Each way gets a new station and window. The window is destroyed at the end of the round,
        // before the next Open() replaces its station.
        auto window = Open();
        QSignalSpy finished(window.get(), &QDialog::finished);
        way(*window);
        // Exactly one: a way out that closes the window twice would fail as surely as one that
        // does not close it.
        EXPECT_EQ(finished.count(), 1) << name;
        EXPECT_FALSE(window->isVisible()) << name;
    }
    EXPECT_TRUE(m_command.runs.empty());
}

TEST_F(MainMenuDlgTest, WindowButtonsChangeTheWindow) {
    auto window = Open();
    window->PressButton(MainButton::TitleBar);
    EXPECT_FALSE(window->TitleBarShown());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->pos(), QPoint(0, 0));
    // Qt hides a widget when its window flags change, so the window has to be shown again after
    // the title bar is switched.
    EXPECT_TRUE(window->isVisible());
    window->PressButton(MainButton::TitleBar);
    EXPECT_TRUE(window->TitleBarShown());
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::FramelessWindowHint));

    // Offscreen there is no notification area: the window is minimised, never stranded hidden.
    window->PressButton(MainButton::MinimizeToTray);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());

    // 09:05:07 plus five hours is 14:05:07, shown as 02:05:07 PM. The tick is called by hand, as
    // the fixture's clock moves only when told to.
    m_now += std::chrono::hours(5);
    m_station->OnClockTick();
    EXPECT_EQ(window->DateTimePicker()->text(), " Monday 12/14/2026 02:05:07 PM");
}

TEST_F(MainMenuDlgTest, TheSettingsMenuAsksForTheCodeAndOpensOnceOverTheClientArea) {
    auto window = Open();
    // Away from the screen's origin, a menu placed at (0, 0) by mistake would be noticed.
    window->move(40, 30);
    // Arms the answer before the button is pressed, because the keypad runs modally inside
    // PressButton. The code is captured by copy: the argument is a temporary that is gone when the
    // keypad opens.
    auto typeCode = [](const QString& code) {
        testing_support::WhenModal<CNumberKeypadMenuDlg>([code](CNumberKeypadMenuDlg& keypad) {
            for (QChar digit : code) {
                keypad.Key(QString(digit))->click();
            }
            EXPECT_EQ(keypad.FieldText(), QString(code.size(), '*')) << "the code is not shown";
            keypad.Key("OK")->click();
        });
    };
    typeCode("1234");
    QString said;
    // Both answers are armed before the one press below, which leads first to the keypad and then
    // to the message box.
    testing_support::WhenModal<CMessageBoxDlg>([&said](CMessageBoxDlg& box) {
        said = box.Line(0);
        box.OkButton()->click();
    });
    window->PressButton(MainButton::SettingsMenu);
    EXPECT_EQ(window->SettingsMenu(), nullptr) << "a wrong code opens nothing";
    EXPECT_EQ(said, "WRONG ACCESS CODE");
    EXPECT_TRUE(window->ButtonsShown()) << "the window stays as it was";

    typeCode("3172");
    window->PressButton(MainButton::SettingsMenu);
    ASSERT_NE(window->SettingsMenu(), nullptr);
    QWidget* menu = window->SettingsMenu();
    EXPECT_FALSE(window->ButtonsShown());
    EXPECT_NE(window->frameGeometry().topLeft(), window->geometry().topLeft()) << "framed";
    EXPECT_EQ(menu->geometry(), QRect(window->geometry().topLeft(), QSize(640, 480)))
        << "over the client area, whatever the frame";
    // No answer is armed for this press, so a second keypad would find nobody to type into it.
    window->PressButton(MainButton::SettingsMenu);
    EXPECT_EQ(window->SettingsMenu(), menu) << "one settings menu, no second question";
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, CentreOf(*window, 6));
    EXPECT_EQ(window->View(), GridView{}) << "the grid ignores the mouse while the menu is open";

    static_cast<CSettingsMenuDlg*>(menu)->ExitButton()->click();
    // Qt carries out a deferred delete from the event loop, which the test does not return to
    // here. Sending the event by hand destroys the menu now, so that the window can be seen to
    // forget it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->SettingsMenu(), nullptr);
    EXPECT_TRUE(window->ButtonsShown());

    // Without the code's switch and without a frame the menu opens at once, over it.
    SettingsGroup password = m_store.ReadPasswordSettings();
    password.statuses[2] = "DISABLED";
    m_store.WritePasswordSettings(password, kTouchscreenUser);
    window->PressButton(MainButton::TitleBar);
    window->PressButton(MainButton::SettingsMenu);
    ASSERT_NE(window->SettingsMenu(), nullptr);
    EXPECT_EQ(window->SettingsMenu()->pos(), window->geometry().topLeft());
}

TEST_F(MainMenuDlgTest, TheProgramEndsWhileMenusRunInsideEachOther) {
    SettingsGroup password = m_store.ReadPasswordSettings();
    password.statuses[2] = "DISABLED";
    m_store.WritePasswordSettings(password, kTouchscreenUser);
    auto window = Open();
    QSignalSpy finished(window.get(), &QDialog::finished);
    window->PressButton(MainButton::SettingsMenu);
    auto* settings = static_cast<CSettingsMenuDlg*>(window->SettingsMenu());
    ASSERT_NE(settings, nullptr);
    // A stop from the service manager arrives while the device and video menus are open.
    testing_support::WhenModal<CDeviceMenuDlg>([this](CDeviceMenuDlg& device) {
        testing_support::WhenModal<CVideoMenuDlg>(
            [this](CVideoMenuDlg&) { m_station->RequestClose(); });
        device.Button("VIDEO")->click();
    });
    settings->Button("DEVICE")->click();
    // Reached only after the click has returned, which means that both nested menus have ended.
    // The window must have finished exactly once on the way.
    EXPECT_EQ(finished.count(), 1);
    window->TearDown();
    EXPECT_EQ(window->SettingsMenu(), nullptr);
}

TEST_F(MainMenuDlgTest, RecordButtonLightsInTheRecordingStates) {
    auto window = Open();
    BitmapButton* record = window->Button(MainButton::Record);
    EXPECT_FALSE(record->IsActive());
    record->click();
    EXPECT_EQ(window->Live().LiveState(), LiveCaptureShowDisplayWindow);
    EXPECT_TRUE(record->IsActive());
    EXPECT_THAT(m_station->StateReport(),
                Contains("SetNewLiveState LiveCaptureShowDisplayWindow "));
    // Goes through the station by button name instead of clicking the widget. Either route has to
    // end in the same states and the same light.
    m_station->PressButton("Play");
    EXPECT_EQ(window->Live().LiveState(), LiveCaptureShowDisplayWindow) << "Play changes nothing";
    m_station->PressButton("Record");
    EXPECT_EQ(window->Live().LiveState(), LivePreviewShowDisplayWindow);
    EXPECT_FALSE(record->IsActive());
}

TEST_F(MainMenuDlgTest, RestartRunsTheCommandBeforeTheTearDown) {
    auto window = Open();
    QSignalSpy finished(window.get(), &QDialog::finished);
    window->RestartComputer();
    EXPECT_EQ(finished.count(), 1);
    TearDownBoth(*window);
    // Called after the tear-down so that the list also holds an "after close" entry. It shows that
    // the recorder tells the two cases apart, and that the window can still run the command at
    // this stage.
    window->ShutdownComputer();
    EXPECT_EQ(m_command.runs, (std::vector<std::string>{"shutdown -r now (before close)",
                                                        "shutdown -h now (after close)"}));
    EXPECT_TRUE(Logged("PROGRAM CLOSED"));
}

TEST_F(MainMenuDlgTest, StartMarksTheSystemRunningAndLogsStartAndClose) {
    // Both first statuses are disabled beforehand. Only the shutdown group's may be switched back
    // on by the start; the video one shows that other groups are left alone.
    SettingsGroup shutdown = m_store.ReadShutdownSettings();
    shutdown.statuses[0] = "DISABLED";
    m_store.WriteShutdownSettings(shutdown, kTouchscreenUser);
    SettingsGroup video = m_store.ReadVideoSettings();
    video.statuses[0] = "DISABLED";
    m_store.WriteVideoSettings(video, kTouchscreenUser);

    auto window = Open();
    EXPECT_EQ(m_store.ReadShutdownSettings().statuses[0], "ENABLED");
    EXPECT_EQ(m_store.ReadVideoSettings().statuses[0], "DISABLED");
    EXPECT_THAT(HistoryLines(),
                Contains("2026_12_14_TOUCHSCREEN_SHUTDOWN_09:05:07 PROGRAM STARTED"));
    window->CloseProgram();
    TearDownBoth(*window);
    EXPECT_THAT(HistoryLines(),
                Contains("2026_12_14_TOUCHSCREEN_SHUTDOWN_09:05:07 PROGRAM CLOSED"));
}

TEST_F(MainMenuDlgTest, WithHistoryOffOnlyTheStartIsLogged) {
    SettingsGroup history = m_store.ReadHistorySettings();
    history.statuses[0] = "DISABLED";
    m_store.WriteHistorySettings(history, kTouchscreenUser);

    auto window = Open();
    window->CloseProgram();
    TearDownBoth(*window);
    // Compares the whole history, so any further line, the close included, would fail the test.
    EXPECT_EQ(
        HistoryLines(),
        (std::vector<std::string>{"2026_12_14_TOUCHSCREEN_SHUTDOWN_09:05:07 PROGRAM STARTED"}));
}

TEST_F(MainMenuDlgTest, ASecondStationTouchesNothing) {
    // The process id keeps test processes that run at the same time from blocking each other
    // through a shared guard name.
    const std::string guardName = "vyra-test-guard-" + std::to_string(::getpid());
    SingleInstance running(guardName);
    ASSERT_TRUE(running.Acquire());
    RecordingSystemCommand command;
    bool windowOpened = false;
    StationOptions options;
    options.programFolder = m_programFolder;
    options.instanceName = guardName;
    options.systemCommand = &command;
    options.clock = [this] { return m_now; };
    options.externalAddress = [] { return std::string("127.0.0.1"); };
    options.sirenSink = "fakesink";
    options.onRunning = [&](CMainMenuDlg&) { windowOpened = true; };

    // The guard is held by this test, so the run must give up with 1. The empty folders below show
    // that it does so before writing settings or history.
    EXPECT_EQ(RunStation(options), 1);
    EXPECT_FALSE(windowOpened);
    EXPECT_TRUE(std::filesystem::is_empty(m_folders.settings));
    EXPECT_TRUE(std::filesystem::is_empty(m_folders.history));

    // Frees the name so that the second run, with the same options, can take the guard itself.
    running.Release();
    // A group write that an earlier station did not finish.
    const auto leftover = m_folders.settings / ".LAYOUTValue.ini.a1B2c3";
    testing_support::WriteBytes(leftover, "half");
    // Closing from the callback is what lets RunStation return, since nobody else is there to end
    // the window.
    options.onRunning = [&](CMainMenuDlg& window) {
        windowOpened = true;
        window.CloseProgram();
    };
    EXPECT_EQ(RunStation(options), 0);
    EXPECT_TRUE(windowOpened);
    EXPECT_TRUE(Logged("PROGRAM STARTED"));
    EXPECT_TRUE(Logged("PROGRAM CLOSED"));
    EXPECT_TRUE(command.Commands().empty());
    // The unfinished write is removed during an ordinary run, while the refused run above had no
    // business in that folder.
    EXPECT_FALSE(std::filesystem::exists(leftover));
}

}  // namespace
}  // namespace vyra
