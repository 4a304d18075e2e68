#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Where everything of the main window goes, for each of the selectable screen sizes. Pure
// arithmetic, so the layout rules are tested without a window.
namespace vyra {

struct ScreenSize {
    std::string_view name;
    int width;
    int height;
};

inline constexpr int kScreenSizeCount = 23;
const std::array<ScreenSize, kScreenSizeCount>& ScreenSizes();

// "Vyra Server 16.0.0.1 Freeware (VGA 640 x 480)".
std::string MainWindowTitle(int sizeIndex);
// The outer size of the window; with the title bar the frame adds 3 by 22 pixels.
QSize MainWindowOuterSize(int sizeIndex, bool titleBarShown);

// The twenty buttons in the order of the bottom row, then the left and right columns.
enum class MainButton {
    Previous,
    Rewind,
    PlayReverse,
    Stop,
    Pause,
    Play,
    FastForward,
    Next,
    Record,
    SettingsMenu,
    TitleBar,
    FullScreen,
    ExpandWindow,
    ShrinkWindow,
    MinimizeToTray,
    RemoteUsers,
    VolumeUp,
    VolumeDown,
    Mute,
    Microphone,
};
inline constexpr int kMainButtonCount = 20;
inline constexpr int kButtonSide = 45;

struct MainButtonInfo {
    MainButton button;
    int id;  // control identifier
    std::string_view tooltip;
    std::string_view picture;  // resource stem of its normal and hover pictures
};
const std::array<MainButtonInfo, kMainButtonCount>& MainButtons();
// What a viewer's "PressButton" line calls the playback buttons and Record; empty for the others.
std::string_view PressButtonName(MainButton button);

struct GridRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const GridRect&) const = default;
};

// The grid of a windowed screen size of width by height.
GridRect WindowedGrid(int width, int height);

struct MainWindowLayout {
    QRect dateTimePicker;
    QRect timeSlider;
    std::array<QRect, kMainButtonCount> buttons;  // indexed by MainButton
};
MainWindowLayout LayOutMainWindow(int width, int height, const GridRect& grid);

// Which part of the full 4 by 4 layout the grid shows: side by side tiles whose top-left tile is
// the camera at row, column.
struct GridView {
    int side = 4;
    int row = 0;
    int column = 0;
    bool operator==(const GridView&) const = default;
};

// The tile of camera (1 to 16) in the view, or nothing when the view does not show it.
std::optional<QRect> TileOf(const GridRect& grid, const GridView& view, int camera);
// Which tile an edge shared by two tiles belongs to.
enum class SharedEdge { LaterTile, EarlierTile };
// The camera whose tile holds point; tile edges belong to both neighbours and the later tile
// in row-major order wins unless told otherwise. 0 when no tile holds it.
int CameraAt(const GridRect& grid, const GridView& view, QPoint point,
             SharedEdge edge = SharedEdge::LaterTile);
// One step closer: side - 1 tiles a side, placed around the camera.
GridView ZoomedIn(const GridView& view, int camera);

// What a press and release on the grid ask for.
struct GridGesture {
    enum class Kind { None, ZoomIn, Swap, ShowAll };
    Kind kind = Kind::None;
    GridView view;  // for ZoomIn and ShowAll
    int from = 0;   // for Swap
    int to = 0;
};
// Where the viewer's gestures differ from the station's: a click on a shared edge zooms in on
// the earlier tile, and the squared click radius is cut to a whole number before its root.
struct GestureRules {
    SharedEdge clickEdge = SharedEdge::LaterTile;
    bool wholeSquaredRadius = false;
};
inline constexpr GestureRules kViewerGestureRules{SharedEdge::EarlierTile, true};

GridGesture InterpretGridRelease(const GridRect& grid, const GridView& view, QPoint press,
                                 QPoint release, bool settingsButtonVisible,
                                 const GestureRules& rules = {});

}  // namespace vyra
