// The station and the viewer as an install lays them out: staged with DESTDIR into a temporary
// root, started from there, watched by the installed viewer, stopped as the service manager
// stops it, and removed again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>

#include <fstream>
#include <sstream>

#include "StationFixture.h"

namespace vyra::system_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string FileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Runs a program to its end; its exit code, or -1 when it did not end in time.
int RunToEnd(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment, std::string* output = nullptr) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120'000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output != nullptr) {
        *output = process.readAll().toStdString();
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = testing_support::MakeTemporaryFolder("vyra-install");
        m_environment.insert("DESTDIR", QString::fromStdString(m_root.string()));
        std::string output;
        ASSERT_EQ(RunToEnd(VYRA_CMAKE, {"--install", VYRA_BUILD_FOLDER}, m_environment, &output), 0)
            << output;
        m_station = m_root / fs::path(VYRA_INSTALLED_STATION_FOLDER).relative_path();
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(m_root, error);
    }

    fs::path m_root;
    fs::path m_station;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
};

TEST_F(InstallTest, TheInstalledStationRunsServesOnlyItsFolderAndTheInstalledViewerWatchesIt) {
    // What the install lays out: the program and the viewer's cabinet in the station's folder,
    // the service, its settings file, the viewer for the machine. The data folders and the page
    // come with the first start.
    for (const fs::path& file :
         {m_station / "VyraServer", m_station / "VyraClient.cab",
          m_root / "lib/systemd/system/vyra.service", m_root / "etc/default/vyra",
          m_root / "usr/bin/VyraViewer", m_root / "usr/lib/vyra/libVyraClient.so"}) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    for (const char* later : {"Settings", "History", "Video", "index.htm"}) {
        EXPECT_FALSE(fs::exists(m_station / later)) << later;
    }
    EXPECT_NE(FileBytes(m_root / "lib/systemd/system/vyra.service")
                  .find("ExecStart=" +
                        (fs::path(VYRA_INSTALLED_STATION_FOLDER) / "VyraServer").string()),
              std::string::npos);
    std::string listing;
    ASSERT_EQ(RunToEnd("gcab",
                       {"--list", QString::fromStdString((m_station / "VyraClient.cab").string())},
                       m_environment, &listing),
              0);
    EXPECT_NE(listing.find("vyra-viewer_"), std::string::npos) << listing;

    Station station(m_station);
    station.UseFreePorts();
    station.SetCamera(1, "test://smpte", "10");
    const Station::Started started = station.StartAndListen();
    if (started == Station::Started::AnotherStationRuns) {
        GTEST_SKIP() << "another station runs on this machine";
    }
    ASSERT_EQ(started, Station::Started::Listening);
    EXPECT_TRUE(WaitFor([&] { return fs::is_regular_file(m_station / "index.htm"); }));
    struct stat settings {};
    ASSERT_EQ(::stat((m_station / "Settings").c_str(), &settings), 0);
    EXPECT_EQ(settings.st_mode & 0777, 0700u) << "the settings hold the access code";

    // Only what an installed station holds is served: no build files.
    const auto get = [&](const std::string& target) {
        LoopbackClient browser(station.HttpPort());
        browser.Send("GET " + target + " HTTP/1.0\r\n\r\n");
        return browser.ReadToClose();
    };
    EXPECT_TRUE(get("/index.htm").starts_with("HTTP/1.0 200 OK"));
    EXPECT_TRUE(get("/CMakeCache.txt").starts_with("HTTP/1.0 404"));
    const std::string cabinet = get("/VyraClient.cab");
    EXPECT_TRUE(cabinet.starts_with("HTTP/1.0 200 OK"));
    EXPECT_TRUE(cabinet.ends_with(FileBytes(m_station / "VyraClient.cab")));

    // The installed viewer, registered for this test's user only, watches camera 1.
    QProcessEnvironment viewer = m_environment;
    viewer.remove("DESTDIR");
    viewer.insert("XDG_DATA_HOME", QString::fromStdString((m_root / "home").string()));
    const QString viewerProgram = QString::fromStdString((m_root / "usr/bin/VyraViewer").string());
    std::string output;
    ASSERT_EQ(RunToEnd(viewerProgram, {"--register"}, viewer, &output), 0) << output;
    EXPECT_NE(output.find((m_root / "usr/lib/vyra/libVyraClient.so").string()), std::string::npos)
        << output;
    QProcess watching;
    watching.setProcessEnvironment(viewer);
    // A group of its own: stopping the wrapper script alone would leave the viewer running.
    watching.setChildProcessModifier([] { ::setpgid(0, 0); });
    watching.start("xvfb-run", {"-a", "-s", "-screen 0 1024x768x24", viewerProgram,
                                QString("http://127.0.0.1:%1/").arg(station.HttpPort())});
    EXPECT_TRUE(WaitFor([&] {
        const std::string history = station.History();
        return history.find("CONTROL CONNECTED") != std::string::npos &&
               history.find("VIDEO 01 CONNECTED") != std::string::npos;
    })) << station.History();
    ::kill(-static_cast<pid_t>(watching.processId()), SIGTERM);
    if (!watching.waitForFinished(10'000)) {
        ::kill(-static_cast<pid_t>(watching.processId()), SIGKILL);
        watching.waitForFinished();
    }

    // Stopped as the service manager stops it: the same tear-down as its own close.
    ::kill(static_cast<pid_t>(station.Process().processId()), SIGTERM);
    ASSERT_TRUE(station.Process().waitForFinished(30'000));
    EXPECT_EQ(station.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station.Process().exitCode(), 0);
    EXPECT_NE(station.History().find("PROGRAM CLOSED"), std::string::npos);

    ASSERT_EQ(RunToEnd(viewerProgram, {"--unregister"}, viewer, &output), 0) << output;
    EXPECT_EQ(FileBytes(m_root / "home/VyraClient/registry").find("InprocServer32"),
              std::string::npos);
}

}  // namespace
}  // namespace vyra::system_test
