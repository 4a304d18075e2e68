/*
 * Checks how a stream of bytes is cut into lines and end marks. Feed appends its events to the
 * caller's vector and returns whether the bytes were accepted; the helpers turn those events into
 * plain strings so that a whole sequence can be compared. The framer keeps an unfinished line
 * between calls, and after a line grows past its bound it refuses input until Reset.
 */
#include "protocol/LineFramer.h"

#include <gtest/gtest.h>

namespace vyra {
namespace {

using Kind = LineFramer::Event::Kind;

// Lines as they are, the end mark as "<EOT>".
std::vector<std::string> Texts(const std::vector<LineFramer::Event>& events) {
    std::vector<std::string> texts;
    for (const auto& event : events) {
        texts.push_back(event.kind == Kind::EndMark ? "<EOT>" : event.line);
    }
    return texts;
}

std::vector<std::string> FeedWhole(std::string_view bytes) {
    LineFramer framer;
    std::vector<LineFramer::Event> events;
    // EXPECT and not ASSERT, since ASSERT needs a function that returns void.
    EXPECT_TRUE(framer.Feed(bytes, events));
    return Texts(events);
}

std::vector<std::string> FeedByteByByte(std::string_view bytes) {
    LineFramer framer;
    std::vector<LineFramer::Event> events;
    for (const char byte : bytes) {
        // The view covers just the loop variable, so the framer has to keep its own copy of an
        // unfinished line.
        EXPECT_TRUE(framer.Feed(std::string_view(&byte, 1), events));
    }
    return Texts(events);
}

TEST(LineFramer, CutsLinesTheSameWayHoweverTheBytesArrive) {
    using Texts = std::vector<std::string>;
    // Carriage returns vanish wherever they stand, and an end mark drops the unfinished text
    // before it: "abc", byte 4, "def\n" gives the mark and then "def". The last case passes its
    // length so that the zero byte stays in the line.
    const std::pair<std::string_view, Texts> cases[] = {
        {"GetServerState \n", {"GetServerState "}},
        {"\rGet\rServer\r\nState\r\r\n\r", {"GetServer", "State"}},
        {"\n\r\n", {"", ""}},
        {"half a line", {}},
        {"abc\004def\n", {"<EOT>", "def"}},
        {"one\n\004\004", {"one", "<EOT>", "<EOT>"}},
        {std::string_view("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(FeedWhole(bytes), expected) << testing::PrintToString(std::string(bytes));
        EXPECT_EQ(FeedByteByByte(bytes), expected) << testing::PrintToString(std::string(bytes));
    }
}

TEST(LineFramer, ResetForgetsTheUnfinishedLine) {
    LineFramer framer;
    std::vector<LineFramer::Event> events;
    ASSERT_TRUE(framer.Feed("stale", events));
    framer.Reset();
    ASSERT_TRUE(framer.Feed("fresh\n", events));
    EXPECT_EQ(Texts(events), std::vector<std::string>{"fresh"});
}

TEST(LineFramer, LinesUpToTheBoundPassAndCarriageReturnsDoNotCount) {
    LineFramer framer(8);
    std::vector<LineFramer::Event> events;
    // The second line arrives as 1234, four carriage returns and 5678: twelve bytes, of which
    // eight count.
    EXPECT_TRUE(framer.Feed("12345678\n1234\r\r\r\r", events));
    EXPECT_TRUE(framer.Feed("5678\n", events));
    EXPECT_EQ(Texts(events), (std::vector<std::string>{"12345678", "12345678"}));
}

TEST(LineFramer, ALongerLineOverflowsUntilReset) {
    // The ninth character overflows within one feed, across two feeds, or right after a line that
    // was exactly full.
    const std::vector<std::string_view> splits[] = {
        {"123456789"}, {"1234", "56789"}, {"12345678", "9\n"}};
    for (const auto& pieces : splits) {
        LineFramer framer(8);
        std::vector<LineFramer::Event> events;
        ASSERT_TRUE(framer.Feed("ok\n", events));
        bool accepted = true;
        for (const auto piece : pieces) {
            accepted = framer.Feed(piece, events);
        }
        EXPECT_FALSE(accepted) << pieces.size();
        EXPECT_FALSE(framer.Feed("x\n", events));
        EXPECT_EQ(Texts(events), std::vector<std::string>{"ok"});

        framer.Reset();
        events.clear();
        EXPECT_TRUE(framer.Feed("again\n", events));
        EXPECT_EQ(Texts(events), std::vector<std::string>{"again"});
    }
}

TEST(LineFramer, KeepsTheEventsBeforeAnOverflowInTheSameFeed) {
    LineFramer framer(4);
    std::vector<LineFramer::Event> events;
    EXPECT_FALSE(framer.Feed("ab\n\004toolong\n", events));
    EXPECT_EQ(Texts(events), (std::vector<std::string>{"ab", "<EOT>"}));
}

}  // namespace
}  // namespace vyra
