#include "ui/CameraGridPainter.h"

#include <algorithm>

#include "protocol/BlankFrame.h"
#include "protocol/Cameras.h"

namespace vyra {

const QImage& BlankCameraImage() {
    static const QImage blank =
        QImage(BlankFrame(), kFrameWidth, kFrameHeight, static_cast<qsizetype>(kFrameRowBytes),
               QImage::Format_BGR888)
            .copy();
    return blank;
}

namespace {

void MarkNoSignal(QPainter& painter, const QRect& tile, int camera) {
    painter.save();
    QFont font = painter.font();
    font.setPixelSize(std::max(8, tile.height() / 8));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRect inside = tile.adjusted(4, 2, -4, -2);
    painter.drawText(inside, Qt::AlignLeft | Qt::AlignTop,
                     QString("%1").arg(camera, 2, 10, QChar('0')));
    painter.setPen(QColor(0xFF, 0x40, 0x40));
    painter.drawText(inside, Qt::AlignCenter, "NO SIGNAL");
    painter.restore();
}

// Inside the tile, so that a neighbour's picture drawn later does not cover it; thicker on
// large tiles so that it is seen across the room.
void MarkMotion(QPainter& painter, const QRect& tile) {
    const int width = std::clamp(tile.width() / 160, 2, 4);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::NoBrush);
    const QRect inner = tile.adjusted(width, width, -width, -width);
    const QRegion frame = QRegion(tile).subtracted(QRegion(inner));
    painter.setClipRegion(frame, Qt::IntersectClip);
    painter.fillRect(tile, kMotionFrameColour);
    painter.restore();
}

}  // namespace

void PaintCameraGrid(QPainter& painter, const GridRect& grid, const GridView& view,
                     const CameraTileSource& tileOf, const QRect& dirty) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        const auto tile = TileOf(grid, view, camera);
        if (!tile || (!dirty.isNull() && !dirty.intersects(*tile))) {
            continue;
        }
        const CameraTile shown = tileOf(camera);
        if (shown.empty) {
            continue;
        }
        const bool hasPicture = shown.picture != nullptr && !shown.picture->isNull();
        painter.drawImage(*tile, hasPicture ? *shown.picture : BlankCameraImage());
        if (shown.noSignal && !hasPicture) {
            MarkNoSignal(painter, *tile, camera);
        }
        if (shown.motion) {
            MarkMotion(painter, *tile);
        }
    }
}

}  // namespace vyra
