#pragma once

#include <QSlider>

#include <vector>

namespace vyra {

// The time slider: a horizontal slider that marks chosen positions (where recordings start)
// with tics under its groove.
class TicSlider : public QSlider {
    Q_OBJECT
public:
    explicit TicSlider(QWidget* parent = nullptr);

    // Positions outside the range are not marked.
    void AddTic(int position);
    void ClearTics();
    const std::vector<int>& Tics() const { return m_tics; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<int> m_tics;
};

}  // namespace vyra
