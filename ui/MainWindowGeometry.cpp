/*
 * Computes the main window's layout and turns mouse input on the camera grid into gestures,
 * keeping no state. A window size gives a GridRect, which LayOutMainWindow uses to place the side
 * buttons. TileOf is the one mapping from camera to rectangle: painting and hit testing both use
 * it, so they agree on where a camera is. InterpretGridRelease only describes the zoom or swap;
 * the caller has to apply it.
 */
#include "ui/MainWindowGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "protocol/Cameras.h"
#include "protocol/SettingsCatalogue.h"

namespace vyra {
namespace {

// Sizes are chosen by position here, and the order is not strictly by width, so inserting or
// moving a row changes what an index means.
constexpr std::array<ScreenSize, kScreenSizeCount> kScreenSizes = {{
    {"VGA", 640, 480},      {"VGAMAX", 720, 480},  {"PAL", 768, 576},      {"SVGA", 800, 600},
    {"XGA", 1024, 768},     {"WXGA", 1280, 768},   {"SXGA", 1280, 1024},   {"SXGA+", 1400, 1050},
    {"WSXGA+", 1680, 1050}, {"UXGA", 1600, 1200},  {"1080i", 1920, 1080},  {"QGA", 2048, 1536},
    {"WQXGA", 2560, 1600},  {"QSXGA", 2560, 2048}, {"WQSXGA", 3200, 2048}, {"QUXGA", 3200, 2400},
    {"WQUXGA", 3840, 2400}, {"HXGA", 4096, 3072},  {"WHXGA", 5120, 3200},  {"HSXGA", 5120, 4096},
    {"WHSXGA", 6400, 4096}, {"HUXGA", 6400, 4800}, {"WHUXGA", 7680, 4800},
}};

// A row too few would still compile and leave a zeroed entry, which reads as a second Previous
// with id 0.
constexpr std::array<MainButtonInfo, kMainButtonCount> kMainButtons = {{
    {MainButton::Previous, 1333, "Previous", "previous"},
    {MainButton::Rewind, 1335, "Rewind", "rewind"},
    {MainButton::PlayReverse, 1332, "Play Reverse", "play_reverse"},
    {MainButton::Stop, 1337, "Stop", "stop"},
    {MainButton::Pause, 1329, "Pause", "pause"},
    {MainButton::Play, 1331, "Play", "play"},
    {MainButton::FastForward, 1326, "Fast Forward", "fast_forward"},
    {MainButton::Next, 1328, "Next", "next"},
    {MainButton::Record, 1334, "Record", "record"},
    {MainButton::SettingsMenu, 1336, "Settings Menu", "settings_menu"},
    {MainButton::TitleBar, 1327, "Show/Hide Title Bar", "title_bar"},
    {MainButton::FullScreen, 1330, "Full Screen", "full_screen"},
    {MainButton::ExpandWindow, 1340, "Expand Window", "expand_window"},
    {MainButton::ShrinkWindow, 1343, "Shrink Window", "shrink_window"},
    {MainButton::MinimizeToTray, 1342, "Minimize to System Tray", "minimize_to_tray"},
    {MainButton::RemoteUsers, 1339, "Remote Users", "remote_users"},
    {MainButton::VolumeUp, 1348, "Volume Up", "volume_up"},
    {MainButton::VolumeDown, 1349, "Volume Down", "volume_down"},
    {MainButton::Mute, 1346, "Mute", "mute"},
    {MainButton::Microphone, 1347, "Microphone", "microphone"},
}};

constexpr int kGridTop = 55;
constexpr int kFullSide = 4;

QRect Button(int left, int top) {
    return QRect(left, top, kButtonSide, kButtonSide);
}

}  // namespace

const std::array<ScreenSize, kScreenSizeCount>& ScreenSizes() {
    return kScreenSizes;
}

std::string MainWindowTitle(int sizeIndex) {
    // at() throws for an index outside 0 to 22.
    const ScreenSize& size = kScreenSizes.at(sizeIndex);
    char title[128];
    std::snprintf(title, sizeof title, "%s (%s %d x %d)", std::string(kProductTitle).c_str(),
                  std::string(size.name).c_str(), size.width, size.height);
    return title;
}

QSize MainWindowOuterSize(int sizeIndex, bool titleBarShown) {
    const ScreenSize& size = kScreenSizes.at(sizeIndex);
    return titleBarShown ? QSize(size.width + 3, size.height + 22) : QSize(size.width, size.height);
}

const std::array<MainButtonInfo, kMainButtonCount>& MainButtons() {
    return kMainButtons;
}

// Spelled apart from the tooltips: "PlayReverse" here, "Play Reverse" there.
std::string_view PressButtonName(MainButton button) {
    switch (button) {
        case MainButton::Previous:
            return "Previous";
        case MainButton::Rewind:
            return "Rewind";
        case MainButton::PlayReverse:
            return "PlayReverse";
        case MainButton::Stop:
            return "Stop";
        case MainButton::Pause:
            return "Pause";
        case MainButton::Play:
            return "Play";
        case MainButton::FastForward:
            return "FastForward";
        case MainButton::Next:
            return "Next";
        case MainButton::Record:
            return "Record";
        default:
            return {};
    }
}

// The height leaves 160 pixels for the clock, slider and bottom row. 640 x 480 gives a grid of 426
// x 320 at left 106: the left edge is worked out from the unrounded width, 320 - 213.33, and then
// cut.
GridRect WindowedGrid(int width, int height) {
    GridRect grid;
    grid.height = height - 160;
    grid.width = grid.height * 4 / 3;
    grid.left = static_cast<int>(width / 2 - grid.height * 4.0 / 3.0 / 2.0);
    grid.top = kGridTop;
    return grid;
}

MainWindowLayout LayOutMainWindow(int width, int height, const GridRect& grid) {
    MainWindowLayout layout;
    layout.dateTimePicker = QRect(QPoint(5, 5), QPoint(width - 5, 50));
    layout.timeSlider = QRect(QPoint(5, height - 100), QPoint(width - 5, height - 55));

    // The bottom row: ten buttons at every other twenty-first of the width.
    for (int i = 0; i <= static_cast<int>(MainButton::SettingsMenu); ++i) {
        // The step is rounded down before multiplying: at width 640 it is 30, so the buttons start
        // at 30, 90 and so on up to 570.
        layout.buttons[i] = Button((2 * i + 1) * (width / 21), height - 50);
    }
    // Two columns of five in the margins beside the grid.
    const int leftCentre = grid.left / 2;
    // Midway between the grid's right edge and the window's: (640 + 426 + 106) / 2 = 586.
    // Subtracting 22, half a button, centres the column there.
    const int rightCentre = (width + grid.width + grid.left) / 2;
    for (int row = 0; row < 5; ++row) {
        const int top = (2 * row + 3) * (height / 17);
        layout.buttons[static_cast<int>(MainButton::TitleBar) + row] = Button(leftCentre - 22, top);
        layout.buttons[static_cast<int>(MainButton::RemoteUsers) + row] =
            Button(rightCentre - 22, top);
    }
    return layout;
}

std::optional<QRect> TileOf(const GridRect& grid, const GridView& view, int camera) {
    const int row = (camera - 1) / kFullSide;
    const int column = (camera - 1) % kFullSide;
    // This check also guards the divisions below, since a side of 0 matches no row and returns
    // here.
    if (camera < 1 || camera > kCameraCount || row < view.row || row >= view.row + view.side ||
        column < view.column || column >= view.column + view.side) {
        return std::nullopt;
    }
    // Whole-pixel tiles can leave a strip at the right and bottom of the grid: 426 / 4 is 106, so
    // 2 columns stay uncovered.
    const int tileWidth = grid.width / view.side;
    const int tileHeight = grid.height / view.side;
    return QRect(grid.left + (column - view.column) * tileWidth,
                 grid.top + (row - view.row) * tileHeight, tileWidth, tileHeight);
}

// On a corner shared by cameras 1, 2, 5 and 6 the later tile gives 6 and the earlier gives 1.
int CameraAt(const GridRect& grid, const GridView& view, QPoint point, SharedEdge edge) {
    int found = 0;
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        const auto tile = TileOf(grid, view, camera);
        // Both edges count, so a point on a shared edge lands in the later tile.
        if (tile && point.x() >= tile->left() && point.x() <= tile->left() + tile->width() &&
            point.y() >= tile->top() && point.y() <= tile->top() + tile->height()) {
            found = camera;
            if (edge == SharedEdge::EarlierTile) {
                break;
            }
        }
    }
    return found;
}

