#include "ui/menus/MenuDialog.h"

#include "ui/menus/CMessageBoxDlg.h"

namespace vyra {
namespace {

constexpr int kUnit = 5;
constexpr QSize kMenuSize(640, 480);

}  // namespace

MenuDialog::MenuDialog(MenuContext& context, QPoint position, bool stayOnTop)
    : QDialog(context.mainWindow, Qt::Dialog | Qt::FramelessWindowHint |
                                      (stayOnTop ? Qt::WindowStaysOnTopHint : Qt::WindowFlags())),
      m_context(&context),
      m_position(position),
      m_colours(MenuColoursFromLayout(context.data.ReadGroup(GroupKey::Layout))) {
    Initialise();
}

MenuDialog::MenuDialog(QWidget* parent, QPoint position, const MenuColours& colours)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_position(position),
      m_colours(colours) {
    Initialise();
}

void MenuDialog::Initialise() {
    setFont(MenuFont(26));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, m_colours.background);
    colours.setColor(QPalette::WindowText, m_colours.labelText);
    setPalette(colours);
    setAutoFillBackground(true);
    setGeometry(QRect(m_position, kMenuSize));
    setFixedSize(kMenuSize);
}

MenuButton* MenuDialog::Button(const QString& caption) const {
    for (MenuButton* button : findChildren<MenuButton*>()) {
        if (button->text() == caption) {
            return button;
        }
    }
    return nullptr;
}

QRect MenuDialog::Units(int x, int y, int width, int height) {
    return QRect(x * kUnit, y * kUnit, width * kUnit, height * kUnit);
}

QFont MenuDialog::MenuFont(int pixelSize) {
    // Qt substitutes the nearest family the machine has when Arial is missing.
    QFont font("Arial");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

MenuButton* MenuDialog::AddButton(const QString& caption, const QRect& units) {
    auto* button = new MenuButton(caption, this);
    button->setGeometry(Units(units.x(), units.y(), units.width(), units.height()));
    button->SetColours(m_colours.buttonBackground, m_colours.buttonText);
    button->setFont(font());
    return button;
}

MenuButton* MenuDialog::AddExitButton(const QRect& units) {
    m_exit = AddButton("EXIT", units);
    return m_exit;
}

QLabel* MenuDialog::AddCaption(const QString& text, const QRect& units) {
    auto* caption = new QLabel(text, this);
    caption->setGeometry(Units(units.x(), units.y(), units.width(), units.height()));
    caption->setAlignment(Qt::AlignCenter);
    SetCaptionColours(caption);
    return caption;
}

void MenuDialog::SetCaptionColours(QWidget* widget) const {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, m_colours.labelText);
    colours.setColor(QPalette::Text, m_colours.labelText);
    colours.setColor(QPalette::Base, m_colours.background);
    colours.setColor(QPalette::Window, m_colours.background);
    colours.setColor(QPalette::Button, m_colours.background);
    colours.setColor(QPalette::ButtonText, m_colours.labelText);
    widget->setPalette(colours);
}

bool ShowMessageBox(MenuContext& context, QPoint position,
                    const std::array<std::string, 4>& lines) {
    CMessageBoxDlg box(context, position, lines);
    box.exec();
    return box.Result();
}

bool ShowMessageBox(const MenuColours& colours, QWidget* parent, QPoint position,
                    const std::array<std::string, 4>& lines) {
    CMessageBoxDlg box(parent, position, colours, lines);
    box.exec();
    return box.Result();
}

}  // namespace vyra
