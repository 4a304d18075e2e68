#include "platform/log/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyra::log {
namespace {

class CapturedLog {
public:
    CapturedLog() {
        m_previous = SetSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~CapturedLog() {
        SetSink(std::move(m_previous));
        SetDetail("");
    }
    std::vector<std::string> lines;

private:
    Sink m_previous;
};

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
    EXPECT_EQ(log.lines, (std::vector<std::string>{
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
}

}  // namespace
}  // namespace vyra::log
