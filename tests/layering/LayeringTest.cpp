#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "IncludeRules.h"

namespace vyra::layering {
namespace {

TEST(Layering, TheRulesRefuseUpwardIncludes) {
    struct Case {
        const char* includer;
        const char* included;
        bool allowed;
    };
    const Case cases[] = {
        {"server/core/Station.cpp", "server/net/StationNetwork.h", true},
        {"server/net/ControlServer.cpp", "server/api/StationRequests.h", true},
        {"server/menus/StationMenuData.h", "ui/model/MenuData.h", true},
        {"server/net/ControlServer.cpp", "ui/MainWindowGeometry.h", false},
        {"server/menus/StationMenuData.h", "ui/menus/MenuDialog.h", false},
        {"ui/model/MenuData.h", "ui/menus/MenuButton.h", false},
        {"platform/media/DeviceCatalogue.h", "protocol/SettingsCatalogue.h", true},
        {"viewer/ViewerWindow.cpp", "ui/MainWindowGeometry.h", true},
        {"tests/platform/media/CameraPipelineTest.cpp", "tests/platform/media/MediaTestSupport.h",
         true},
        {"tests/server/core/LiveControllerTest.cpp", "tests/support/StationFolderTest.h", true},
        {"protocol/ControlProtocol.cpp", "platform/files/TextFiles.h", false},
        {"platform/media/CameraPipeline.cpp", "server/engine/CaptureEngine.h", false},
        {"ui/CameraGridPainter.cpp", "server/core/Station.h", false},
        {"viewer/ViewerWindow.cpp", "server/net/ControlServer.h", false},
        {"server/settings/SettingsStore.cpp", "server/engine/VideoArchive.h", false},
        {"server/engine/CaptureEngine.cpp", "server/net/VideoStream.h", false},
        {"server/net/StationNetwork.cpp", "server/core/Station.h", false},
        {"tests/server/core/MainMenuDlgTest.cpp", "tests/server/settings/Fixture.h", false},
        {"tests/ui/CameraGridTest.cpp", "server/core/CMainMenuDlg.h", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MayInclude(c.includer, c.included), c.allowed)
            << c.includer << " -> " << c.included;
    }
}

TEST(Layering, EveryIncludeOfTheTreeKeepsToItsLayer) {
    const auto includes = ProjectIncludes(VYRA_SOURCE_DIR);
    ASSERT_GT(includes.size(), 100u) << "the tree was found";
    for (const IncludeLine& include : includes) {
        const std::string where =
            include.file + ":" + std::to_string(include.line) + " \"" + include.written + "\"";
        if (include.resolved.empty()) {
            ADD_FAILURE() << where << " names no file of the tree";
            continue;
        }
        EXPECT_TRUE(MayInclude(include.file, include.resolved)) << where;
    }
}

TEST(Layering, NoTestProgramCompilesAnotherTestFoldersSources) {
    const std::filesystem::path tests = std::filesystem::path(VYRA_SOURCE_DIR) / "tests";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tests)) {
        if (entry.path().filename() != "CMakeLists.txt") {
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            EXPECT_EQ(line.find("../"), std::string::npos)
                << entry.path() << ": " << line << " (shared fixtures go to tests/support)";
        }
    }
}

}  // namespace
}  // namespace vyra::layering
