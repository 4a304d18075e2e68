#pragma once

#include <QImage>
#include <QPainter>

#include <functional>

#include "ui/MainWindowGeometry.h"

// How both programs draw their cameras into the grid.
namespace vyra {

// The picture of a camera without frames: black in a one-pixel white frame, 320 x 240.
const QImage& BlankCameraImage();

// The picture to draw for a camera; null (or a null image) shows the blank picture.
using CameraPictureSource = std::function<const QImage*(int camera)>;

// Draws every camera the view shows stretched into its tile, without smoothing (the tiles are
// drawn many times a second, and at the smallest sizes the blank picture's frame may drop out).
void PaintCameraGrid(QPainter& painter, const GridRect& grid, const GridView& view,
                     const CameraPictureSource& pictureOf);

}  // namespace vyra
