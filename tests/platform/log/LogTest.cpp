#include "platform/log/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CapturedLog.h"

namespace vyra::log {
namespace {

using testing_support::CapturedLog;

TEST(Log, LinesNameTheirCategoryAndLevelAndDetailOnlyWhereAsked) {
    CapturedLog log;
    SetDetail("camera, http");
    Error(Category::Camera, "source refused");
    Warning(Category::Net, "port 2270 in use");
    Info(Category::Station, "started");
    Detail(Category::Camera, [] { return std::string("first picture"); });
    Detail(Category::Http, [] { return std::string("GET /"); });
    bool made = false;
    Detail(Category::Net, [&made] {
        made = true;
        return std::string("not wanted");
    });
    Write(Category::Record, Level::Error, "two\nlines");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "VyraServer: camera: error: source refused",
                               "VyraServer: net: warning: port 2270 in use",
                               "VyraServer: station: started",
                               "VyraServer: camera: first picture",
                               "VyraServer: http: GET /",
                               "VyraServer: record: error: two lines",
                           }));
    EXPECT_FALSE(made) << "a detail text is not made for a category that is off";
}

TEST(Log, DetailNamesAreReadLikeTheEnvironmentVariable) {
    CapturedLog log;
    struct Case {
        const char* setting;
        Category category;
        bool on;
    };
    for (const Case& c :
         {Case{"all", Category::Alarm, true}, Case{"net", Category::Net, true},
          Case{"net", Category::Http, false}, Case{"bogus,,jpeg", Category::Jpeg, true},
          Case{"", Category::Camera, false}}) {
        SetDetail(c.setting);
        EXPECT_EQ(DetailOn(c.category), c.on) << c.setting << " " << CategoryName(c.category);
    }
}

TEST(Log, ARepeatedReasonIsSaidOnceUntilItChangesOrIsCleared) {
    RepeatGuard guard;
    EXPECT_TRUE(guard.IsNew("camera 3", "connection refused"));
    EXPECT_FALSE(guard.IsNew("camera 3", "connection refused"));
    EXPECT_TRUE(guard.IsNew("camera 4", "connection refused")) << "keys are apart";
    EXPECT_TRUE(guard.IsNew("camera 3", "not found"));
    EXPECT_FALSE(guard.IsNew("camera 3", "not found"));
    EXPECT_TRUE(guard.Clear("camera 3"));
    EXPECT_FALSE(guard.Clear("camera 3"));
    EXPECT_TRUE(guard.IsNew("camera 3", "not found")) << "said again after the camera came back";
    using Seen = RepeatGuard::Seen;
    EXPECT_EQ(guard.Note("camera 3", "not found"), Seen::Again);
    EXPECT_EQ(guard.Note("camera 3", "refused"), Seen::Changed);
    EXPECT_EQ(guard.Note("camera 5", "refused"), Seen::First);
}

TEST(Log, AReasonIsOneBoundedLine) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string line;
    };
    const std::string longText(1000, 'x');
    for (const Case& c : {
             Case{"gstrtspsrc.c(8336): retrieve:\nFailed to connect.", 240,
                  "gstrtspsrc.c(8336): retrieve: Failed to connect."},
             Case{"  a \t\r\n  b  ", 240, "a b"},
             Case{longText, 240, std::string(237, 'x') + "..."},
             Case{"abcdef", 6, "abcdef"},
             Case{"abcdefg", 6, "abc..."},
             Case{"abcdefg", 2, ".."},
             Case{"", 240, ""},
         }) {
        const std::string line = OneLine(c.text, c.limit);
        EXPECT_EQ(line, c.line) << c.text.substr(0, 40);
        EXPECT_LE(line.size(), c.limit);
    }
}

TEST(Log, AddressesLoseTheirUserAndPassword) {
    struct Case {
        const char* text;
        const char* shown;
    };
    for (const Case& c : {
             Case{"rtsp://admin:s3cret@10.0.0.5:554/live", "rtsp://***@10.0.0.5:554/live"},
             Case{"Could not connect, URL: http://u:p@cam/x?a=b@c, Redirect to: (NULL)",
                  "Could not connect, URL: http://***@cam/x?a=b@c, Redirect to: (NULL)"},
             Case{"http://a:b@one/ and rtsp://c@two", "http://***@one/ and rtsp://***@two"},
             Case{"http://p:q@r@host", "http://***@host"},
             Case{"rtsp://10.0.0.5/live mail@example.org", "rtsp://10.0.0.5/live mail@example.org"},
             Case{"://@", "://***@"},
             Case{"no address", "no address"},
         }) {
        EXPECT_EQ(WithoutCredentials(c.text), c.shown) << c.text;
    }
}

}  // namespace
}  // namespace vyra::log
