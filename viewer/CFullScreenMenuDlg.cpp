/*
 * Shows the whole-screen grid by calling the painter it was handed; a click or a key does no more
 * than close it, and the opener is told from the destructor unless Detach came first.
 */
#include "viewer/CFullScreenMenuDlg.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>

namespace vyra::viewer {

CFullScreenMenuDlg::CFullScreenMenuDlg(ChildWindowOwner* opener, Painter painter, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint),
      m_opener(opener),
      m_painter(std::move(painter)) {
    // Closing deletes the window, and that runs the destructor that reports to the opener; without
    // it the opener would stay hidden.
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, QColor(0x50, 0x50, 0x50));
    setPalette(black);
    setFocusPolicy(Qt::StrongFocus);
}

CFullScreenMenuDlg::~CFullScreenMenuDlg() {
    if (m_opener != nullptr) {
        m_opener->FullScreenClosed();
    }
}

void CFullScreenMenuDlg::paintEvent(QPaintEvent* event) {
    if (m_painter) {
        m_painter(*this, event->rect());
    }
}

void CFullScreenMenuDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton ||
        event->button() == Qt::MiddleButton) {
        close();
    }
}

void CFullScreenMenuDlg::keyPressEvent(QKeyEvent*) {
    close();
}

}  // namespace vyra::viewer
