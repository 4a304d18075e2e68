/*
 * Runs real shell lines through ShellSystemCommand and checks the status and output they leave,
 * then checks that RecordingSystemCommand keeps its lines in order and answers 0.
 */
#include "platform/system/SystemCommand.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/RecordingSystemCommand.h"

namespace fs = std::filesystem;

namespace vyra {
namespace {

TEST(ShellSystemCommandTest, ReturnsTheExitStatusOfTheLine) {
    // A shell answers 127 for a command it can't find. In the last case the shell kills itself, so
    // there is no exit status and Run gives -1, which no exit can produce since those end at 255.
    const struct {
        const char* line;
        int status;
    } cases[] = {
        {"true", 0},
        {"false", 1},
        {"exit 3", 3},
        {"exit 255", 255},
        {"no-such-command-vyra-test 2>/dev/null", 127},
        {"kill -9 $$", -1},
    };
    ShellSystemCommand command;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(command.Run(c.line), c.status);
    }
}

TEST(ShellSystemCommandTest, RunsTheWholeLineThroughTheShellAndWaits) {
    // mkdtemp writes the final name over the six X's, so it needs a writable string, and the paths
    // below must be built after it.
    std::string pattern = (fs::temp_directory_path() / "vyra-system-command-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path file = folder / "out.txt";

    ShellSystemCommand command;
    // The cd, the && and the redirection need a shell. printf repeats its format for each
    // argument, so two arguments give two bars, and the quoted blank stays inside the first.
    const std::string line =
        "cd '" + folder.string() + "' && printf '%s|' \"two words\" one > out.txt";
    EXPECT_EQ(command.Run(line), 0);

    // Run returned, so the file must be complete.
    std::ifstream in(file);
    const std::string written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(written, "two words|one|");
    fs::remove_all(folder);
}

TEST(RecordingSystemCommandTest, RecordsEveryLineInOrderAndReportsSuccess) {
    RecordingSystemCommand recorder;
    SystemCommand& command = recorder;
    EXPECT_EQ(command.Run(std::string(kRestartCommand)), 0);
    EXPECT_EQ(command.Run(std::string(kPowerOffCommand)), 0);
    EXPECT_EQ(recorder.Commands(),
              (std::vector<std::string>{"shutdown -r now", "shutdown -h now"}));
}

}  // namespace
}  // namespace vyra
