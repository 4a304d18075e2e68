// The viewer as a person uses it: a real station, the viewer registered and started with the
// station's address, on a real X display (the test runs under xvfb-run), clicked and dragged with
// xdotool and looked at through screen grabs.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "StationFixture.h"
#include "TestSupport.h"
#include "protocol/ControlProtocol.h"

namespace vyra::system_test {
namespace {

// Where the viewer draws its grid at 640 x 480: 4 by 4 tiles of 106 x 80 from (106, 55).
QPoint TileCentre(int camera, int side = 4) {
    const int row = (camera - 1) / 4;
    const int column = (camera - 1) % 4;
    return {106 + (426 / side) * column + 426 / side / 2, 55 + (320 / side) * row + 320 / side / 2};
}

QRect TileRect(int camera) {
    const int row = (camera - 1) / 4;
    const int column = (camera - 1) % 4;
    return {106 + 106 * column, 55 + 80 * row, 106, 80};
}

int RunProgram(const QString& program, const QStringList& arguments, QString* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    if (output != nullptr) {
        *output =
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool IsGrey(QRgb pixel) {
    return qAbs(qRed(pixel) - qGreen(pixel)) < 12 && qAbs(qGreen(pixel) - qBlue(pixel)) < 12;
}

// How much of a tile is coloured: the colour bars of test://smpte are, a blank picture and the
// white ball on black are not.
double ColouredShare(const QImage& tile) {
    int coloured = 0;
    for (int y = 0; y < tile.height(); ++y) {
        for (int x = 0; x < tile.width(); ++x) {
            coloured += IsGrey(tile.pixel(x, y)) ? 0 : 1;
        }
    }
    return static_cast<double>(coloured) / (tile.width() * tile.height());
}

class ViewerSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dataHome = testing_support::MakeTemporaryFolder("vyra-viewer-data");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", QString::fromStdString(m_dataHome.string()));
        m_viewer.setProcessEnvironment(environment);
        m_viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);

        m_station.UseFreePorts();
        m_station.AddNetworkCamera("test://smpte");
        m_station.AddNetworkCamera("test://ball");
        SettingsGroup video = m_station.Store().ReadVideoSettings();
        video.values[0] = "test://smpte";
        video.values[1] = "test://ball";
        m_station.Store().WriteVideoSettings(video, kTouchscreenUser);
        const Station::Started started = m_station.StartAndListen();
        if (started == Station::Started::AnotherStationRuns) {
            GTEST_SKIP() << "another station runs on this machine";
        }
        ASSERT_EQ(started, Station::Started::Listening);
    }
    void TearDown() override {
        if (m_viewer.state() != QProcess::NotRunning) {
            m_viewer.terminate();
            if (!m_viewer.waitForFinished(5000)) {
                m_viewer.kill();
                m_viewer.waitForFinished();
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_dataHome, ignored);
    }

    int RunViewer(const QStringList& arguments, QString* output = nullptr) {
        QProcess process;
        process.setProcessEnvironment(m_viewer.processEnvironment());
        process.start(VYRA_VIEWER_PATH, arguments);
        process.waitForFinished(30000);
        if (output != nullptr) {
            *output = QString::fromUtf8(process.readAllStandardError());
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QString Url() const { return QString("http://127.0.0.1:%1/").arg(m_station.HttpPort()); }

    // The viewer's window, once it is on the screen.
    bool FindWindow() {
        return WaitFor([&] {
            QString found;
            RunProgram("xdotool",
                       {"search", "--onlyvisible", "--pid", QString::number(m_viewer.processId())},
                       &found);
            bool ok = false;
            m_window = found.split('\n', Qt::SkipEmptyParts).value(0).toULongLong(&ok);
            return ok && m_window != 0;
        });
    }
    QImage Grab() { return QGuiApplication::primaryScreen()->grabWindow(m_window).toImage(); }
    QImage GrabTile(int camera) { return Grab().copy(TileRect(camera)); }
    // Inside camera 2's tile (a ball on black) of the 4 by 4 view, and inside camera 1's tile
    // of the 3 by 3 view, where its red and blue bars are.
    QImage GrabZoomWitness() { return Grab().copy(QRect(215, 60, 30, 35)); }
    bool Moves(int camera) {
        const QImage first = GrabTile(camera);
        return WaitFor([&] { return GrabTile(camera) != first; }, std::chrono::seconds(10));
    }
    void Click(QPoint at) {
        RunProgram("xdotool", {"mousemove", "--window", QString::number(m_window),
                               QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }
    void Drag(QPoint from, QPoint to) {
        RunProgram("xdotool", {"mousemove", "--window", QString::number(m_window),
                               QString::number(from.x()), QString::number(from.y()), "mousedown",
                               "1", "mousemove", "--window", QString::number(m_window),
                               QString::number(to.x()), QString::number(to.y()), "mouseup", "1"});
    }
    std::vector<std::string> Reply(const std::string& request) {
        LoopbackClient client(m_station.ControlPort());
        client.Send(request + "\n");
        std::vector<std::string> lines;
        client.ReadReply(lines);
        return lines;
    }
    // What the station lists, for a failure's message.
    std::string RemoteUsers() {
        std::string text = "remote users:";
        for (const std::string& line : Reply("ReadRemoteUsersFile")) {
            text += "\n  " + line;
        }
        text += "\nHISTORY\n" + m_station.History();
        return text;
    }
    // The station's list of connections holds the viewer's control and sixteen video connections.
    bool ViewerIsConnected() {
        const std::vector<std::string> users = Reply("ReadRemoteUsersFile");
        const auto count = [&](const std::string& word) {
            return std::count_if(users.begin(), users.end(), [&](const std::string& line) {
                return line.find(word) != std::string::npos;
            });
        };
        // This test's own request shows as one control connection too.
        return count(" CONTROL") >= 2 && count(" VIDEO ") == 16;
    }

    std::filesystem::path m_dataHome;
    Station m_station;
    QProcess m_viewer;
    unsigned long long m_window = 0;
};

TEST_F(ViewerSystemTest, RegisteredViewerWatchesZoomsSwapsAndComesBackAfterARestart) {
    QString message;
    EXPECT_NE(RunViewer({Url()}, &message), 0) << "not registered yet";
    EXPECT_TRUE(message.contains("--register")) << message.toStdString();
    ASSERT_EQ(RunViewer({"--register"}), 0);

    m_viewer.start(VYRA_VIEWER_PATH, {Url()});
    ASSERT_TRUE(m_viewer.waitForStarted());
    ASSERT_TRUE(FindWindow());
    ASSERT_TRUE(WaitFor([&] { return ViewerIsConnected(); })) << RemoteUsers();
    EXPECT_TRUE(WaitFor([&] { return ColouredShare(GrabTile(1)) > 0.3; })) << "colour bars";
    EXPECT_TRUE(Moves(2)) << "the ball moves";

    // A click zooms in to 3 by 3: camera 1's bars now cover part of what was camera 6's tile.
    ASSERT_LT(ColouredShare(GrabZoomWitness()), 0.05);
    Click(TileCentre(1));
    EXPECT_TRUE(WaitFor([&] { return ColouredShare(GrabZoomWitness()) > 0.3; }));
    // On to 2 by 2 and a single camera, then back to all sixteen, where the ball is again.
    Click(TileCentre(1, 3));
    Click(TileCentre(1, 2));
    Click(TileCentre(1, 1));
    EXPECT_TRUE(WaitFor([&] { return ColouredShare(GrabZoomWitness()) < 0.05; }));

    // Dragging camera 1 onto camera 2 swaps their sources at the station.
    Drag(TileCentre(1), TileCentre(2));
    EXPECT_TRUE(WaitFor([&] {
        const SettingsGroup video = GroupFromBlock(Reply("ReadVideoFile"), 64);
        return video.values[0] == "test://ball" && video.values[1] == "test://smpte";
    }));
    EXPECT_TRUE(WaitFor([&] { return ColouredShare(GrabTile(2)) > 0.3; }));

    // A camera the station stops goes blank on the viewer.
    SettingsGroup video = GroupFromBlock(Reply("ReadVideoFile"), 64);
    video.values[1] = "None";
    LoopbackClient upload(m_station.ControlPort());
    std::string bytes = "WriteVideoFile \n";
    for (const std::string& line : GroupBlockLines(video)) {
        bytes += line + "\n";
    }
    upload.Send(bytes + "\x04");
    EXPECT_TRUE(WaitFor([&] { return ColouredShare(GrabTile(2)) < 0.05; }));
    EXPECT_TRUE(Moves(1)) << "the ball goes on";

    // The station restarts; the viewer finds it again by itself.
    m_station.Process().terminate();
    ASSERT_TRUE(m_station.Process().waitForFinished(20000));
    const auto restarted = std::chrono::steady_clock::now();
    ASSERT_EQ(m_station.StartAndListen(), Station::Started::Listening);
    ASSERT_TRUE(WaitFor([&] { return ViewerIsConnected(); }, std::chrono::seconds(30)))
        << RemoteUsers();
    EXPECT_TRUE(Moves(1));
    const auto back = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - restarted);
    EXPECT_LT(back.count(), 20000) << "reconnected after " << back.count() << " ms";
    std::cout << "viewer back " << back.count() << " ms after the station restarted\n";
    EXPECT_EQ(::kill(static_cast<pid_t>(m_viewer.processId()), 0), 0) << "the viewer runs on";
}

}  // namespace
}  // namespace vyra::system_test

int main(int argc, char** argv) {
    // A real X display: the test looks at what the viewer drew.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
