#pragma once

#include <QWidget>

#include <functional>

#include "viewer/ViewerCalls.h"

namespace vyra::viewer {

// The grid over the whole screen: a black window without a frame that the cameras are drawn
// into. Any mouse button or key closes it, and the window it was opened from hears of it.
class CFullScreenMenuDlg : public QWidget {
    Q_OBJECT
public:
    using Painter = std::function<void(QWidget& surface, const QRect& dirty)>;

    CFullScreenMenuDlg(ChildWindowOwner* opener, Painter painter, QWidget* owner);
    ~CFullScreenMenuDlg() override;
    // Nobody hears of the window closing any more.
    void Detach() { m_opener = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ChildWindowOwner* m_opener;
    Painter m_painter;
};

}  // namespace vyra::viewer
