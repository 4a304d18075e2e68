/*
 * Paints the menu buttons: a picture in a square frame if one is set, otherwise a caption in a
 * rounded one. The setters store the look and schedule a repaint, and paintEvent draws from what
 * they stored.
 */
#include "ui/menus/MenuButton.h"

#include <QPainter>
#include <QPainterPath>

namespace vyra {

MenuButton::MenuButton(const QString& caption, QWidget* parent) : QAbstractButton(parent) {
    setText(caption);
    setFocusPolicy(Qt::StrongFocus);
}

void MenuButton::SetColours(const QColor& background, const QColor& text) {
    m_background = background;
    m_text = text;
    update();
}

void MenuButton::SetPicture(const QPixmap& picture) {
    m_picture = picture;
    update();
}

void MenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A one-pixel pen is centred on its line, so half a pixel inwards keeps it sharp and uncut:
    // 100 pixels wide runs from 0.5 to 99.5.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(m_background);
    // A picture replaces the caption, and the return below also skips the faded look and the focus
    // outline.
    if (!m_picture.isNull()) {
        painter.drawRect(outline);
        const QPixmap scaled =
            m_picture.scaled(size() - QSize(6, 6), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                           scaled);
        return;
    }
    painter.drawRoundedRect(outline, 9, 9);
    // A key that does nothing here shows it: its caption half faded into the button.
    QColor caption = m_text;
    if (!isEnabled()) {
        // The mean of both colours: 255 on 55 gives 155.
        caption.setRgb((m_text.red() + m_background.red()) / 2,
                       (m_text.green() + m_background.green()) / 2,
                       (m_text.blue() + m_background.blue()) / 2);
    }
    painter.setPen(caption);
    painter.setFont(font());
    painter.drawText(rect().adjusted(2, 2, -2, -2), Qt::AlignCenter, text());
    if (hasFocus()) {
        // A touch screen has no pointer to show where the keyboard's Enter goes.
        painter.setPen(QPen(m_text, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(outline.adjusted(3, 3, -3, -3), 7, 7);
    }
}

QPixmap TrianglePicture(bool pointingDown) {
    QPixmap picture(pointingDown ? 60 : 57, 60);
    // A new pixmap starts with undefined contents; clearing it lets the button's background show
    // around the triangle.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    const qreal w = picture.width();
    const qreal h = picture.height();
    // Corners are fractions of the size: the tip lies at (30, 48) pointing down and at (28.5, 12)
    // pointing up.
    const QPolygonF triangle =
        pointingDown ? QPolygonF({{w * 0.15, h * 0.25}, {w * 0.85, h * 0.25}, {w * 0.5, h * 0.8}})
                     : QPolygonF({{w * 0.15, h * 0.75}, {w * 0.85, h * 0.75}, {w * 0.5, h * 0.2}});
    painter.drawPolygon(triangle);
    return picture;
}

}  // namespace vyra
