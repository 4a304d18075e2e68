/*
 * Checks the two helpers that take command lines apart. TokenReader moves through one text and
 * hands out a token per call, with delimiters chosen at each call; ToInteger turns such a token
 * into a number without ever failing.
 */
#include "protocol/Tokens.h"

#include <gtest/gtest.h>

namespace vyra {
namespace {

TEST(TokenReader, SkipsDelimiterRunsAndReadsMissingTokensAsEmpty) {
    TokenReader reader("  VideoSwap  01 02 ");
    EXPECT_EQ(reader.Next(), "VideoSwap");
    EXPECT_EQ(reader.Next(), "01");
    EXPECT_EQ(reader.Next(), "02");
    // Filled beforehand to show that a failed read clears the token.
    std::string_view token = "unchanged";
    EXPECT_FALSE(reader.Next(" ", token));
    EXPECT_EQ(token, "");
    EXPECT_EQ(reader.Next(), "");
}

TEST(TokenReader, DelimitersMayChangeBetweenCalls) {
    // Each call also consumes the delimiter that ends its token; otherwise the read up to "<"
    // would give ".40". The space stays in " 10" because only the dot delimits there.
    TokenReader reader("::Address: 10..20.30.40<rest");
    EXPECT_EQ(reader.Next(":"), "Address");
    EXPECT_EQ(reader.Next("."), " 10");
    EXPECT_EQ(reader.Next("."), "20");
    EXPECT_EQ(reader.Next("."), "30");
    EXPECT_EQ(reader.Next("<"), "40");
    EXPECT_EQ(reader.Next("<"), "rest");
}

TEST(ToInteger, FollowsTheCLibraryRule) {
    // Values out of range stop at the limits of int. The lowest is written as a subtraction
    // because 2147483648 does not fit an int.
    const std::pair<std::string_view, int> cases[] = {{"42", 42},
                                                      {"  -7x", -7},
                                                      {"+3", 3},
                                                      {"", 0},
                                                      {"abc", 0},
                                                      {"12 34", 12},
                                                      {"\t9", 9},
                                                      {"--1", 0},
                                                      {"99999999999", 2147483647},
                                                      {"-99999999999", -2147483647 - 1}};
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(ToInteger(text), value) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace vyra
