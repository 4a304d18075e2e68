/*
 * Draws a button from two pixmaps. The owner's SetActive and the pointer's enter and leave events
 * each set a flag of their own, and ShownPicture shows the hover picture while either is set.
 * Changes only request a repaint; paintEvent picks the picture later.
 */
#include "ui/BitmapButton.h"

#include <QPainter>

namespace vyra {

BitmapButton::BitmapButton(int id, QPixmap normal, QPixmap hover, const QString& tooltip,
                           QWidget* parent)
    : QAbstractButton(parent), m_id(id), m_normal(std::move(normal)), m_hover(std::move(hover)) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

// LightMainButtons calls this for nine buttons each time, so an unchanged state must not cost a
// repaint.
void BitmapButton::SetActive(bool active) {
    if (m_active != active) {
        m_active = active;
        update();
    }
}

const QPixmap& BitmapButton::ShownPicture() const {
    return m_active || m_hovered ? m_hover : m_normal;
}

QSize BitmapButton::sizeHint() const {
    return m_normal.size();
}

void BitmapButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap& picture = ShownPicture();
    // A pressed button sinks by a pixel, so a touch is seen to land.
    painter.drawPixmap(rect().translated(isDown() ? 1 : 0, isDown() ? 1 : 0), picture);
}

void BitmapButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void BitmapButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace vyra
