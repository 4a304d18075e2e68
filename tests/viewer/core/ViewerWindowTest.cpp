/*
 * Runs a real station and the viewer window in one process, so that an action in the viewer can be
 * checked at both ends. The fixture writes the settings and ports first and then builds and starts
 * the station; a test opens the viewer, waits until its connections are up, acts, and polls for
 * the result. Viewer and station talk through sockets, so effects on the far side need a wait,
 * while the window's own mode and view change at once on a click.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDateTimeEdit>
#include <QTest>

#include <fstream>

#include "StationCoreTest.h"
#include "platform/system/RecordingSystemCommand.h"
#include "server/core/CMainMenuDlg.h"
#include "ui/BitmapButton.h"
#include "ui/CameraGridPainter.h"
#include "viewer/CControlSocket.h"
#include "viewer/CFullScreenMenuDlg.h"
#include "viewer/CMainMenuDlg.h"
#include "viewer/CVideoSocket.h"
#include "viewer/ViewerState.h"

namespace vyra::viewer {
namespace {

using testing_support::StationPorts;

// A real station in this process, with moving test pictures on its first cameras, and a viewer
// window that talks to it over loopback.
class ViewerWindowTest : public testing_support::StationCoreTest {
protected:
    ViewerWindowTest()
        : m_services(ServicesWith(m_command)), m_ports(testing_support::UseFreePorts(m_store)) {
        std::ofstream(m_folders.settings / "NetworkCameraDevice.ini") << "test://ball\r\n";
        SettingsGroup video = m_store.ReadVideoSettings();
        for (int camera = 0; camera < 4; ++camera) {
            video.values[camera] = "test://ball";
        }
        m_store.WriteVideoSettings(video, kTouchscreenUser);
        // The station lets viewers ask for any rate and quality.
        SettingsGroup internet = m_store.ReadInternetSettings();
        // With sixteen cameras the rates take indexes 19 to 34 and the qualities 35 to 50; camera
        // 1 has 19 and 35.
        for (int camera = 1; camera <= kCameraCount; ++camera) {
            internet.values[18 + camera] = "30";
            internet.values[34 + camera] = "100";
        }
        m_store.WriteInternetSettings(internet, kTouchscreenUser);
        // The settings have to be stored before this point so that the station starts with them.
        // The qualified CMainMenuDlg is the station's own window; the unqualified one in this file
        // is the viewer's.
        m_core = std::make_unique<vyra::Station>(m_services);
        m_station = std::make_unique<vyra::CMainMenuDlg>(*m_core);
        m_core->Start();
        m_station->show();
    }

    CMainMenuDlg& OpenViewer() {
        m_viewerState.Initialise("127.0.0.1", m_ports.control);
        m_host.resize(640, 480);
        m_viewer = new CMainMenuDlg(m_viewerState, "127.0.0.1", m_ports.video, &m_host);
        m_host.show();
        return *m_viewer;
    }
    bool AllConnected() {
        // Cameras without a source count too, since each has its own video connection. A
        // connection that is null counts as down.
        for (int camera = 1; camera <= kCameraCount; ++camera) {
            if (m_viewer->VideoConnection(camera) == nullptr ||
                !m_viewer->VideoConnection(camera)->IsUp()) {
                return false;
            }
        }
        return m_viewerState.ControlConnection() != nullptr &&
               m_viewerState.ControlConnection()->IsUp();
    }
    bool FramesArrive(int camera, std::uint64_t more = 3) {
        // Counting starts at the present number, so pictures drawn earlier do not satisfy the
        // wait.
        const std::uint64_t start = m_viewer->VideoConnection(camera)->FramesDrawn();
        return QTest::qWaitFor(
            [&] { return m_viewer->VideoConnection(camera)->FramesDrawn() >= start + more; },
            15000);
    }
    // What the station knows of this viewer's video connection of the camera.
    std::pair<int, int> RateAndQuality(int camera) {
        const auto viewers = m_station->Network().Fanout(camera).Viewers();
        // The pair -1, -1 stands for no viewer and matches no rate a test expects. Otherwise the
        // last entry is taken.
        return viewers.empty() ? std::pair{-1, -1}
                               : std::pair{viewers.back().frameRate, viewers.back().quality};
    }
    testing::AssertionResult StationHasRates(const std::map<int, std::pair<int, int>>& expected) {
        const auto differing = [&] {
            std::string found;
            for (const auto& [camera, rate] : expected) {
                if (const auto [frameRate, quality] = RateAndQuality(camera);
                    std::pair{frameRate, quality} != rate) {
                    found += " camera " + std::to_string(camera) + " at " +
                             std::to_string(frameRate) + "/" + std::to_string(quality);
                }
            }
            return found;
        };
        // The comparison is made anew at each poll, and once more after the time limit, so the
        // message names the cameras that still differ and what they have.
        if (QTest::qWaitFor([&] { return differing().empty(); }, 5000)) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "the station has" << differing();
    }
    QPoint CentreOf(int camera) {
        return TileOf(m_viewer->Grid(), m_viewer->View(), camera)->center();
    }
    void Click(QPoint at) {
        QTest::mousePress(m_viewer, Qt::LeftButton, {}, at);
        QTest::mouseRelease(m_viewer, Qt::LeftButton, {}, at);
    }
    QImage Tile(QWidget& surface, int camera, const GridRect& grid) {
        return surface.grab(*TileOf(grid, m_viewer->View(), camera)).toImage();
    }
    // The test pictures show a white ball on black.
    static bool ShowsTheBall(const QImage& image) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) > 200) {
                    return true;
                }
            }
        }
        return false;
    }

    // The order matters both ways. m_services is built from m_command, and on destruction the host
    // takes the viewer window down first, then go the viewer's state, the station's window and the
    // station core.
    RecordingSystemCommand m_command;
    StationServices m_services;
    StationPorts m_ports;
    std::unique_ptr<vyra::Station> m_core;
    std::unique_ptr<vyra::CMainMenuDlg> m_station;
    ViewerState m_viewerState;
    QWidget m_host;
    CMainMenuDlg* m_viewer = nullptr;
};

TEST_F(ViewerWindowTest, ShowsTheStationsMovingPicturesAndItsState) {
    CMainMenuDlg& viewer = OpenViewer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllConnected(); }, 15000));
    EXPECT_TRUE(StationHasRates({{1, {4, 25}}, {16, {4, 25}}})) << "asked for on connecting";

    ASSERT_TRUE(FramesArrive(1));
    const QImage before = Tile(viewer, 1, viewer.Grid());
    // The two grabs are at least three drawn pictures apart, which gives the ball time to move.
    ASSERT_TRUE(FramesArrive(1));
    EXPECT_NE(Tile(viewer, 1, viewer.Grid()), before) << "the ball moves";
    EXPECT_TRUE(ShowsTheBall(Tile(viewer, 1, viewer.Grid())));
    // A camera without a source shows the blank picture, not the window behind.
    EXPECT_EQ(Tile(viewer, 5, viewer.Grid()).pixelColor(20, 20), QColor(Qt::black));

    // The state report came: the station previews, so Record is not lit; the clock runs.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_viewerState.Reported().liveState == LivePreviewShowDisplayWindow; }));
    EXPECT_FALSE(viewer.Button(MainButton::Record)->IsActive());
    EXPECT_EQ(viewer.Button(MainButton::Record)->Id(), 1303);
    EXPECT_EQ(viewer.Button(MainButton::Record)->toolTip(), "Record");

    // Record is carried out by the station.
    viewer.Button(MainButton::Record)->click();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_station->Live().LiveState() == LiveCaptureShowDisplayWindow; }));
    viewer.Button(MainButton::Record)->click();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_station->Live().LiveState() == LivePreviewShowDisplayWindow; }));
    // Leaving the capture is pushed to every viewer.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_viewerState.Reported().liveState == LivePreviewShowDisplayWindow; }));
}

TEST_F(ViewerWindowTest, ZoomingChangesWhatTheStationSends) {
    CMainMenuDlg& viewer = OpenViewer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllConnected(); }, 15000));

    // The view becomes 3 by 3 from the top left: cameras 1 to 3, 5 to 7 and 9 to 11. Cameras 4 and
    // 16 fall outside and drop to rate 0, while 1 and 11 get one picture a second.
    Click(CentreOf(6));
    EXPECT_EQ(viewer.View(), (GridView{3, 0, 0}));
    EXPECT_TRUE(StationHasRates({{1, {1, 25}}, {11, {1, 25}}, {4, {0, 25}}, {16, {0, 25}}}));

    Click(CentreOf(6));
    EXPECT_EQ(viewer.View(), (GridView{2, 1, 1}));
    // The 2 by 2 view shows cameras 6, 7, 10 and 11. A click on 11 leaves it alone, at column 2
    // and row 2 counted from 0: 2 * 4 + 2 + 1 = 11.
    Click(CentreOf(11));
    EXPECT_EQ(viewer.View(), (GridView{1, 2, 2}));
    EXPECT_TRUE(StationHasRates({{11, {4, 75}}, {6, {0, 25}}, {1, {0, 25}}}));

    // The single camera fills the grid; a click on it leads back to all sixteen.
    EXPECT_EQ(
        viewer.VideoConnection(11)->TargetRect(),
        QRect(viewer.Grid().left, viewer.Grid().top, viewer.Grid().width, viewer.Grid().height));
    EXPECT_EQ(viewer.VideoConnection(1)->TargetRect().width(), 0);
    Click(CentreOf(11));
    EXPECT_EQ(viewer.View(), GridView{});
    // Rate 1 and not the 4 asked for on connecting: that first rate does not come back with the
    // full grid.
    EXPECT_TRUE(StationHasRates({{11, {1, 25}}, {1, {1, 25}}, {16, {1, 25}}}));
}

TEST_F(ViewerWindowTest, ADragSwapsTheCamerasAtTheStationOnce) {
    CMainMenuDlg& viewer = OpenViewer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllConnected(); }, 15000));

    QTest::mousePress(&viewer, Qt::LeftButton, {}, CentreOf(1));
    QTest::mouseRelease(&viewer, Qt::LeftButton, {}, CentreOf(5));
    // The mode is set at the release itself; no wait may stand here, since the answer would turn
    // it back to Idle.
    EXPECT_EQ(viewer.CurrentMode(), CMainMenuDlg::Mode::SwapRequested);
    // A second drag before the answer is dropped.
    QTest::mousePress(&viewer, Qt::LeftButton, {}, CentreOf(5));
    // Were this drag sent, it would swap the two back and the stored settings below would look
    // untouched.
    QTest::mouseRelease(&viewer, Qt::LeftButton, {}, CentreOf(1));
    EXPECT_EQ(viewer.View(), GridView{}) << "a drag does not zoom";

    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.CurrentMode() == CMainMenuDlg::Mode::Idle; }));
    const SettingsGroup video = m_store.ReadVideoSettings();
    EXPECT_EQ(video.values[0], "None");
    EXPECT_EQ(video.values[4], "test://ball");
}

TEST_F(ViewerWindowTest, ACameraTheStationBlanksStaysBlank) {
    CMainMenuDlg& viewer = OpenViewer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllConnected(); }, 15000));
    ASSERT_TRUE(FramesArrive(2));

    SettingsGroup video = m_store.ReadVideoSettings();
    video.values[1] = "None";
    m_store.WriteVideoSettings(video, kTouchscreenUser);
    m_core->ApplyGroup(GroupKey::Video, ChangeOrigin::StationScreen);

    // Images of different formats compare as unequal in Qt, so both sides are brought to the same
    // one.
    const QImage blank = BlankCameraImage().convertToFormat(QImage::Format_RGB888);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return viewer.VideoConnection(2)->LastPicture().convertToFormat(QImage::Format_RGB888) ==
               blank;
    }));
    // Waiting for three more pictures of camera 1 also gives camera 2 time to draw a late one,
    // which the repeated check would catch.
    EXPECT_TRUE(FramesArrive(1)) << "the other cameras go on";
    EXPECT_EQ(viewer.VideoConnection(2)->LastPicture().convertToFormat(QImage::Format_RGB888),
              blank);
}

TEST_F(ViewerWindowTest, FullScreenDrawsTheGridOverTheScreenUntilAnyKey) {
    CMainMenuDlg& viewer = OpenViewer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllConnected(); }, 15000));
    // Each click narrows the view by one, from 4 to 3 to 2 to 1; camera 1 sits in the corner, so
    // the view stays at 0, 0.
    Click(CentreOf(1));
    Click(CentreOf(1));
    Click(CentreOf(1));
    ASSERT_EQ(viewer.View(), (GridView{1, 0, 0}));

    viewer.Button(MainButton::FullScreen)->click();
    CFullScreenMenuDlg* fullScreen = viewer.FullScreenWindow();
    ASSERT_NE(fullScreen, nullptr);
    EXPECT_FALSE(viewer.isVisible());
    EXPECT_EQ(viewer.CurrentMode(), CMainMenuDlg::Mode::FullScreenOpen);
    EXPECT_TRUE(StationHasRates({{1, {1, 75}}, {2, {0, 25}}})) << "one picture a second, sharp";
    EXPECT_EQ(viewer.VideoConnection(1)->TargetWindow(), fullScreen);
    EXPECT_EQ(viewer.VideoConnection(1)->TargetRect(), fullScreen->rect());
    // At one picture a second a single new one is enough, and it must be drawn into the
    // full-screen window before that is grabbed.
    ASSERT_TRUE(FramesArrive(1, 1));
    EXPECT_TRUE(ShowsTheBall(fullScreen->grab().toImage()));

    QTest::keyClick(fullScreen, Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer.FullScreenWindow() == nullptr; }));
    EXPECT_TRUE(viewer.isVisible());
    EXPECT_EQ(viewer.CurrentMode(), CMainMenuDlg::Mode::Idle);
    EXPECT_EQ(viewer.VideoConnection(1)->TargetWindow(), &viewer);
}

}  // namespace
}  // namespace vyra::viewer
