#pragma once

#include <QSlider>

#include <ctime>
#include <optional>
#include <vector>

namespace vyra {

// A stretch of the slider's range marked above its groove: an event, from its first position to
// its last.
struct SliderMark {
    int from = 0;
    int to = 0;
    bool operator==(const SliderMark&) const = default;
};

// The positions of [start, end] on a slider of positions 0 to range that spans [spanStart,
// spanEnd]; none when they do not overlap or the span is empty. A moment's event still gets its
// position.
std::optional<SliderMark> MarkInSpan(std::time_t start, std::time_t end, std::time_t spanStart,
                                     std::time_t spanEnd, int range);

// The time slider: a horizontal slider that marks chosen positions (where recordings start)
// with tics under its groove. A press on the track brings the handle under the pointer and
// takes it there, so that a touch anywhere can be dragged on or let go at once.
class TicSlider : public QSlider {
    Q_OBJECT
public:
    explicit TicSlider(QWidget* parent = nullptr);

    // Positions outside the range are not marked.
    void AddTic(int position);
    void ClearTics();
    const std::vector<int>& Tics() const { return m_tics; }
    // Replaces the event marks; the parts outside the range are not drawn.
    void SetMarks(std::vector<SliderMark> marks);
    const std::vector<SliderMark>& Marks() const { return m_marks; }
    // Where the handle's centre stands for the value, in the slider's own pixels.
    int PixelOf(int value) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The stretch the handle's centre travels: from half a handle past the groove's left end,
    // the groove's width less a handle long.
    struct Travel {
        int first = 0;
        int length = 0;
    };
    Travel HandleTravel() const;

    std::vector<int> m_tics;
    std::vector<SliderMark> m_marks;
};

}  // namespace vyra
