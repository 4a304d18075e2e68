#pragma once

#include <QSlider>

#include <vector>

namespace vyra {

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
};

}  // namespace vyra
