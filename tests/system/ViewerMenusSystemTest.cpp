// The viewer's menus and window against the real station: the station runs as its own program,
// the viewer window and its menus run here (offscreen) and talk to the station through a relay
// that shows what the viewer sends and can hold the station's answers back.
#include <QApplication>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "ControlRelay.h"
#include "StationFixture.h"
#include "protocol/ControlProtocol.h"
#include "protocol/StateTexts.h"
#include "ui/TicSlider.h"
#include "ui/menus/Browsers.h"
#include "ui/menus/CKeyboardMenuDlg.h"
#include "ui/menus/CMessageBoxDlg.h"
#include "ui/menus/CSettingsEditorDlg.h"
#include "ui/menus/NavigationMenus.h"
#include "viewer/CMainMenuDlg.h"
#include "viewer/Requests.h"
#include "viewer/ViewerState.h"

namespace vyra::system_test {
namespace {

// Drives the viewer's menus by pressing their buttons and checks both ends: the requests recorded
// by the relay and the settings and history kept by the station. SetUp prepares the station's
// files, starts it, and puts the relay on the control connection, while video goes straight to the
// station. The tests wait for a dialog with Showing before they use Press, which looks only at the
// menu visible at that moment. Hold and Release fix the moment an answer arrives, and RoundTrip
// marks the point after which earlier requests are settled.
class ViewerMenusSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_station.UseFreePorts();
        SettingsGroup calls = m_station.Store().ReadAlarmCallSettings();
        for (int i = 0; i < 10; ++i) {
            // Gives "555 0110" for the first entry up to "555 0119" for the tenth, so a value read
            // back shows which entry it came from.
            calls.values[i] = "555 01" + std::to_string(10 + i);
        }
        m_station.Store().WriteAlarmCallSettings(calls, kTouchscreenUser);
        // Two days of 100 lines each, dated after today so that they are listed first.
        for (const char* day : {"2099_01_01", "2099_01_02"}) {
            std::ofstream file(m_station.Folder() / "History" /
                               (std::string(day) + "_UserHistory.ini"));
            for (int i = 0; i < 100; ++i) {
                file << day << "_TOUCHSCREEN_VIDEO_10:00:" << (10 + i % 50) << " LINE " << i
                     << "\r\n";
            }
        }
        const Station::Started started = m_station.StartAndListen();
        if (started == Station::Started::AnotherStationRuns) {
            // Skipping returns from SetUp here and the test body does not run, so nothing uses the
            // relay or the viewer, which are still null.
            GTEST_SKIP() << "another station runs on this machine";
        }
        ASSERT_EQ(started, Station::Started::Listening);

        m_relay = std::make_unique<ControlRelay>(m_station.ControlPort());
        // The viewer is given the relay's port instead of the station's, so its control requests
        // can be counted and their answers held.
        m_state.Initialise("127.0.0.1", m_relay->Port());
        std::array<int, kCameraCount> videoPorts{};
        for (int camera = 1; camera <= kCameraCount; ++camera) {
            videoPorts[camera - 1] = m_station.VideoPort(camera);
        }
        m_control.resize(640, 480);
        m_viewer = new viewer::CMainMenuDlg(m_state, "127.0.0.1", videoPorts, &m_control);
        m_control.show();
        // Once this request has passed the relay the viewer is connected, and a test can start
        // pressing buttons.
        ASSERT_TRUE(m_relay->WaitForSent("GetServerState"));
    }

    // The menu the person sees now.
    MenuDialog* Shown() {
        // Only direct children of the control widget count, so a menu nested deeper is not found;
        // null means that no menu is visible.
        for (auto* menu :
             m_control.findChildren<MenuDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (menu->isVisible()) {
                return menu;
            }
        }
        return nullptr;
    }
    // The object name is the dialog's number as text. Shown is tested for null first because there
    // may be no visible menu between two dialogs.
    bool Showing(const QString& dialog) {
        return QTest::qWaitFor([&] { return Shown() && Shown()->objectName() == dialog; });
    }
    // Does not wait: a caller that has just caused a change of menu waits with Showing first, or
    // the caption is looked up on the old menu.
    void Press(const QString& caption) {
        MenuDialog* menu = Shown();
        ASSERT_NE(menu, nullptr);
        MenuButton* button = menu->Button(caption);
        ASSERT_NE(button, nullptr) << caption.toStdString();
        button->click();
    }
    void OpenSettings() {
        m_viewer->PressButton(MainButton::SettingsMenu);
        ASSERT_TRUE(Showing("1390"));
        EXPECT_FALSE(m_viewer->isVisible());
    }
    // A request through the station and back: the station carries out what a connection sends
    // in order, so everything sent before it has been answered, and the viewer has taken the
    // answers, once it completes.
    bool RoundTrip() {
        QObject requester;
        bool completed = false;
        // The callback sets the flag while qWaitFor runs the event loop; if no answer comes before
        // the default deadline, the result is false.
        viewer::SendRequest(m_state, "ReadShutdownFile",
                            viewer::Requester{&requester, [&completed] { completed = true; }, {}});
        return QTest::qWaitFor([&completed] { return completed; });
    }