GridView ZoomedIn(const GridView& view, int camera) {
    GridView zoomed;
    zoomed.side = std::max(view.side - 1, 1);
    // An odd side centres on the camera; for side 2 the shift makes the camera the top-left tile.
    // The clamp keeps the view inside the 4 by 4 layout. Camera 16 from the full view gets side 3
    // with row 3 - 1 = 2 cut to 1, then side 2 at row 2, then side 1 at row 3.
    const int evenShift = zoomed.side % 2 == 0 ? 1 : 0;
    const int limit = kFullSide - zoomed.side;
    zoomed.row = std::clamp((camera - 1) / kFullSide + evenShift - zoomed.side / 2, 0, limit);
    zoomed.column = std::clamp((camera - 1) % kFullSide + evenShift - zoomed.side / 2, 0, limit);
    return zoomed;
}

GridGesture InterpretGridRelease(const GridRect& grid, const GridView& view, QPoint press,
                                 QPoint release, bool settingsButtonVisible,
                                 const GestureRules& rules) {
    GridGesture gesture;
    // With one camera shown there is nothing to swap, so a drag counts like a click and the points
    // are not looked at.
    if (view.side == 1) {
        if (settingsButtonVisible) {
            gesture.kind = GridGesture::Kind::ShowAll;
            gesture.view = GridView{};
        }
        return gesture;
    }
    // The click radius is half a tile's diagonal, so it grows as the view zooms in. A 426 x 320
    // grid at side 4 gives 283876 / 64 = 4435.6, a radius of about 66.6 pixels.
    double squaredRadius = (double(grid.width) * grid.width + double(grid.height) * grid.height) /
                           (view.side * view.side * 4.0);
    if (rules.wholeSquaredRadius) {
        squaredRadius = std::floor(squaredRadius);
    }
    const double radius = std::sqrt(squaredRadius);
    const QPoint moved = release - press;
    const bool click = std::hypot(moved.x(), moved.y()) <= radius;
    if (click) {
        const int camera = CameraAt(grid, view, release, rules.clickEdge);
        // Zooming depends on the settings button being visible; the swap below does not.
        if (settingsButtonVisible && camera != 0) {
            gesture.kind = GridGesture::Kind::ZoomIn;
            gesture.view = ZoomedIn(view, camera);
        }
        return gesture;
    }
    // Swaps use the later tile on shared edges whatever the rules say. A long drag inside one tile
    // gives from equal to to, so callers must accept a swap of a camera with itself.
    gesture.from = CameraAt(grid, view, press);
    gesture.to = CameraAt(grid, view, release);
    if (gesture.from != 0 && gesture.to != 0) {
        gesture.kind = GridGesture::Kind::Swap;
    }
    return gesture;
}

}  // namespace vyra
