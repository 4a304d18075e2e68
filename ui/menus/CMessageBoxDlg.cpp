/*
 * Builds a four-line message box from five field rows and two buttons. Both constructors hand over
 * to Build, which creates the widgets and connects them. OK sets the result before it accepts, so
 * a caller that reads the result after closing gets true for OK and false for CANCEL.
 */
#include "ui/menus/CMessageBoxDlg.h"

#include <QLineEdit>

namespace vyra {

CMessageBoxDlg::CMessageBoxDlg(MenuContext& context, QPoint position,
                               const std::array<std::string, 4>& lines)
    : MenuDialog(context, position) {
    Build(lines);
}

CMessageBoxDlg::CMessageBoxDlg(QWidget* parent, QPoint position, const MenuColours& colours,
                               const std::array<std::string, 4>& lines)
    : MenuDialog(parent, position, colours) {
    Build(lines);
}

void CMessageBoxDlg::Build(const std::array<std::string, 4>& lines) {
    // Rows are 14 units apart and 12 high: row 4 starts at 56 and ends at 68, just above OK at 70.
    for (int i = 0; i < 5; ++i) {
        auto* field = new QLineEdit(this);
        field->setGeometry(Units(1, i * 14, 126, 12));
        field->setReadOnly(true);
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setFocusPolicy(Qt::NoFocus);
        SetCaptionColours(field);
        if (i < 4) {
            field->setText(QString::fromLatin1(lines[i].data(), static_cast<int>(lines[i].size())));
        }
        m_lines[i] = field;
    }
    m_ok = AddButton("OK", {1, 70, 126, 12});
    m_cancel = AddButton("CANCEL", {1, 83, 126, 12});
    setObjectName("1406");
    m_ok->setObjectName("1400");
    m_cancel->setObjectName("1399");
    for (int i = 0; i < 5; ++i) {
        m_lines[i]->setObjectName(QString::number(1401 + i));
    }
    connect(m_ok, &QAbstractButton::clicked, this, [this] {
        m_result = true;
        accept();
    });
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    m_ok->setFocus();
}

// An index outside 0 to 4 makes at() throw; 4 is the empty fifth row.
QString CMessageBoxDlg::Line(int index) const {
    return m_lines.at(index)->text();
}

}  // namespace vyra
