#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "StationSite.h"
#include "server/net/ViewerPage.h"
#include "viewer/registry/Guid.h"
#include "viewer/registry/RegistryFile.h"

namespace vyra::viewer {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The real VyraViewer, offscreen, with a data folder of its own, against the station's server.
class VyraViewerTest : public testing::StationSiteTest {
protected:
    // Runs the program to its end, serving meanwhile.
    Outcome Run(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_DATA_HOME", QString::fromStdString((m_folder / "data").string()));
        process.setProcessEnvironment(environment);
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        process.start(VYRA_VIEWER_PROGRAM, arguments);
        QTimer::singleShot(60s, &loop, &QEventLoop::quit);
        loop.exec();
        Outcome outcome;
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            return outcome;
        }
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.out = process.readAllStandardOutput().toStdString();
        outcome.err = process.readAllStandardError().toStdString();
        return outcome;
    }

    // The program's own lines on standard error, without what Qt says of itself.
    static std::vector<std::string> OwnLines(const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            const std::string line = text.substr(start, end - start);
            if (line.starts_with("VyraViewer") || line.starts_with("usage")) {
                lines.push_back(line);
            }
            start = end + 1;
        }
        return lines;
    }
};

TEST_F(VyraViewerTest, Usage) {
    for (const QStringList& arguments :
         {QStringList{}, QStringList{"--bogus"}, QStringList{"a", "b"}, QStringList{""},
          QStringList{"http://127.0.0.1:1/", "--system"}, QStringList{"--register", "--other"},
          QStringList{"--register", "--system", "x"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(OwnLines(outcome.err),
                  std::vector<std::string>{"usage: VyraViewer URL | VyraViewer --register "
                                           "[--system] | VyraViewer --unregister [--system]"});
    }
}

TEST_F(VyraViewerTest, UnreachableStation) {
    const std::string url = Url();
    StopServing();
    const Outcome outcome = Run({QString::fromStdString(url)});
    EXPECT_EQ(outcome.exitCode, 1);
    const std::vector<std::string> lines = OwnLines(outcome.err);
    ASSERT_EQ(lines.size(), 1u) << outcome.err;
    EXPECT_TRUE(lines[0].starts_with("VyraViewer: cannot reach " + url + ": ")) << lines[0];
    EXPECT_NE(lines[0].find("onnect"), std::string::npos) << lines[0];
}

TEST_F(VyraViewerTest, PageWithoutViewerObject) {
    std::ofstream(SiteFolder() / "index.htm") << "<html><body>No viewer here</body></html>";
    const Outcome outcome = Run({QString::fromStdString(Url())});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(OwnLines(outcome.err), std::vector<std::string>{"VyraViewer: the page " + Url() +
                                                              "index.htm holds no viewer object"});
}

TEST_F(VyraViewerTest, UnregisteredControlThenRegistration) {
    WriteStationPage("127.0.0.1", "1");
    Outcome outcome = Run({QString::fromStdString(Url())});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(OwnLines(outcome.err),
              std::vector<std::string>{
                  "VyraViewer: the control {DF46477C-1404-11D0-8F00-00AA00BBF119} that the page "
                  "embeds is not registered; run VyraViewer --register (the page's codebase "
                  "\"VyraClient.cab\" is never downloaded)"});

    // The library beside the program registers itself into the program's data folder.
    outcome = Run({"--register"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    const fs::path registry = m_folder / "data/VyraClient/registry";
    const fs::path library = fs::canonical(VYRA_CLIENT_LIBRARY);
    EXPECT_EQ(outcome.out,
              "VyraViewer: registered " + library.string() + " in " + registry.string() + "\n");
    const auto classId = com::ParseGuid(kViewerClassId);
    ASSERT_TRUE(classId);
    EXPECT_EQ(RegistryFile(registry).Read().Get(InprocServerKey(*classId)), library.string());

    outcome = Run({"--unregister"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_FALSE(RegistryFile(registry).Read().Get(InprocServerKey(*classId)));
}

}  // namespace
}  // namespace vyra::viewer
