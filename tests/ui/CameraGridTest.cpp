#include "ui/CameraGridPainter.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <map>

#include "protocol/Cameras.h"

namespace vyra {
namespace {

// A viewer's grid in its smallest form: cameras with pictures and cameras without.
class GridWidget : public QWidget {
public:
    explicit GridWidget(std::map<int, QImage> pictures) : m_pictures(std::move(pictures)) {
        resize(640, 480);
    }
    GridRect grid = WindowedGrid(640, 480);
    GridView view;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x50, 0x50, 0x50));
        PaintCameraGrid(painter, grid, view, [this](int camera) -> const QImage* {
            const auto found = m_pictures.find(camera);
            return found == m_pictures.end() ? nullptr : &found->second;
        });
    }

private:
    std::map<int, QImage> m_pictures;
};

QImage Filled(QColor colour) {
    QImage picture(kFrameWidth, kFrameHeight, QImage::Format_BGR888);
    picture.fill(colour);
    return picture;
}

TEST(CameraGridTest, SixteenTilesWithTheBlankPictureWhereThereIsNoFrame) {
    GridWidget widget({{1, Filled(Qt::red)}, {16, Filled(Qt::blue)}, {7, QImage()}});
    const QImage drawn = widget.grab().toImage();
    ASSERT_EQ(drawn.size(), QSize(640, 480));
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        SCOPED_TRACE(camera);
        const QRect tile = *TileOf(widget.grid, widget.view, camera);
        const QColor centre = drawn.pixelColor(tile.center());
        if (camera == 1) {
            EXPECT_EQ(centre, QColor(Qt::red));
        } else if (camera == 16) {
            EXPECT_EQ(centre, QColor(Qt::blue));
        } else {
            EXPECT_EQ(centre, QColor(Qt::black)) << "the blank picture";
        }
    }
    // Outside the grid the window's own background.
    EXPECT_EQ(drawn.pixelColor(10, 100), QColor(0x50, 0x50, 0x50));
}

TEST(CameraGridTest, AZoomedViewDrawsOnlyItsCamerasOverTheWholeGrid) {
    GridWidget widget({{6, Filled(Qt::green)}});
    widget.view = GridView{2, 1, 1};
    QImage drawn = widget.grab().toImage();
    const QRect tile = *TileOf(widget.grid, widget.view, 6);
    EXPECT_EQ(tile.topLeft(), QPoint(widget.grid.left, widget.grid.top));
    EXPECT_EQ(drawn.pixelColor(tile.center()), QColor(Qt::green));
    EXPECT_EQ(drawn.pixelColor(TileOf(widget.grid, widget.view, 11)->center()), QColor(Qt::black));

    // One camera alone is drawn larger than its picture: the blank picture's white frame shows.
    widget.view = GridView{1, 3, 3};
    drawn = widget.grab().toImage();
    const QRect whole = *TileOf(widget.grid, widget.view, 16);
    EXPECT_EQ(whole.size(), QSize(widget.grid.width, widget.grid.height));
    EXPECT_EQ(drawn.pixelColor(whole.topLeft()), QColor(Qt::white));
    EXPECT_EQ(drawn.pixelColor(whole.center()), QColor(Qt::black));
}

}  // namespace
}  // namespace vyra
