/*
 * Paints camera tiles into a widget and checks the result by sampling pixels. A test sets the
 * widget's public grid, view and noSignal, calls grab(), which runs paintEvent without a window on
 * screen, and asks TileOf where to sample. The painter reads those members afresh at each paint,
 * so one widget can be changed and grabbed again. Plain colours serve as pictures: the colour
 * found tells whose picture was drawn, and black tells that the blank one was.
 */
#include "ui/CameraGridPainter.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <set>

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
    std::set<int> noSignal;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x50, 0x50, 0x50));
        PaintCameraGrid(painter, grid, view, [this](int camera) {
            const auto found = m_pictures.find(camera);
            // The tile points into m_pictures and copies no image, so the map must stay unchanged
            // while the grid is painted. A camera missing from the map gives a null pointer, which
            // is a different case from an entry holding an empty QImage.
            return CameraTile{found == m_pictures.end() ? nullptr : &found->second,
                              noSignal.contains(camera)};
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
    // Camera 7 has an entry with a null QImage, while the other cameras outside the list have no
    // entry; both cases must give the blank picture.
    GridWidget widget({{1, Filled(Qt::red)}, {16, Filled(Qt::blue)}, {7, QImage()}});
    const QImage drawn = widget.grab().toImage();
    // The samples below use widget coordinates as image coordinates, which works only if the grab
    // is not scaled.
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
    // Size 2 from row 1, column 1, counted from zero, covers cameras 6, 7, 10 and 11, so camera 6
    // lands in the grid's top left corner.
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

TEST(CameraGridTest, ACameraWithoutSignalIsMarkedNotLeftDark) {
    GridWidget widget({});
    widget.view = GridView{1, 0, 0};
    const QImage dark = widget.grab().toImage();
    widget.noSignal = {1};
    const QImage marked = widget.grab().toImage();
    const QRect tile = *TileOf(widget.grid, widget.view, 1);
    auto lightPixels = [](const QImage& image, const QRect& area) {
        int light = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                // The comparison adds 1 or 0. Lightness runs to 255, and the widget's grey
                // background has 80, so it does not count as light.
                light += image.pixelColor(x, y).lightness() > 100;
            }
        }
        return light;
    };
    // With one camera over the 426 x 320 grid this is a band of 284 x 64 around the centre.
    const QRect middle(tile.center() - QPoint(tile.width() / 3, tile.height() / 10),
                       QSize(tile.width() * 2 / 3, tile.height() / 5));
    const QRect corner(tile.topLeft() + QPoint(3, 3), QSize(tile.width() / 8, tile.height() / 8));
    EXPECT_EQ(lightPixels(dark, middle), 0);
    EXPECT_GT(lightPixels(marked, middle), 50) << "NO SIGNAL across the middle";
    // Compared with the dark picture's own count and not with zero, so light pixels already in the
    // blank picture do not matter.
    EXPECT_GT(lightPixels(marked, corner), lightPixels(dark, corner)) << "the camera's number";
}

}  // namespace
}  // namespace vyra
