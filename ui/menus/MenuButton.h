#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace vyra {

// The push button of every menu: a rectangle with rounded corners (an 18 x 18 corner ellipse),
// a one-pixel black outline, filled with its background colour and its caption centred in its
// text colour; a caption may have two lines ("upper\nlower"). A button may show a picture
// instead, then with square corners (the editors' triangle buttons).
class MenuButton : public QAbstractButton {
    Q_OBJECT
public:
    MenuButton(const QString& caption, QWidget* parent);

    void SetColours(const QColor& background, const QColor& text);
    void SetPicture(const QPixmap& picture);
    const QColor& BackgroundColour() const { return m_background; }
    const QColor& TextColour() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_background{Qt::white};
    QColor m_text{Qt::black};
    QPixmap m_picture;
};

// The editors' triangles, black on white with white transparent: down (V, previous entry) and
// up (^, next entry).
QPixmap TrianglePicture(bool pointingDown);

}  // namespace vyra
