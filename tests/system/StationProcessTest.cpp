#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "server/settings/SettingsStore.h"

// The real program, started the way a user starts it, in program folders of its own.
namespace vyra {
namespace {

std::string ReadAll(const std::filesystem::path& folder) {
    std::string text;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        text += bytes.str();
    }
    return text;
}

// Waits for a condition with a deadline instead of sleeping a guessed time.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds deadline = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class Station {
public:
    Station() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vyra-program-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data());
        std::filesystem::copy_file(VYRA_SERVER_PATH, m_folder / "VyraServer");
        // A seeded Internet group keeps the program from asking the network for its address.
        const AppFolders folders = AppFolders::ForProgramFolder(m_folder);
        folders.CreateSubFolders();
        ProcessLocks locks;
        HistoryFlag flag;
        flag.Set(false);
        UserHistory history(folders.history, locks.Of(LockId::UserHistory), SystemWallClock(), {});
        SettingsStore store(folders.settings, locks, flag, history,
                            [] { return std::string("127.0.0.1"); });
        store.WriteInternetSettings(store.ReadInternetSettings(), kTouchscreenUser);
    }
    ~Station() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
        std::filesystem::remove_all(m_folder);
    }
    void Start() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        m_process.setProcessEnvironment(environment);
        m_process.start(QString::fromStdString((m_folder / "VyraServer").string()), {});
        ASSERT_TRUE(m_process.waitForStarted());
    }
    std::string History() const { return ReadAll(m_folder / "History"); }
    const std::filesystem::path& Folder() const { return m_folder; }
    QProcess& Process() { return m_process; }

private:
    std::filesystem::path m_folder;
    QProcess m_process;
};

TEST(StationProcess, ASecondStartIsRefusedAndATermSignalClosesTheFirstInOrder) {
    Station first;
    first.Start();
    ASSERT_TRUE(
        WaitFor([&] { return first.History().find("PROGRAM STARTED") != std::string::npos; }));
    EXPECT_TRUE(std::filesystem::exists(first.Folder() / "Settings" / "SHUTDOWNStatus.ini"));

    Station second;
    second.Start();
    ASSERT_TRUE(second.Process().waitForFinished(30000)) << "the second start must not wait";
    EXPECT_EQ(second.Process().exitCode(), 1);
    EXPECT_NE(second.Process().readAllStandardError().toStdString().find(
                  "VyraServer.exe is already running."),
              std::string::npos);
    EXPECT_EQ(second.History(), "");
    EXPECT_FALSE(std::filesystem::exists(second.Folder() / "Settings" / "SHUTDOWNStatus.ini"));
    EXPECT_EQ(first.Process().state(), QProcess::Running);

    first.Process().terminate();
    ASSERT_TRUE(first.Process().waitForFinished(30000));
    EXPECT_EQ(first.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.Process().exitCode(), 0);
    EXPECT_NE(first.History().find("PROGRAM CLOSED"), std::string::npos);
}

}  // namespace
}  // namespace vyra
