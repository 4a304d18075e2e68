#pragma once

#include <array>
#include <string>

#include "ui/menus/MenuDialog.h"

class QLineEdit;

namespace vyra {

// The on-screen message box (dialog 1406): four lines of text in read-only fields (a fifth stays
// empty) over OK and CANCEL. Result() is true only after OK.
class CMessageBoxDlg : public MenuDialog {
    Q_OBJECT
public:
    CMessageBoxDlg(MenuContext& context, QPoint position, const std::array<std::string, 4>& lines);
    CMessageBoxDlg(QWidget* parent, QPoint position, const MenuColours& colours,
                   const std::array<std::string, 4>& lines);

    bool Result() const { return m_result; }
    QString Line(int index) const;
    MenuButton* OkButton() const { return m_ok; }
    MenuButton* CancelButton() const { return m_cancel; }

private:
    void Build(const std::array<std::string, 4>& lines);

    std::array<QLineEdit*, 5> m_lines{};
    MenuButton* m_ok = nullptr;
    MenuButton* m_cancel = nullptr;
    bool m_result = false;
};

}  // namespace vyra