    Station m_station;
    std::unique_ptr<ControlRelay> m_relay;
    viewer::ViewerState m_state;
    // Members are destroyed in reverse order, so this widget goes first and takes its child, the
    // viewer window, with it while the state, the relay and the station still exist.
    QWidget m_control;
    viewer::CMainMenuDlg* m_viewer = nullptr;
};

TEST_F(ViewerMenusSystemTest, AnAlarmCallIsReadOnceEditedAndSavedUnderTheViewersAddress) {
    OpenSettings();
    EXPECT_EQ(m_relay->SentCount("ReadLayoutFile"), 1);
    Press("ALARM");
    ASSERT_TRUE(Showing("1062"));
    Press("ALERTS");
    ASSERT_TRUE(Showing("1029"));

    // With the answer held back, the second press is sure to fall while the first request is still
    // open.
    m_relay->Hold();
    Press("CALL");
    ASSERT_TRUE(m_relay->WaitForSent("ReadAlarmCallFile"));
    Press("CALL");
    // That something is not sent can only be seen after giving it time, so a second request gets
    // 300 ms to reach the relay.
    QTest::qWait(300);
    EXPECT_EQ(m_relay->SentCount("ReadAlarmCallFile"), 1) << "a second press waits for the first";
    m_relay->Release();
    ASSERT_TRUE(Showing("1038"));
    auto* editor = qobject_cast<CSettingsEditorDlg*>(Shown());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Group().values[0], "555 0110");
    EXPECT_EQ(editor->Group().values[9], "555 0119");

    // Index 2 is the third entry, the same one that is checked as statuses[2] in the station's
    // store below.
    editor->IndexList()->setCurrentIndex(2);
    editor->StatusButton()->click();
    Press("EXIT");
    ASSERT_TRUE(Showing("1029"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_station.Store().ReadAlarmCallSettings().statuses[2] == "DISABLED"; }));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // The address in the entry tells the viewer's upload apart from the write in SetUp, which
        // was made as kTouchscreenUser.
        return m_station.History().find("_127.0.0.1_ALARMCALL_") != std::string::npos;
    })) << m_station.History();
}

TEST_F(ViewerMenusSystemTest, AudioAsksForItsGroupAndBothListsEachAfterThePreviousAnswer) {
    OpenSettings();
    Press("DEVICES");
    ASSERT_TRUE(Showing("1106"));
    const std::vector<std::string> expected = {
        "ReadAudioFile", "ReadAvailableAudioCaptureSourceFile", "ReadAvailableAudioCompressorFile"};
    m_relay->Hold();
    Press("AUDIO");
    // Each turn sees one request arrive, allows 300 ms for a premature next one, then lets the
    // answer out and holds again to catch the request that follows it.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(m_relay->WaitForSent(expected[i])) << expected[i];
        QTest::qWait(300);
        const auto& sent = m_relay->Sent();
        EXPECT_EQ(sent.back(), expected[i]) << "nothing more before the answer";
        m_relay->Release();
        m_relay->Hold();
    }
    // The last turn left the relay holding, and the dialog is expected only once the answers can
    // pass.
    m_relay->Release();
    ASSERT_TRUE(Showing("1099"));
    Press("EXIT");
    EXPECT_TRUE(m_relay->WaitForSent("WriteAudioFile "));
}

TEST_F(ViewerMenusSystemTest, TheSystemMenuSendsTheViewersEnabledSwitch) {
    // The station marks itself enabled when it starts; another viewer switches it off.
    SettingsGroup shutdown = m_station.Store().ReadShutdownSettings();
    shutdown.statuses[0] = std::string(kStatusDisabled);
    // Connects to the station directly and not through the relay, so the WriteShutdownFile seen at
    // the relay later can only be the viewer's own.
    LoopbackClient other(m_station.ControlPort());
    std::string upload = "WriteShutdownFile \n";
    // An upload is the write line, then the lines of the group's block, each ended by LF, and the
    // end mark 0x04 last.
    for (const std::string& line : GroupBlockLines(shutdown)) {
        upload += line + "\n";
    }
    other.Send(upload + "\x04");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_station.Store().ReadShutdownSettings().statuses[0] == "DISABLED"; }));

    OpenSettings();
    Press("SHUTDOWN");
    ASSERT_TRUE(Showing("1396"));
    // Nothing is changed in the menu, so leaving it is enough to send the viewer's switch and turn
    // the station's DISABLED into ENABLED.
    Press("EXIT");
    ASSERT_TRUE(m_relay->WaitForSent("WriteShutdownFile "));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_station.Store().ReadShutdownSettings().statuses[0] == "ENABLED"; }));
    ASSERT_TRUE(Showing("1390"));
    Press("EXIT");
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_viewer->isVisible(); }));
    EXPECT_EQ(m_viewer->CurrentMode(), viewer::CMainMenuDlg::Mode::Idle);
}

