/*
 * Builds the picture buttons and the clock of a main window and lights the buttons to match the
 * playback and capture state. Table rows are placed by their MainButton value, so the resulting
 * arrays can be indexed by it whatever the order of the rows. Widgets belong to the parent passed
 * in.
 */
#include "ui/MainWindowControls.h"

#include <QDateTimeEdit>

#include "protocol/StateTexts.h"
#include "resources/ButtonPictures.h"
#include "ui/BitmapButton.h"

namespace vyra {

MainButtonSet CreateMainButtons(QWidget* parent, const std::array<int, kMainButtonCount>& ids,
                                const std::function<void(MainButton)>& pressed) {
    // Must come before the first pixmap: QPixmap reports no error for a path it cannot load, it
    // just stays empty.
    EnsureButtonPicturesLoaded();
    MainButtonSet buttons{};
    for (const MainButtonInfo& info : MainButtons()) {
        const int index = static_cast<int>(info.button);
        const QString stem = QString::fromLatin1(info.picture.data(), info.picture.size());
        auto* button =
            new BitmapButton(ids[index], QPixmap(":/buttons/" + stem + "_normal.png"),
                             QPixmap(":/buttons/" + stem + "_hover.png"),
                             QString::fromLatin1(info.tooltip.data(), info.tooltip.size()), parent);
        // The lambda keeps its own copy of pressed, so the caller's function object may go away.
        // The parent is the connection's context and must not be null.
        QObject::connect(button, &QAbstractButton::clicked, parent,
                         [pressed, which = info.button] { pressed(which); });
        buttons[index] = button;
    }
    return buttons;
}

std::array<int, kMainButtonCount> StationButtonIds() {
    std::array<int, kMainButtonCount> ids{};
    for (const MainButtonInfo& info : MainButtons()) {
        ids[static_cast<int>(info.button)] = info.id;
    }
    return ids;
}

QDateTimeEdit* CreateDateTimePicker(QWidget* parent) {
    auto* picker = new QDateTimeEdit(parent);
    // AP makes hh count to 12, so 21:05:07 shows as 09:05:07 PM.
    picker->setDisplayFormat(" dddd MM/dd/yyyy hh:mm:ss AP");
    picker->setReadOnly(true);
    picker->setButtonSymbols(QAbstractSpinBox::NoButtons);
    picker->setFocusPolicy(Qt::NoFocus);
    picker->setAlignment(Qt::AlignCenter);
    QFont font = picker->font();
    font.setPixelSize(24);
    picker->setFont(font);
    return picker;
}

void LightMainButtons(const MainButtonSet& buttons, int playbackState, int liveState) {
    // The playback buttons in the order of the bottom row and the state each stands for.
    static constexpr std::array<int, 8> kStateOf = {
        PlaybackPrevious, PlaybackRewind, PlaybackPlayReverse, PlaybackStop,
        PlaybackPause,    PlaybackPlay,   PlaybackFastForward, PlaybackNext};
    // Relies on Previous to Next being 0 to 7 in MainButton, matching kStateOf. A state not in the
    // list turns all eight off.
    for (int i = 0; i <= static_cast<int>(MainButton::Next); ++i) {
        buttons[i]->SetActive(playbackState == kStateOf[i]);
    }
    buttons[static_cast<int>(MainButton::Record)]->SetActive(
        liveState == LiveCaptureHideDisplayWindow || liveState == LiveCaptureShowDisplayWindow);
}

}  // namespace vyra
