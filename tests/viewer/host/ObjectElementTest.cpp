#include "viewer/host/ObjectElement.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "server/net/ViewerPage.h"

namespace vyra::viewer {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

const std::string kClassId = "{DF46477C-1404-11D0-8F00-00AA00BBF119}";

std::string StationPage(const std::string& host, const std::string& controlPort) {
    std::vector<std::string> videoPorts;
    for (int camera = 1; camera <= 16; ++camera) {
        videoPorts.push_back(std::to_string(2270 + camera));
    }
    std::string page;
    for (const std::string& line : ViewerPageLines(host, controlPort, videoPorts)) {
        page += line + "\r\n";
    }
    return page;
}

TEST(ObjectElementTest, ReadsTheStationsPage) {
    const std::optional<ObjectElement> object = FindObjectElement(StationPage("192.0.2.7", "2269"));
    ASSERT_TRUE(object);
    EXPECT_EQ(com::FormatGuid(object->classId), kClassId);
    EXPECT_EQ(object->codebase, "VyraClient.cab");
    EXPECT_EQ(object->width, 640);
    EXPECT_EQ(object->height, 480);
    Params expected = {{"ServerHostname", "192.0.2.7"},
                       {"ServerControlPort", "2269"},
                       {"ServerVideoPortCount", "16"}};
    for (int camera = 1; camera <= 16; ++camera) {
        char name[32];
        std::snprintf(name, sizeof name, "ServerVideoPort%02d", camera);
        expected.emplace_back(name, std::to_string(2270 + camera));
    }
    EXPECT_EQ(object->params, expected);
}

// Whatever a user typed as the host name comes back as typed, through the station's escaping.
TEST(ObjectElementTest, StationEscapedValuesComeBackAsTyped) {
    const std::string host = "a&b \"<c>\" 'd' &amp; \t";
    const std::optional<ObjectElement> object = FindObjectElement(StationPage(host, "22&69"));
    ASSERT_TRUE(object);
    ASSERT_GE(object->params.size(), 2u);
    EXPECT_EQ(object->params[0].second, host);
    EXPECT_EQ(object->params[1].second, "22&69");
}

struct MarkupCase {
    const char* name;
    std::string html;
    bool found;
    int width;
    int height;
    Params params;
};

const std::string kId = "DF46477C-1404-11D0-8F00-00AA00BBF119";

const MarkupCase kMarkupCases[] = {
    {"lower case, unquoted and single quotes",
     "<object classid=clsid:" + kId +
         " width=320 height='200'><param name=A value=1>"
         "<param name='B' value='two words'></object>",
     true,
     320,
     200,
     {{"A", "1"}, {"B", "two words"}}},
    {"mixed case names and braces in the class id",
     "<OBJECT ClassID = \"CLSID:{" + kId +
         "}\" WIDTH=\"100\"><Param Name=\"x\" VaLuE=\"y\">"
         "</Object>",
     true,
     100,
     480,
     {{"x", "y"}}},
    {"no object", "<html><body>Vyra</body></html>", false, 0, 0, {}},
    {"empty page", "", false, 0, 0, {}},
    {"object without a usable class id comes second to one with it",
     "<object classid=\"java:Applet.class\"><param name=a value=1></object>"
     "<object classid=\"clsid:nonsense\"></object>"
     "<object classid=\"clsid:" +
         kId + "\"><param name=b value=2></object>",
     true,
     640,
     480,
     {{"b", "2"}}},
    {"commented-out object is skipped",
     "<!-- <object classid=\"clsid:" + kId +
         "\" width=1><param name=old value=1></object> -->"
         "<object classid=\"clsid:" +
         kId + "\"><param name=new value=2></object>",
     true,
     640,
     480,
     {{"new", "2"}}},
    {"parameters of a nested object are not ours",
     "<object classid=\"clsid:" + kId +
         "\"><param name=a value=1><object><param name=inner "
         "value=2></object><param name=b value=3></object><param name=after value=4>",
     true,
     640,
     480,
     {{"a", "1"}, {"b", "3"}}},
    {"object left open runs to the end",
     "<object classid=\"clsid:" + kId + "\"><param name=a value=1><param name=b",
     true,
     640,
     480,
     {{"a", "1"}}},
    {"quote never closed ends the page",
     "<object classid=\"clsid:" + kId + "\"><param name=a value=\"1></object>",
     true,
     640,
     480,
     {}},
    {"parameter without name or value, duplicate attributes",
     "<object classid=\"clsid:" + kId +
         "\"><param value=1><param name=empty><param name=a "
         "name=b value=1 value=2></object>",
     true,
     640,
     480,
     {{"empty", ""}, {"a", "1"}}},
    {"bad sizes fall back",
     "<object classid=\"clsid:" + kId + "\" width=\"0\" height=\"99999\"></object>",
     true,
     640,
     480,
     {}},
    {"sizes with units keep their digits",
     "<object classid=\"clsid:" + kId + "\" width=\"320px\" height=\" 240 \"></object>",
     true,
     320,
     240,
     {}},
    {"self-closed object, then a parameter outside it",
     "<object classid=\"clsid:" + kId + "\"/><param name=a value=1>",
     true,
     640,
     480,
     {}},
    {"tags that only look alike",
     "<objects classid=\"clsid:" + kId + "\"></objects><params name=a value=1>< object>",
     false,
     0,
     0,
     {}},
    {"stray signs inside tags",
     "<object = classid=\"clsid:" + kId + "\" / ><param name=a value=1 / ></object>",
     true,
     640,
     480,
     {{"a", "1"}}},
};

TEST(ObjectElementTest, OddMarkup) {
    for (const MarkupCase& c : kMarkupCases) {
        SCOPED_TRACE(c.name);
        const std::optional<ObjectElement> object = FindObjectElement(c.html);
        ASSERT_EQ(object.has_value(), c.found);
        if (!object) {
            continue;
        }
        EXPECT_EQ(com::FormatGuid(object->classId), kClassId);
        EXPECT_EQ(object->width, c.width);
        EXPECT_EQ(object->height, c.height);
        EXPECT_EQ(object->params, c.params);
    }
}

TEST(ObjectElementTest, EntityDecoding) {
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"&amp;&lt;&gt;&quot;&#39;&apos;", "&<>\"''"},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&amp;amp;", "&amp;"},
        {"&nbsp; &copy; &AMP; &#0; &#200; &#xZZ; &#; &",
         "&nbsp; &copy; &AMP; &#0; &#200; &#xZZ; &#; &"},
        {"&amp", "&amp"},
        {"a&verylongentityname;b", "a&verylongentityname;b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeHtmlEntities(c.text), c.decoded) << c.text;
    }
}

}  // namespace
}  // namespace vyra::viewer
