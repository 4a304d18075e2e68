#include "ui/TicSlider.h"

#include <QMouseEvent>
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
    m_tics.insert(std::upper_bound(m_tics.begin(), m_tics.end(), position), position);
    update();
}

void TicSlider::ClearTics() {
    m_tics.clear();
    update();
}

TicSlider::Travel TicSlider::HandleTravel() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    return Travel{groove.left() + handle.width() / 2, groove.width() - handle.width()};
}

int TicSlider::PixelOf(int value) const {
    const Travel travel = HandleTravel();
    return travel.first +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, travel.length);
}

void TicSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QPoint at = event->position().toPoint();
        if (style()->hitTestComplexControl(QStyle::CC_Slider, &option, at, this) !=
            QStyle::SC_SliderHandle) {
            // Left to the slider, a press on the track moves the handle a page, and only a
            // press on the handle itself can be dragged and let go.
            const Travel travel = HandleTravel();
            setSliderPosition(QStyle::sliderValueFromPosition(
                minimum(), maximum(), at.x() - travel.first, travel.length));
        }
    }
    QSlider::mousePressEvent(event);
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
    QPainter painter(this);
    painter.setPen(Qt::black);
    const int top = std::min(height() - 2, groove.bottom() + 2);
    for (int tic : m_tics) {
        const int x = PixelOf(tic);
        painter.drawLine(x, top, x, height() - 1);
    }
}

}  // namespace vyra