TEST_F(ViewerMenusSystemTest, TheUserHistoryIsReadPageByPageDayByDay) {
    OpenSettings();
    Press("HISTORY");
    ASSERT_TRUE(Showing("1134"));
    Press("USER HISTORY");
    ASSERT_TRUE(Showing("1402"));
    EXPECT_EQ(m_relay->SentCount("GetUserHistoryFileNames"), 1);
    // Each request names a file, a first line and a count. Of a day's 100 lines the first page
    // brings 64 and the second 36, so the third starts at 64 + 36 = 100, finds nothing, and
    // reading moves on to the day before.
    const std::vector<std::string> pages = {
        "ReadFromUserHistoryFile 2099_01_02_UserHistory.ini 0 64 ",
        "ReadFromUserHistoryFile 2099_01_02_UserHistory.ini 64 64 ",
        "ReadFromUserHistoryFile 2099_01_02_UserHistory.ini 100 64 ",
        "ReadFromUserHistoryFile 2099_01_01_UserHistory.ini 0 64 ",
    };
    ASSERT_TRUE(m_relay->WaitForSent(pages.back(), 1, 20000));
    std::vector<std::string> read;
    for (const std::string& line : m_relay->Sent()) {
        if (line.starts_with("ReadFromUserHistoryFile")) {
            read.push_back(line);
        }
    }
    // Compares order and number as well, so a page asked for twice or a day taken out of turn
    // fails here.
    EXPECT_THAT(read, testing::ElementsAreArray(pages));
    auto* browser = qobject_cast<CUserHistoryMenuDlg*>(Shown());
    ASSERT_NE(browser, nullptr);
    // Both days read so far belong to one year, so they share a single top-level item.
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser->Tree()->topLevelItemCount() == 1; }))
        << "the year 2099";
}

TEST_F(ViewerMenusSystemTest, ThePasswordEditorKeepsTheCodeUnlessANewOneIsTyped) {
    OpenSettings();
    Press("DEVICES");
    ASSERT_TRUE(Showing("1106"));
    // Opens the editor and types on the keypad of the code, then leaves the editor.
    auto enter = [&](const std::string& digits) {
        Press("PASSWORD");
        ASSERT_TRUE(Showing("1372"));
        auto* editor = qobject_cast<CSettingsEditorDlg*>(Shown());
        ASSERT_NE(editor, nullptr);
        // The viewer is given a placeholder instead of the code, so an untouched editor has only
        // the placeholder to send back.
        EXPECT_EQ(editor->Group().values[0], kAccessCodePlaceholder) << "the code stays home";
        editor->EditValue();
        ASSERT_TRUE(Showing("1363"));
        auto* keypad = qobject_cast<CNumberKeypadMenuDlg*>(Shown());
        ASSERT_NE(keypad, nullptr);
        EXPECT_EQ(keypad->Display(), "") << "nothing to type on";
        for (char digit : digits) {
            keypad->Key(QString(QChar(digit)))->click();
        }
        keypad->Key("OK")->click();
        ASSERT_TRUE(Showing("1372"));
        Press("EXIT");
        ASSERT_TRUE(Showing("1106"));
    };

    enter("");
    ASSERT_TRUE(m_relay->WaitForSent("WritePasswordFile "));
    const auto header = std::find(m_relay->Sent().begin(), m_relay->Sent().end(),
                                  std::string("WritePasswordFile "));
    // More than 4 entries from the header on means that header + 4 exists; it is the fourth line
    // after the write line and holds the group's first value.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_relay->Sent().end() - header > 4; }));
    EXPECT_EQ(*(header + 4), kAccessCodePlaceholder) << "the placeholder goes back as it came";
    // The store held 3172 before the upload too, so reading it earlier would prove nothing; after
    // the round trip the station has dealt with the upload.
    ASSERT_TRUE(RoundTrip());
    EXPECT_EQ(m_station.Store().ReadPasswordSettings().values[0], "3172");

    enter("4321");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_station.Store().ReadPasswordSettings().values[0] == "4321"; }));
}

