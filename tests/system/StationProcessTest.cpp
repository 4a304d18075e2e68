/*
 * Runs two copies of the program from separate folders, checks that the second gives up and leaves
 * nothing behind, then ends the first by signal and expects an orderly close.
 */
#include <gtest/gtest.h>

#include "StationFixture.h"

namespace vyra::system_test {
namespace {

TEST(StationProcess, ASecondStartIsRefusedAndATermSignalClosesTheFirstInOrder) {
    Station first;
    first.Start();
    // The first must be up before the second starts, or it would be open which of them gets
    // refused.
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
    // An unhandled SIGTERM would be reported as CrashExit, so NormalExit shows that the program
    // closed itself.
    EXPECT_EQ(first.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.Process().exitCode(), 0);
    EXPECT_NE(first.History().find("PROGRAM CLOSED"), std::string::npos);
}

}  // namespace
}  // namespace vyra::system_test
