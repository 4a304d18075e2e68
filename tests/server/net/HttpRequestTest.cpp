/*
 * Pins down how raw request bytes become an HttpRequest, and how the helpers for percent signs,
 * dates and content types treat good and bad text. The parser is given everything received so far
 * and answers Complete, Incomplete or TooLarge, so each test is a plain call on a string, without
 * a socket. Most tests are tables of an input and the result expected.
 */
#include "server/net/HttpRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyra {
namespace {

// The expected parts are compared whatever the status is: an incomplete request already shows what
// could be read of it.
struct ParseCase {
    std::string name;
    std::string input;
    HttpParseStatus status;
    std::string method;
    std::string url;
    std::string version;
    std::string query;
    int executable;
    std::string body;
};

TEST(HttpRequestTest, ReadsRequestLinesAndBodies) {
    // The query is split off before decoding: "%3F" becomes a question mark inside the name and
    // starts no query, and the query itself keeps its "%41". A question mark also sets executable
    // to 1. A body is cut at its stated length, and a length that cannot be read counts as none.
    const std::vector<ParseCase> cases = {
        {"plain", "GET /index.htm HTTP/1.0\r\n\r\n", HttpParseStatus::Complete, "GET", "/index.htm",
         "HTTP/1.0", "", 0, ""},
        {"bare LF and extra blanks", "HEAD   /a%20b.htm    HTTP/1.1\n\n", HttpParseStatus::Complete,
         "HEAD", "/a b.htm", "HTTP/1.1", "", 0, ""},
        {"no version", "GET /page.htm   \r\n\r\n", HttpParseStatus::Complete, "GET", "/page.htm",
         "", "", 0, ""},
        {"query", "GET /x.htm?a=%41 HTTP/1.0\r\n\r\n", HttpParseStatus::Complete, "GET", "/x.htm",
         "HTTP/1.0", "a=%41", 1, ""},
        {"encoded question mark is no query", "GET /x%3Fy HTTP/1.0\r\n\r\n",
         HttpParseStatus::Complete, "GET", "/x?y", "HTTP/1.0", "", 0, ""},
        {"head not ended", "GET / HTTP/1.0\r\nHost: a\r\n", HttpParseStatus::Incomplete, "GET", "/",
         "HTTP/1.0", "", 0, ""},
        {"body short", "POST / HTTP/1.0\r\nContent-Length: 5\r\n\r\nabc",
         HttpParseStatus::Incomplete, "POST", "/", "HTTP/1.0", "", 0, "abc"},
        {"body cut at its length", "POST / HTTP/1.0\r\ncontent-length:3\r\n\r\nabcdef",
         HttpParseStatus::Complete, "POST", "/", "HTTP/1.0", "", 0, "abc"},
        {"unreadable length is none", "PUT / HTTP/1.0\r\nContent-Length: x\r\n\r\n",
         HttpParseStatus::Complete, "PUT", "/", "HTTP/1.0", "", 0, ""},
        {"empty first line ends the head", "\r\nGET / HTTP/1.0\r\n\r\n", HttpParseStatus::Complete,
         "", "", "", "", 0, ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpParseResult result = ParseHttpRequest(c.input);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.request.method, c.method);
        EXPECT_EQ(result.request.url, c.url);
        EXPECT_EQ(result.request.version, c.version);
        EXPECT_EQ(result.request.query, c.query);
        EXPECT_EQ(result.request.executable, c.executable);
        EXPECT_EQ(result.request.body, c.body);
    }
    // The count of used bytes ends with the body, so the surplus "def" is not part of it.
    EXPECT_EQ(ParseHttpRequest("POST / HTTP/1.0\r\nContent-Length: 3\r\n\r\nabcdef").used,
              std::string("POST / HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc").size());
}

TEST(HttpRequestTest, HeaderNamesInUpperCaseAndLaterOnesWin) {
    // Of four header lines two names remain: the line without a colon is dropped, and "X-ONE"
    // replaces "x-One". Only the first colon divides, so the later value keeps its own: "second:
    // part".
    const HttpParseResult result = ParseHttpRequest(
        "GET / HTTP/1.0\r\nx-One:   first\r\nNo colon here\r\nX-ONE: second: part\r\n"
        "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");
    ASSERT_EQ(result.status, HttpParseStatus::Complete);
    EXPECT_EQ(result.request.headers.size(), 2u);
    ASSERT_NE(result.request.Header("X-ONE"), nullptr);
    EXPECT_EQ(*result.request.Header("X-ONE"), "second: part");
    EXPECT_EQ(*result.request.Header("IF-MODIFIED-SINCE"), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(HttpRequestTest, BoundsHeadAndBody) {
    // A first line without an end is refused once it passes the limit; cut to one byte below it,
    // the parser still waits for more.
    const std::string longHead = "GET /" + std::string(kMaxHttpHead, 'a');
    EXPECT_EQ(ParseHttpRequest(longHead).status, HttpParseStatus::TooLarge);
    EXPECT_EQ(ParseHttpRequest(longHead.substr(0, kMaxHttpHead - 1)).status,
              HttpParseStatus::Incomplete);
    // Many short lines count together. The head is refused although an empty line ends it.
    const std::string endlessHeaders = "GET / HTTP/1.0\r\n" + [] {
        std::string lines;
        while (lines.size() < kMaxHttpHead) {
            lines += "X-Filler: 0123456789\r\n";
        }
        return lines;
    }();
    EXPECT_EQ(ParseHttpRequest(endlessHeaders + "\r\n").status, HttpParseStatus::TooLarge);
    // The stated length alone is enough for the refusal, before a byte of the body has come.
    EXPECT_EQ(ParseHttpRequest("POST / HTTP/1.0\r\nContent-Length: " +
                               std::to_string(kMaxHttpBody + 1) + "\r\n\r\n")
                  .status,
              HttpParseStatus::TooLarge);
}

TEST(HttpRequestTest, PercentDecoding) {
    // Decoding goes over the text once: "%%41" gives "%41", not "A". A percent sign without two
    // hex digits stays as written, and "%00" gives a real NUL byte, which needs the string built
    // with a length.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"%41%62c", "Abc"}, {"%2e%2E/", "../"}, {"100%%", "100%"},
        {"%%41", "%41"},    {"end%4", "end%4"}, {"end%", "end%"},
        {"%zz", "%zz"},     {"%2", "%2"},       {"%00", std::string(1, '\0')},
    };
    for (const auto& [input, decoded] : cases) {
        EXPECT_EQ(PercentDecode(input), decoded) << input;
    }
}

TEST(HttpRequestTest, DatesInTheThreeForms) {
    constexpr std::time_t kMoment = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    // Two-digit years up to 50 belong to this century and 51 onwards to the last, so 50 is 2050
    // and 51 is 1951, a negative time. Case does not matter and text after a semicolon is ignored.
    // A day that does not exist, such as 30 Feb, gives no date instead of rolling over into March.
    const std::vector<std::pair<std::string, std::optional<std::time_t>>> cases = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", kMoment},
        {"Sunday, 06-Nov-94 08:49:37 GMT", kMoment},
        {"Sun Nov  6 08:49:37 1994", kMoment},
        {"sun, 06 NOV 1994 08:49:37 GMT; length=3", kMoment},
        {"Saturday, 01-Jan-50 00:00:00 GMT", 2524608000},
        {"Monday, 01-Jan-51 00:00:00 GMT", -599616000},
        {"Thu, 29 Feb 2024 23:59:59 GMT", 1709251199},
        {"Fri, 30 Feb 2024 10:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
        {"Sun, 06 Xyz 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseHttpDate(text), expected) << text;
    }
    EXPECT_EQ(FormatHttpDate(kMoment), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(FormatHttpDate(1709251199), "Thu, 29 Feb 2024 23:59:59 GMT");
}

TEST(HttpRequestTest, ContentTypes) {
    EXPECT_EQ(HttpContentType("htm"), "text/html");
    EXPECT_EQ(HttpContentType("HTML"), "text/html");
    const std::string cabinet = HttpContentType("cab");
    EXPECT_TRUE(cabinet == "application/vnd.ms-cab-compressed" ||
                cabinet == "application/octet-stream")
        << cabinet;
    // An unknown extension gives an empty type, not a general one.
    EXPECT_EQ(HttpContentType("no-such-extension"), "");
}

}  // namespace
}  // namespace vyra