TEST_F(ViewerMenusSystemTest, AGroupTheStationCannotReadIsSaidAndNeverSentBack) {
    const std::filesystem::path settings = m_station.Folder() / "Settings";
    const std::filesystem::path value = settings / "ALARMDELAYValue.ini";
    // The link made next points to its own name, so opening it fails on the endless loop. Taking
    // away permissions would not stop a test run as root.
    std::filesystem::remove(value);
    // A file that exists and cannot be opened, whoever runs the test.
    std::filesystem::create_symlink(value.filename(), value);
    OpenSettings();
    Press("ALARM");
    ASSERT_TRUE(Showing("1062"));
    Press("DELAYS");
    ASSERT_TRUE(Showing("1406")) << "the message box, over the editor";
    auto* box = qobject_cast<CMessageBoxDlg*>(Shown());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Line(0), "THE STATION COULD NOT READ");
    EXPECT_EQ(box->Line(1), "ITS ALARMDELAY SETTINGS");
    box->OkButton()->click();
    ASSERT_TRUE(Showing("1062")) << "the editor is gone with it";
    // A write sent on leaving the editor would have passed the relay by the time this completes,
    // so the count of 0 below means something.
    ASSERT_TRUE(RoundTrip());
    EXPECT_EQ(m_relay->SentCount("WriteAlarmDelayFile"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(value)) << "not written over";
}

TEST_F(ViewerMenusSystemTest, TheTimeSliderSeeksWhereItIsDraggedOrTouched) {
    // A recording the station indexes by its name: the slider spans 10:00 to 12:00 of its day.
    std::ofstream(m_station.Folder() / "Video" / "01_2026_01_10_10_00_00-2026_01_10_12_00_00.avi")
        << "frames";
    // A reference, so the waits and timeAt below see each new answer the viewer takes in.
    const viewer::ReportedState& reported = m_state.Reported();
    m_viewer->PressButton(MainButton::Play);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return reported.playbackState == PlaybackPlay &&
               reported.timeSliderEnd - reported.timeSliderStart == 2 * 60 * 60;
    }));
    TicSlider* slider = m_viewer->TimeSlider();
    const int y = slider->height() / 2;
    auto at = [&](int value) { return QPoint(slider->PixelOf(value), y); };
    // The time the station is asked for at a slider position, as the viewer works it out.
    auto timeAt = [&](int position) {
        // The slider has 1600 steps for the span: with 7200 seconds, position 400 is 1800 seconds
        // in, 10:30, and position 1200 is 5400 seconds in, 11:30. Fractions of a second are cut
        // off.
        const double span = static_cast<double>(reported.timeSliderEnd - reported.timeSliderStart);
        return reported.timeSliderStart +
               static_cast<std::time_t>(static_cast<double>(position) / 1600 * span);
    };

    // Dragged while playing: the drag pauses the station, whose answers (its time among them)
    // come while the handle is held further on.
    QTest::mousePress(slider, Qt::LeftButton, {}, at(slider->value()));
    QTest::mouseMove(slider, at(800));
    QTest::mouseMove(slider, at(1200));
    // The answers to the pause have been taken in after this, so the handle is checked when they
    // could already have moved it.
    ASSERT_TRUE(RoundTrip());
    EXPECT_EQ(reported.playbackState, PlaybackPause);
    // Read before the release and used for the expected time, because pixels and steps need not
    // match exactly and one step is 4.5 seconds.
    const int held = slider->sliderPosition();
    EXPECT_NEAR(held, 1200, 10) << "the handle stays under the finger";
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at(1200));
    EXPECT_TRUE(QTest::qWaitFor([&] { return reported.timePlayback == timeAt(held); }))
        << "the release seeks";
    EXPECT_EQ(m_relay->SentCount("PressButton Pause"), 1) << "one pause for the whole drag";

    // Touched on the track while paused: the handle comes there and the station goes there.
    QTest::mouseClick(slider, Qt::LeftButton, {}, at(400));
    const int touched = slider->sliderPosition();
    EXPECT_NEAR(touched, 400, 10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reported.timePlayback == timeAt(touched); }));
    // The time is in whole seconds and a step is 4.5, so turning it back into a slider value may
    // miss by one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(slider->value() - touched) <= 1; }));
}

}  // namespace
}  // namespace vyra::system_test

// The platform is set before the QApplication is built, since Qt picks its platform plugin then;
// the application object has to exist before a test creates widgets and lives until the tests have
// run.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
