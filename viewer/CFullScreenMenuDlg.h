#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace vyra::viewer {

// The grid over the whole screen: a black window without a frame that the cameras are drawn
// into. Any mouse button or key closes it, and the window it was opened from hears of it.
class CFullScreenMenuDlg : public QWidget {
    Q_OBJECT
public:
    using Painter = std::function<void(QWidget& surface, const QRect& dirty)>;

    CFullScreenMenuDlg(QObject* notify, Painter painter, QWidget* owner);
    ~CFullScreenMenuDlg() override;
    // Nobody hears of the window closing any more.
    void Detach() { m_notify = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QObject> m_notify;
    Painter m_painter;
};

}  // namespace vyra::viewer
