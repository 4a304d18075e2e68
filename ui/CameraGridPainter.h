#pragma once

#include <QImage>
#include <QPainter>

#include <functional>

#include "ui/MainWindowGeometry.h"

// How both programs draw their cameras into the grid.
namespace vyra {

// The picture of a camera without frames: black in a one-pixel white frame, 320 x 240.
const QImage& BlankCameraImage();

// What to draw for a camera: its picture (null, or a null image, shows the blank picture), and
// whether its source has failed, which marks the blank picture with the camera's number and
// "NO SIGNAL" so that a dead camera never passes for a dark one.
struct CameraTile {
    const QImage* picture = nullptr;
    bool noSignal = false;
    // The camera sees motion now: a thin red frame around the tile.
    bool motion = false;
    // Nothing at all is drawn: the background shows through.
    bool empty = false;
};
using CameraTileSource = std::function<CameraTile(int camera)>;

inline const QColor kMotionFrameColour{0xFF, 0x20, 0x20};

// Draws every camera the view shows stretched into its tile, without smoothing (the tiles are
// drawn many times a second, and at the smallest sizes the blank picture's frame may drop out).
// Tiles outside dirty are left alone; a null dirty rectangle draws them all.
void PaintCameraGrid(QPainter& painter, const GridRect& grid, const GridView& view,
                     const CameraTileSource& tileOf, const QRect& dirty = QRect());

}  // namespace vyra
