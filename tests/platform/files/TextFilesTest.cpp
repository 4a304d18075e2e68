/*
 * Checks how text is cut into lines and how a file is read through the same rules, including the
 * line limit and the result when the file cannot be opened.
 */
#include "platform/files/TextFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace vyra {
namespace {

using Lines = std::vector<std::string>;

TEST(SplitTextLines, CutsAtLineFeedsAndDropsTheCarriageReturnBeforeThem) {
    struct Case {
        std::string content;
        std::size_t maxLines;
        Lines lines;
    };
    // One carriage return goes with each line feed, so "a\r\r\n" keeps its first. Text after the
    // last line feed forms a line, but a final line feed adds no empty one. The explicit length 6
    // keeps the bytes after the NUL.
    const Case cases[] = {
        {"", 9, {}},
        {"\n", 9, {""}},
        {"a\r\nb\r\n", 9, {"a", "b"}},
        {"a\nb", 9, {"a", "b"}},
        {"a\r\r\nb\r", 9, {"a\r", "b"}},
        {"a\rb\n", 9, {"a\rb"}},
        {"\r\n\r\n\r\n", 9, {"", "", ""}},
        {std::string("a\0b\n\x04\n", 6), 9, {std::string("a\0b", 3), "\x04"}},
        {"a\nb\nc\n", 2, {"a", "b"}},
        {"a\nb\n", 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitTextLines(c.content, c.maxLines), c.lines) << c.content;
    }
}

TEST(ReadTextLines, ReadsAFileAsSplitTextLinesAndFailsWhenItCannotOpenIt) {
    const std::string file = ::testing::TempDir() + "vyra-text-" + std::to_string(::getpid());
    std::ofstream(file, std::ios::binary) << "ENABLED\r\nDISABLED\r\n\r\nrest";
    Lines lines{"stale"};
    ASSERT_TRUE(ReadTextLines(file, 3, lines));
    // The limit of 3 leaves out "rest", and "stale" is replaced, not appended to.
    EXPECT_EQ(lines, (Lines{"ENABLED", "DISABLED", ""}));
    std::remove(file.c_str());
    // The list still holds three lines here, so the empty check shows that a failed open clears
    // it.
    EXPECT_FALSE(ReadTextLines(file, 3, lines));
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace vyra
