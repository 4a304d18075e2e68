#include "ui/CameraGridPainter.h"

#include "protocol/Cameras.h"

namespace vyra {

const QImage& BlankCameraImage() {
    static const QImage blank = [] {
        QImage image(kFrameWidth, kFrameHeight, QImage::Format_BGR888);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setPen(Qt::white);
        painter.drawRect(0, 0, kFrameWidth - 1, kFrameHeight - 1);
        return image;
    }();
    return blank;
}

void PaintCameraGrid(QPainter& painter, const GridRect& grid, const GridView& view,
                     const CameraPictureSource& pictureOf) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        const auto tile = TileOf(grid, view, camera);
        if (!tile) {
            continue;
        }
        const QImage* picture = pictureOf(camera);
        painter.drawImage(*tile, picture && !picture->isNull() ? *picture : BlankCameraImage());
    }
}

}  // namespace vyra
