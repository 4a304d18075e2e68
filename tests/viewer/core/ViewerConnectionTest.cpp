/*
 * Puts the real viewer window opposite a scripted peer, so that a test decides the exact bytes the
 * viewer receives and checks the exact lines it sends. A test alternates between waiting for a
 * line from the viewer and sending the report or answer it has to react to. Peer and window share
 * the test's event loop, so nothing that travels between them can be checked before a wait has run
 * that loop.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDateTimeEdit>
#include <QTest>

#include "LinePeer.h"
#include "TestSupport.h"
#include "protocol/ControlProtocol.h"
#include "ui/BitmapButton.h"
#include "ui/TicSlider.h"
#include "ui/menus/Browsers.h"
#include "ui/menus/NavigationMenus.h"
#include "viewer/CMainMenuDlg.h"
#include "viewer/Requests.h"
#include "viewer/ViewerCalls.h"
#include "viewer/ViewerState.h"

namespace vyra::viewer {
namespace {

// A window that only notes what it hears of its requests.
class NotedWindow : public QObject {
public:
    Requester AsRequester() {
        return Requester{this, [this] { heard.push_back("completed"); },
                         [this] { heard.push_back("lost"); }};
    }
    std::vector<std::string> heard;
};

// The viewer window against a peer that speaks for the station line by line; its video ports
// have no listener.
class ViewerConnectionTest : public ::testing::Test {
protected:
    CMainMenuDlg& OpenViewer() {
        m_state.Initialise("127.0.0.1", m_peer.Port());
        std::array<int, kCameraCount> videoPorts{};
        for (int& port : videoPorts) {
            port = testing_support::FreePort();
        }
        m_viewer = new CMainMenuDlg(m_state, "127.0.0.1", videoPorts, &m_host);
        m_host.show();
        return *m_viewer;
    }
    // The station's answer to the request just sent: its lines and the end mark.
    void Answer(const std::vector<std::string>& lines) {
        std::string reply;
        for (const std::string& line : lines) {
            reply += line + "\n";
        }
        m_peer.Send(reply + "\x04");
    }
    MenuDialog* Shown() {
        // Menus are direct children of m_host, beside the viewer window. The result is null while
        // no menu is visible.
        for (auto* menu : m_host.findChildren<MenuDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (menu->isVisible()) {
                return menu;
            }
        }
        return nullptr;
    }
    bool Showing(const QString& dialog) {
        return QTest::qWaitFor([&] { return Shown() && Shown()->objectName() == dialog; });
    }
    void MoveSlider(int position) {
        // setValue alone would not pass for a user's drag: Qt signals a press, a move and a
        // release only through the slider's down state.
        m_viewer->TimeSlider()->setSliderDown(true);
        m_viewer->TimeSlider()->setSliderPosition(position);
        m_viewer->TimeSlider()->setSliderDown(false);
    }

    // Members are destroyed in reverse order: m_host takes the window, its child, with it while
    // the state and the peer still exist.
    LinePeer m_peer;
    ViewerState m_state;
    QWidget m_host;
    CMainMenuDlg* m_viewer = nullptr;
};

TEST_F(ViewerConnectionTest, TheSliderPausesThePlaybackAndItsReleaseChoosesTheTime) {
    CMainMenuDlg& viewer = OpenViewer();
    ASSERT_TRUE(m_peer.WaitForLine("GetServerState "));

    // No playback has been reported yet, so this drag must send nothing; the count of pauses
    // further down would show it.
    MoveSlider(300);
    // The range is two hours and 10:30 lies a quarter of the way in, so the expected 400 means
    // that the slider's full length is 1600.
    m_peer.Send(
        "SetNewPlaybackState PlaybackPlay \nm_timeSliderStart 2026 12 15 10 0 0 \n"
        "m_timeSliderEnd 2026 12 15 12 0 0 \nm_timePlayback 2026 12 15 10 30 0 \n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.TimeSlider()->value() == 400; }));
    EXPECT_EQ(viewer.DateTimePicker()->dateTime(), QDateTime(QDate(2026, 12, 15), QTime(10, 30)));
    EXPECT_TRUE(viewer.Button(MainButton::Play)->IsActive());

    // While playing, moving and releasing the thumb both pause.
    MoveSlider(800);
    ASSERT_TRUE(m_peer.WaitForLine("PressButton Pause ", 2));
    m_peer.Send("SetNewPlaybackState PlaybackPause \n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.Button(MainButton::Pause)->IsActive(); }));
    // Back to 0 first: Qt reports no move when the thumb is set to the position it already has.
    viewer.TimeSlider()->setValue(0);
    MoveSlider(800);
    // 800 of 1600 is half of the two hours from 10:00, so the release asks for 11:00:00.
    ASSERT_TRUE(m_peer.WaitForLine("SetNewPlaybackTime 2026 12 15 11 00 00 "));
    EXPECT_EQ(std::count(m_peer.Lines().begin(), m_peer.Lines().end(), "PressButton Pause "), 2)
        << "nothing was sent while the station was not playing back, nor a pause while paused";

    // 1601 is one past the slider's end and is dropped, while 1600 is still kept.
    m_peer.Send("ClearTics \nSetTic 1601 \nSetTic 400 \nSetTic 1600 \n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.TimeSlider()->Tics().size() == 2; }));
    EXPECT_THAT(viewer.TimeSlider()->Tics(), testing::ElementsAre(400, 1600));
    EXPECT_EQ(viewer.TimeSlider()->value(), 0);

    viewer.Button(MainButton::Play)->click();
    viewer.Button(MainButton::VolumeUp)->click();
    viewer.Button(MainButton::Record)->click();
    ASSERT_TRUE(m_peer.WaitForLine("PressButton Record "));
    // Lines arrive in the order sent, so Play directly before Record proves that the volume button
    // sent nothing.
    EXPECT_EQ(m_peer.Lines().at(m_peer.Lines().size() - 2), "PressButton Play ");
}

TEST_F(ViewerConnectionTest, ALostControlConnectionIsMadeAgainAndReleasesWhoWaited) {
    CMainMenuDlg& viewer = OpenViewer();
    ASSERT_TRUE(m_peer.WaitForLine("GetServerState "));

    viewer.Button(MainButton::SettingsMenu)->click();
    // The second click comes while the first request is still open and must not send
    // ReadLayoutFile again, as the count below checks.
    viewer.Button(MainButton::SettingsMenu)->click();
    EXPECT_EQ(viewer.CurrentMode(), CMainMenuDlg::Mode::SettingsRequested);
    NotedWindow menu;
    ASSERT_TRUE(SendRequest(m_state, "ReadAlarmCallFile", menu.AsRequester()));
    SettingsGroup layout = ReadDefaults(GroupKey::Layout, "");
    ASSERT_TRUE(SendUpload(m_state, GroupKey::Layout, layout));
    ASSERT_TRUE(m_peer.WaitForLine("WriteLayoutFile "));
    // The peer has seen the upload's first line, but the rest may still be under way. 19 lines are
    // the state request, the two reads and the 16 of the upload: its command and 15 lines of the
    // group.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_peer.Lines().size() >= 19; }));
    const std::vector<std::string> upload(m_peer.Lines().end() - 16, m_peer.Lines().end());
    EXPECT_EQ(upload.front(), "WriteLayoutFile ");
    EXPECT_EQ(std::vector<std::string>(upload.begin() + 1, upload.end()), GroupBlockLines(layout));
    EXPECT_EQ(std::count(m_peer.Lines().begin(), m_peer.Lines().end(), "ReadLayoutFile"), 1);

    // The station goes away with both requests unanswered; the viewer comes back by itself.
    m_peer.CloseConnection();
    // A second state request shows that the new connection is in use. The longer limit leaves room
    // for the viewer to reconnect in its own time.
    ASSERT_TRUE(m_peer.WaitForLine("GetServerState ", 2, 25000));
    EXPECT_EQ(m_peer.Connections(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer.CurrentMode() == CMainMenuDlg::Mode::Idle; }));
    EXPECT_THAT(menu.heard, testing::Contains("lost"));
    EXPECT_THAT(menu.heard, testing::Not(testing::Contains("completed")));
}

TEST_F(ViewerConnectionTest, MenusShowTheStationsListsInItsColoursAndPlayAsksTheStationToPlay) {
    CMainMenuDlg& viewer = OpenViewer();
    ASSERT_TRUE(m_peer.WaitForLine("GetServerState "));
    viewer.Button(MainButton::SettingsMenu)->click();
    ASSERT_TRUE(m_peer.WaitForLine("ReadLayoutFile"));
    SettingsGroup layout = ReadDefaults(GroupKey::Layout, "");
    // Index 1 holds the menu background and index 3 the button background; PINK has no entry in
    // the colour table and comes out black.
    layout.values[1] = "RED";
    layout.values[3] = "PINK";
    Answer(GroupBlockLines(layout));
    ASSERT_TRUE(Showing("1390"));
    EXPECT_EQ(Shown()->Colours().background, QColor(255, 0, 0));
    EXPECT_EQ(Shown()->Colours().buttonBackground, QColor(0, 0, 0)) << "a name not in the table";
    EXPECT_FALSE(viewer.isVisible());

    Shown()->Button("HISTORY")->click();
    ASSERT_TRUE(Showing("1134"));
    Shown()->Button("REMOTE USERS")->click();
    ASSERT_TRUE(m_peer.WaitForLine("ReadRemoteUsersFile"));
    Answer({"192.0.2.4_51000 CONTROL"});
    ASSERT_TRUE(Showing("1383"));
    auto* users = qobject_cast<CRemoteUsersMenuDlg*>(Shown());
    EXPECT_EQ(users->Tree()->topLevelItemCount(), 1);
    users->Button("REFRESH")->click();
    ASSERT_TRUE(m_peer.WaitForLine("ReadRemoteUsersFile", 2));
    Answer({"192.0.2.4_51000 CONTROL", "198.51.100.9_4000 HTTP"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return users->Tree()->topLevelItemCount() == 2; }));
    users->ExitButton()->click();
    ASSERT_TRUE(Showing("1134"));

    Shown()->Button("VIDEO ARCHIVE")->click();
    ASSERT_TRUE(m_peer.WaitForLine("ReadVideoArchiveFile"));
    Answer({"2024_05_17_14_VIDEO 04_14:00:00  1 HOUR"});
    ASSERT_TRUE(Showing("1408"));
    auto* archive = qobject_cast<CVideoArchiveMenuDlg*>(Shown());
    ASSERT_TRUE(archive->Select({"2024", "05", "17", "14", "VIDEO 04", "14:00:00  1 HOUR"}));
    const std::size_t sent = m_peer.Lines().size();
    archive->Button("DELETE")->click();
    // A missing line cannot be waited for, so the event loop runs for 100 ms to let one arrive.
    QTest::qWait(100);
    EXPECT_EQ(m_peer.Lines().size(), sent) << "DELETE sends nothing";
    archive->Button("PLAY")->click();
    ASSERT_TRUE(Showing("1134"));
    ASSERT_TRUE(m_peer.WaitForLine("PressButton Play "));
    const std::vector<std::string> lines = m_peer.Lines();
    // Exactly two lines follow the noted count, the chosen time first and Play second.
    ASSERT_EQ(lines.size(), sent + 2);
    EXPECT_EQ(lines[sent], "SetNewPlaybackTime 2024 05 17 14 00 00 ") << "the recording's start";

    Shown()->ExitButton()->click();
    ASSERT_TRUE(Showing("1390"));
    Shown()->ExitButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer.isVisible(); }));
    EXPECT_EQ(viewer.CurrentMode(), CMainMenuDlg::Mode::Idle);
    ASSERT_TRUE(m_peer.WaitForLine("WriteHistoryFile "));
}

}  // namespace
}  // namespace vyra::viewer
