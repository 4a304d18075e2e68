#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace vyra {

// A square picture button: the hover picture while the pointer is over it or while its function
// is active, the normal picture otherwise. Transparent parts show the window behind it.
class BitmapButton : public QAbstractButton {
    Q_OBJECT
public:
    BitmapButton(int id, QPixmap normal, QPixmap hover, const QString& tooltip,
                 QWidget* parent = nullptr);

    int Id() const { return m_id; }
    void SetActive(bool active);
    bool IsActive() const { return m_active; }
    // The picture a person sees right now.
    const QPixmap& ShownPicture() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int m_id;
    QPixmap m_normal;
    QPixmap m_hover;
    bool m_active = false;
    bool m_hovered = false;
};

}  // namespace vyra
