/*
 * Holds the layer table to account in three ways: on paths written out here, on the include lines
 * of the real source tree, and on the links of the real build. The hand-written cases show that
 * the rules both allow and refuse, so an empty result from the tree or the build means something.
 * Link checks start from a graph, either parsed from text in the test or read from the file the
 * build wrote, and get back one line of text for each refused link. The tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "IncludeRules.h"
#include "LinkGraph.h"

namespace vyra::layering {
namespace {

// Allowed and refused pairs stand side by side, so a table that grew too loose fails here as
// surely as one that grew too strict.
TEST(Layering, TheRulesRefuseUpwardIncludes) {
    struct Case {
        const char* includer;
        const char* included;
        bool allowed;
    };
    // The longest matching folder decides alone, with nothing inherited from a shorter one:
    // ui/model/MenuData.h falls under "ui/model/", not "ui/", so ui/menus/MenuButton.h is refused
    // although "ui/" would allow it. A test may include from its own folder or tests/support/, but
    // tests/server/core/ may not reach into tests/server/settings/.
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
        {"server/net/HttpServer.cpp", "server/alarm/AlarmPanel.h", true},
        {"server/alarm/AlarmPanel.cpp", "server/settings/SettingsStore.h", true},
        {"server/alarm/AlarmPanel.cpp", "server/net/StationNetwork.h", false},
        {"server/alarm/AlarmPanel.cpp", "server/engine/CaptureEngine.h", false},
        {"server/settings/SettingsStore.cpp", "server/alarm/AlarmTypes.h", false},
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
    // Folders that don't exist are skipped without an error, so a wrong root would give an empty
    // list and the loop below would pass having checked nothing. The assertion ends the test
    // there.
    ASSERT_GT(includes.size(), 100u) << "the tree was found";
    for (const IncludeLine& include : includes) {
        const std::string where =
            include.file + ":" + std::to_string(include.line) + " \"" + include.written + "\"";
        // An include that resolves to no file has no layer to judge. Reporting it here and going
        // on gives one clear failure instead of a misleading layer refusal.
        if (include.resolved.empty()) {
            ADD_FAILURE() << where << " names no file of the tree";
            continue;
        }
        EXPECT_TRUE(MayInclude(include.file, include.resolved)) << where;
    }
}

TEST(Layering, OnlyTheWidgetLayersMayLinkQtWidgets) {
    struct Case {
        const char* file;
        bool allowed;
    };
    // A folder without its own row takes its parent's: platform/a_new_one/ matches "platform/" and
    // is refused widgets from the day it is made, while ui/menus/ gets them through "ui/".
    const Case cases[] = {
        {"protocol/CMakeLists.txt", false},
        {"platform/media/CMakeLists.txt", false},
        {"platform/a_new_one/CMakeLists.txt", false},
        {"server/settings/CMakeLists.txt", false},
        {"server/engine/CMakeLists.txt", false},
        {"server/net/CMakeLists.txt", false},
        {"server/menus/CMakeLists.txt", false},
        {"server/alarm/CMakeLists.txt", false},
        {"server/core/CMakeLists.txt", true},
        {"ui/CMakeLists.txt", true},
        {"ui/menus/CMakeLists.txt", true},
        {"resources/CMakeLists.txt", true},
        {"viewer/host/CMakeLists.txt", true},
        {"tools/seed_demo/CMakeLists.txt", true},
        {"bench/CMakeLists.txt", true},
        {"tests/server/net/CMakeLists.txt", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MayLinkQtWidgets(c.file), c.allowed) << c.file;
    }
}

// Each line of the text is one tab-separated record: "ours" gives a target and its folder, "links"
// a target and its dependencies split by semicolons, "alias" a second name and the target it
// stands for.
LinkGraph GraphOf(const std::string& text) {
    std::istringstream in(text);
    LinkGraph graph;
    ParseLinkGraph(in, graph);
    return graph;
}

TEST(Layering, AWidgetDependencyIsNamedByTheLinkThatLeavesTheLogicLayers) {
    const LinkGraph graph = GraphOf(
        "ours\tvyra_protocol\tprotocol/\n"
        "ours\tvyra_ui\tui/\n"
        "ours\tvyra_ui_menus\tui/menus/\n"
        "ours\tvyra_server_settings\tserver/settings/\n"
        "ours\tvyra_server_engine\tserver/engine/\n"
        "ours\tvyra_server_menus\tserver/menus/\n"
        "ours\tvyra_platform_new\tplatform/new/\n"
        "ours\tvyra_server_core\tserver/core/\n"
        "links\tvyra_ui\tvyra_protocol;Qt6::Widgets\n"
        "links\tvyra_ui_menus\tvyra_ui\n"
        // Through two widget libraries, each listed twice as the build writes them.
        "links\tvyra_server_menus\tvyra_protocol;vyra_ui_menus;vyra_protocol;vyra_ui_menus\n"
        // Qt Gui is not Qt Widgets; the settings' fault is not the engine's.
        "links\tvyra_server_engine\tvyra_server_settings;Qt6::Gui\n"
        "links\tvyra_server_settings\tQtWidgetsAlias\n"
        "alias\tQtWidgetsAlias\tQt6::Widgets\n"
        "links\tvyra_platform_new\tPkgConfig::EXTRA\n"
        "links\tPkgConfig::EXTRA\t/usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6\n"
        "links\tvyra_server_core\tvyra_server_menus;vyra_ui;Qt6::Widgets\n"
        "links\tQt6::Widgets\tQt6::Gui\n"
        "links\tQt6::Gui\tQt6::Core\n");
    // The comparison includes order, which is by target name and not by input. vyra_server_engine
    // is absent although it reaches widgets through vyra_server_settings, since the link at fault
    // belongs to the latter. The alias is replaced by its target, and the dependency listed twice
    // gives one line.
    const std::vector<std::string> expected = {
        "vyra_platform_new -> PkgConfig::EXTRA -> /usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6",
        "vyra_server_menus -> vyra_ui_menus -> vyra_ui -> Qt6::Widgets",
        "vyra_server_settings -> Qt6::Widgets",
    };
    EXPECT_EQ(WidgetLinks(graph), expected);
}

TEST(Layering, LinksTheLayerTableRefusesAreNamed) {
    const LinkGraph graph = GraphOf(
        "ours\tvyra_protocol\tprotocol/\n"
        "ours\tvyra_platform_files\tplatform/files/\n"
        "ours\tvyra_ui\tui/\n"
        "ours\tvyra_server_net\tserver/net/\n"
        "ours\tvyra_server_core\tserver/core/\n"
        "ours\tvyra_viewer\tviewer/\n"
        "ours\tvyra_test_support\ttests/support/\n"
        "ours\tui_tests\ttests/ui/\n"
        "ours\tat_the_root\t\n"
        "links\tvyra_protocol\tvyra_platform_files\n"
        "links\tvyra_platform_files\tvyra_protocol;CURL::libcurl\n"
        "links\tvyra_server_net\tvyra_ui;vyra_platform_files\n"
        "links\tvyra_viewer\tvyra_ui;ServerNetAlias\n"
        "alias\tServerNetAlias\tvyra_server_net\n"
        "links\tui_tests\tvyra_ui;vyra_test_support;vyra_server_core\n"
        "links\tat_the_root\tvyra_protocol\n");
    // at_the_root has an empty folder that matches no row, so even its link to protocol/ is
    // refused. CURL::libcurl is not one of ours and goes unreported. The viewer's link is named by
    // the target behind the alias.
    const std::vector<std::string> expected = {
        "at_the_root () -> vyra_protocol (protocol/)",
        "ui_tests (tests/ui/) -> vyra_server_core (server/core/)",
        "vyra_protocol (protocol/) -> vyra_platform_files (platform/files/)",
        "vyra_server_net (server/net/) -> vyra_ui (ui/)",
        "vyra_viewer (viewer/) -> vyra_server_net (server/net/)",
    };
    EXPECT_EQ(LinksAcrossLayers(graph), expected);
}

// The graph of this build, written by its generate step.
LinkGraph BuildGraph() {
    LinkGraph graph = ReadLinkGraph(VYRA_LINK_GRAPH);
    // A graph without the build's targets would yield no refused links, and both tests below would
    // pass on nothing. It is an EXPECT because GoogleTest's ASSERT macros can't be used in a
    // function that returns a value.
    EXPECT_EQ(graph.folders["vyra_protocol"], "protocol/")
        << VYRA_LINK_GRAPH << " holds the targets of the build";
    // Each of these would hide what it links.
    for (const std::string& target : graph.unseen) {
        ADD_FAILURE() << target << ": its folder makes no target with vyra_strict";
    }
    return graph;
}

// Each string is the whole chain from the logic library to the widget library, so the failure text
// alone shows which link to cut.
TEST(Layering, NoLogicLibraryOfTheBuildReachesQtWidgets) {
    for (const std::string& link : WidgetLinks(BuildGraph())) {
        ADD_FAILURE() << link;
    }
}

// Covers what include lines can't show: a target linked against a layer it may not use, even if no
// source includes from it yet.
TEST(Layering, EveryLinkOfTheBuildKeepsToItsLayer) {
    for (const std::string& link : LinksAcrossLayers(BuildGraph())) {
        ADD_FAILURE() << link;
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
            // The search is over raw text, so "../" fails the test anywhere in the file, even in a
            // comment or a path that leads back to the same folder.
            EXPECT_EQ(line.find("../"), std::string::npos)
                << entry.path() << ": " << line << " (shared fixtures go to tests/support)";
        }
    }
}

}  // namespace
}  // namespace vyra::layering
