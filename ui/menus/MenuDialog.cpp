#include "ui/menus/MenuDialog.h"

#include "ui/menus/CMessageBoxDlg.h"

namespace vyra {
namespace {

constexpr int kUnit = 5;
constexpr QSize kMenuSize(640, 480);

}  // namespace

namespace {

Qt::WindowFlags MenuWindowFlags(const MenuContext& context, bool stayOnTop) {
    if (context.host == MenuHost::Viewer) {
        return Qt::Widget;
    }
    return Qt::Dialog | Qt::FramelessWindowHint |
           (stayOnTop ? Qt::WindowStaysOnTopHint : Qt::WindowFlags());
}

}  // namespace

// The context is kept by address, so it must outlive the menu.
MenuDialog::MenuDialog(MenuContext& context, QPoint position, bool stayOnTop)
    : QDialog(context.mainWindow, MenuWindowFlags(context, stayOnTop)),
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
    if (Host() == MenuHost::Viewer) {
        // A dialog is a window of its own unless told otherwise.
        setWindowFlags(Qt::Widget);
    }
    setFont(MenuFont(26));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, m_colours.background);
    colours.setColor(QPalette::WindowText, m_colours.labelText);
    setPalette(colours);
    setAutoFillBackground(true);
    setGeometry(QRect(m_position, kMenuSize));
    setFixedSize(kMenuSize);
}

bool MenuDialog::FetchThen(std::vector<MenuNeed> needs, std::function<void()> then) {
    if (m_pending || m_context == nullptr) {
        return false;
    }
    // Set before Fetch, which may call ready before it returns; set afterwards, the flag would
    // stay up with nothing left to clear it.
    m_pending = true;
    m_context->data.Fetch(
        needs, *this,
        [this, then] {
            // Lowered before then runs, because then may raise it again: ShowChild does, for as
            // long as the child is open.
            m_pending = false;
            then();
        },
        [this] { m_pending = false; });
    return true;
}

void MenuDialog::OpenChild(std::vector<MenuNeed> needs, std::function<MenuDialog*()> make,
                           std::function<void(MenuDialog&)> closed) {
    if (m_exit != nullptr) {
        m_exit->setFocus();
    }
    // make runs only once the needs are at hand, so a child's constructor can read its group.
    // While this menu is pending the request is dropped.
    FetchThen(std::move(needs), [this, make, closed] { ShowChild(make(), closed); });
}

void MenuDialog::ShowChild(MenuDialog* child, const std::function<void(MenuDialog&)>& closed) {
    m_pending = true;
    if (Host() == MenuHost::Station) {
        const std::unique_ptr<MenuDialog> owned(child);
        child->exec();
        m_pending = false;
        closed(*child);
        return;
    }
    child->setAttribute(Qt::WA_DeleteOnClose);
    connect(child, &QDialog::finished, this, [this, child, closed] {
        m_pending = false;
        closed(*child);
        if (!m_done) {
            show();
        }
    });
    hide();
    child->show();
    child->setFocus();
}

void MenuDialog::done(int result) {
    m_done = true;
    QDialog::done(result);
}

void MenuDialog::SetDialogNumber(int station, int viewer) {
    setObjectName(QString::number(Host() == MenuHost::Viewer ? viewer : station));
}

// Compares the caption shown now: a toggle that has changed its text is no longer found by the old
// one.
MenuButton* MenuDialog::Button(const QString& caption) const {
    for (MenuButton* button : findChildren<MenuButton*>()) {
        if (button->text() == caption) {
            return button;
        }
    }
    return nullptr;
}

QRect MenuDialog::Units(int x, int y, int width, int height) {
    // Units(1, 1, 126, 14) gives a rectangle at pixel 5, 5 that is 630 wide and 70 high.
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
