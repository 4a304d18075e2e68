/*
 * Checks the main window's arithmetic without opening a window: title and outer size, the camera
 * grid, the places of the controls, and what a mouse release on the grid means. The expected
 * numbers are for fixed window sizes, mostly 640 x 480. A view is written as size, first row and
 * first column, counted from zero, so {2, 1, 1} is the two by two square that starts at camera 6.
 * TileOf turns a camera into a rectangle, CameraAt turns a point into a camera, and
 * InterpretGridRelease builds clicks and drags on the same grid.
 */
#include "ui/MainWindowGeometry.h"

#include <gtest/gtest.h>

namespace vyra {
namespace {

TEST(MainWindowGeometry, TitleAndSizesFollowTheScreenSizeTable) {
    EXPECT_EQ(MainWindowTitle(0), "Vyra Server 16.0.0.1 Freeware (VGA 640 x 480)");
    EXPECT_EQ(MainWindowTitle(22), "Vyra Server 16.0.0.1 Freeware (WHUXGA 7680 x 4800)");
    // With true the outer size is 3 wider and 22 taller than the 640 x 480 of the table; with
    // false it is the table's size.
    EXPECT_EQ(MainWindowOuterSize(0, true), QSize(643, 502));
    EXPECT_EQ(MainWindowOuterSize(0, false), QSize(640, 480));
    EXPECT_EQ(ScreenSizes()[10].name, "1080i");
    EXPECT_EQ(ScreenSizes()[7].width, 1400);
}

TEST(MainWindowGeometry, GridAndTilesAtVgaAndXga) {
    struct Case {
        int width, height;
        GridRect grid;
        QSize tile;
    };
    // In these cases the grid is 160 lower than the window and four thirds as wide as it is high,
    // rounded down: 480 - 160 = 320 gives 426. A quarter is rounded down again, so 426 gives tiles
    // of 106 and leaves 2 pixels over.
    const Case cases[] = {{640, 480, {106, 55, 426, 320}, {106, 80}},
                          {1024, 768, {106, 55, 810, 608}, {202, 152}},
                          {1920, 1080, {346, 55, 1226, 920}, {306, 230}}};
    for (const Case& c : cases) {
        const GridRect grid = WindowedGrid(c.width, c.height);
        EXPECT_EQ(grid, c.grid) << c.width;
        EXPECT_EQ(TileOf(grid, GridView{}, 1)->size(), c.tile);
        // Camera 16 starts three whole tiles from the grid's corner, at (424, 295) for VGA. The
        // leftover pixels are not spread between the tiles.
        EXPECT_EQ(TileOf(grid, GridView{}, 16)->topLeft(),
                  QPoint(grid.left + 3 * c.tile.width(), grid.top + 3 * c.tile.height()));
    }
}

TEST(MainWindowGeometry, ButtonsSitInTheBottomRowAndBesideTheGrid) {
    const MainWindowLayout layout = LayOutMainWindow(640, 480, WindowedGrid(640, 480));
    struct Case {
        MainButton button;
        QRect rect;
    };
    // The bottom row steps by 60 pixels from x = 30, so Stop, three places after Previous, is at
    // 30 + 3 * 60 = 210.
    const Case cases[] = {
        {MainButton::Previous, QRect(30, 430, 45, 45)},
        {MainButton::Stop, QRect(210, 430, 45, 45)},
        {MainButton::Pause, QRect(270, 430, 45, 45)},
        {MainButton::SettingsMenu, QRect(570, 430, 45, 45)},
        {MainButton::TitleBar, QRect(31, 84, 45, 45)},
        {MainButton::MinimizeToTray, QRect(31, 308, 45, 45)},
        {MainButton::RemoteUsers, QRect(564, 84, 45, 45)},
        {MainButton::Microphone, QRect(564, 308, 45, 45)},
    };
    for (const Case& c : cases) {
        // The enum value indexes both the layout's rectangles and MainButtons(), so the two must
        // keep the same order.
        EXPECT_EQ(layout.buttons[static_cast<int>(c.button)], c.rect)
            << MainButtons()[static_cast<int>(c.button)].tooltip;
    }
    // A QRect made from two points includes both, so this one is 631 x 46. It ends 5 pixels above
    // the grid's top at 55, and the slider begins 5 pixels below the grid's end at 375.
    EXPECT_EQ(layout.dateTimePicker, QRect(QPoint(5, 5), QPoint(635, 50)));
    EXPECT_EQ(layout.timeSlider, QRect(QPoint(5, 380), QPoint(635, 425)));
}

TEST(MainWindowGeometry, ClicksZoomAroundTheCamera) {
    struct Case {
        GridView from;
        int camera;
        GridView to;
    };
    // Each zoom makes the square one smaller, keeps the clicked camera in it and stays within the
    // four rows and columns. Camera 16 is at row 3, column 3, so a square of three has to start at
    // 1, and one of two at 2.
    const Case cases[] = {
        {{4, 0, 0}, 6, {3, 0, 0}}, {{3, 0, 0}, 6, {2, 1, 1}},  {{4, 0, 0}, 16, {3, 1, 1}},
        {{4, 0, 0}, 1, {3, 0, 0}}, {{2, 1, 1}, 11, {1, 2, 2}}, {{3, 1, 1}, 16, {2, 2, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZoomedIn(c.from, c.camera), c.to) << "camera " << c.camera;
    }
    const GridRect grid = WindowedGrid(640, 480);
    const GridView twoByTwo{2, 1, 1};
    for (int camera : {6, 7, 10, 11}) {
        EXPECT_TRUE(TileOf(grid, twoByTwo, camera).has_value()) << camera;
    }
    EXPECT_EQ(TileOf(grid, twoByTwo, 6)->topLeft(), QPoint(106, 55));
    // Camera 5 is in column 0, left of the view's first column, so it has no tile.
    EXPECT_FALSE(TileOf(grid, twoByTwo, 5).has_value());
}

TEST(MainWindowGeometry, ReleasesAreClicksDragsOrTheWayBack) {
    const GridRect grid = WindowedGrid(640, 480);  // tiles 106 x 80, click radius 66
    const QPoint camera1(150, 90);
    const QPoint camera2(260, 90);
    using Kind = GridGesture::Kind;

    // The release is about 22 pixels from the press, inside the click radius, so it counts as a
    // click. Camera 2's point is 110 pixels away and makes a drag.
    GridGesture gesture = InterpretGridRelease(grid, {}, camera1, camera1 + QPoint(20, 10), true);
    EXPECT_EQ(gesture.kind, Kind::ZoomIn);
    EXPECT_EQ(gesture.view, (GridView{3, 0, 0}));
    EXPECT_EQ(InterpretGridRelease(grid, {}, camera1, camera1, false).kind, Kind::None)
        << "no zoom while the buttons are hidden";

    gesture = InterpretGridRelease(grid, {}, camera1, camera2, true);
    EXPECT_EQ(gesture.kind, Kind::Swap);
    EXPECT_EQ(gesture.from, 1);
    EXPECT_EQ(gesture.to, 2);
    EXPECT_EQ(InterpretGridRelease(grid, {}, camera1, QPoint(5, 5), true).kind, Kind::None)
        << "a drag off the grid swaps nothing";

    // A shared edge belongs to the later tile.
    EXPECT_EQ(CameraAt(grid, {}, QPoint(212, 100)), 2);
    // The same holds for rows: 55 + 80 = 135 is the first line of the second row, where camera 5
    // is.
    EXPECT_EQ(CameraAt(grid, {}, QPoint(150, 135)), 5);
    EXPECT_EQ(CameraAt(grid, {2, 1, 1}, QPoint(150, 90)), 6) << "the view decides the numbering";

    // A single camera has no neighbour to swap with, so even a release 110 pixels away leads back
    // to the full grid.
    EXPECT_EQ(InterpretGridRelease(grid, {1, 2, 2}, camera1, camera2, true).kind, Kind::ShowAll);
    EXPECT_EQ(InterpretGridRelease(grid, {1, 2, 2}, camera1, camera1, false).kind, Kind::None);
}

TEST(MainWindowGeometry, AViewerClickOnASharedEdgeZoomsInOnTheEarlierTile) {
    const GridRect grid = WindowedGrid(640, 480);
    const GridView nine{3, 0, 0};  // tiles 142 x 106: cameras 1 and 2 meet at x = 248
    const QPoint edge(248, 100);
    // The default rules give the edge to camera 2, whose zoom starts at column 1; the viewer's
    // rules give it to camera 1, whose zoom starts at column 0.
    EXPECT_EQ(InterpretGridRelease(grid, nine, edge, edge, true).view, (GridView{2, 0, 1}));
    EXPECT_EQ(InterpretGridRelease(grid, nine, edge, edge, true, kViewerGestureRules).view,
              (GridView{2, 0, 0}));
    // A drag still takes the later tile at both ends.
    const GridGesture drag = InterpretGridRelease(grid, {}, QPoint(212, 100), QPoint(318, 100),
                                                  true, kViewerGestureRules);
    // x = 212 is the edge between cameras 1 and 2, and x = 318 the one between 2 and 3.
    EXPECT_EQ(drag.from, 2);
    EXPECT_EQ(drag.to, 3);
}

}  // namespace
}  // namespace vyra
