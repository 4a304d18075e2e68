/*
 * Draws event stretches and recording tics over a stock Qt slider and makes a press on its track
 * act as a press on the handle. MarkInSpan turns times into slider positions; SetMarks and AddTic
 * store positions and ask for a repaint, and paintEvent turns them into pixels. HandleTravel is
 * the one geometry behind both directions, value to pixel in PixelOf and pixel to value in
 * mousePressEvent, so drawing and pressing agree.
 */
#include "ui/TicSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace vyra {

std::optional<SliderMark> MarkInSpan(std::time_t start, std::time_t end, std::time_t spanStart,
                                     std::time_t spanEnd, int range) {
    // Touching counts as overlapping: an event that ends exactly at spanStart gets the mark 0 to
    // 0.
    if (spanEnd <= spanStart || range <= 0 || end < spanStart || start > spanEnd || end < start) {
        return std::nullopt;
    }
    const double scale = static_cast<double>(range) / static_cast<double>(spanEnd - spanStart);
    // With a span of 3600 s and a range of 1800 the scale is 0.5, so a moment 901 s in gives 450,
    // the fraction cut off; one before the span is clamped to 0.
    auto position = [&](std::time_t moment) {
        const std::time_t within = std::clamp(moment, spanStart, spanEnd);
        return std::clamp(static_cast<int>(static_cast<double>(within - spanStart) * scale), 0,
                          range);
    };
    return SliderMark{position(start), position(end)};
}

TicSlider::TicSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void TicSlider::SetMarks(std::vector<SliderMark> marks) {
    if (marks != m_marks) {
        m_marks = std::move(marks);
        update();
    }
}

void TicSlider::AddTic(int position) {
    if (position < minimum() || position > maximum()) {
        return;
    }
    // Goes in behind its equals, so the list stays sorted and keeps duplicates.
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
    // A groove from 0, 200 wide, with a handle 20 wide gives first 10 and length 180: the centre
    // runs from 10 to 190.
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
    // Comes after the move, so that the base class finds the handle under the pointer and begins a
    // drag.
    QSlider::mousePressEvent(event);
}

void TicSlider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    if (m_tics.empty() && m_marks.empty()) {
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    QPainter painter(this);
    // Events above the groove, recordings below it, so that neither hides the other.
    const int markBottom = std::max(1, groove.top() - 2);
    const int markHeight = std::max(2, std::min(5, markBottom));
    for (const SliderMark& mark : m_marks) {
        const int from = std::clamp(mark.from, minimum(), maximum());
        const int to = std::clamp(mark.to, minimum(), maximum());
        // Tests the unclamped ends, because clamping would pull a mark that lies wholly outside
        // onto the nearest edge.
        if (mark.to < minimum() || mark.from > maximum()) {
            continue;
        }
        const int left = PixelOf(from);
        // A moment's event has equal ends; two pixels keep it visible.
        const int right = std::max(PixelOf(to), left + 2);
        painter.fillRect(QRect(left, markBottom - markHeight, right - left, markHeight),
                         QColor(0xE0, 0x20, 0x20));
    }
    painter.setPen(Qt::black);
    const int top = std::min(height() - 2, groove.bottom() + 2);
    for (int tic : m_tics) {
        const int x = PixelOf(tic);
        painter.drawLine(x, top, x, height() - 1);
    }
}

}  // namespace vyra
