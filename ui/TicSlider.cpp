/*
 * Keeps an ascending list of slider positions and draws a short line for each over the finished
 * slider. Changing the list only asks for a repaint; the pixels are worked out at each paint, so
 * the tics follow a new size or range.
 */
#include "ui/TicSlider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace vyra {

TicSlider::TicSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void TicSlider::AddTic(int position) {
    if (position < minimum() || position > maximum()) {
        return;
    }
    // Inserting behind equal values keeps the order; a repeated position is stored twice and drawn
    // on the same pixel.
    m_tics.insert(std::upper_bound(m_tics.begin(), m_tics.end(), position), position);
    update();
}

void TicSlider::ClearTics() {
    m_tics.clear();
    update();
}

void TicSlider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    if (m_tics.empty()) {
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The handle's centre travels between half a handle from either end of the groove.
    const int travel = groove.width() - handle.width();
    const int first = groove.left() + handle.width() / 2;
    QPainter painter(this);
    painter.setPen(Qt::black);
    // The limit leaves a line two pixels long when the groove lies close to the bottom edge.
    const int top = std::min(height() - 2, groove.bottom() + 2);
    for (int tic : m_tics) {
        // With a groove 210 wide at 0 and a handle 10 wide, travel is 200 and first is 5; tic 50
        // in a range of 0 to 100 lands at 5 + 100 = 105.
        const int x = first + QStyle::sliderPositionFromValue(minimum(), maximum(), tic, travel);
        painter.drawLine(x, top, x, height() - 1);
    }
}

}  // namespace vyra
