#pragma once

#include <array>
#include <functional>

#include "ui/MainWindowGeometry.h"

class QDateTimeEdit;
class QWidget;

// The controls both programs' main windows carry: the twenty picture buttons and the clock.
namespace vyra {

class BitmapButton;

using MainButtonSet = std::array<BitmapButton*, kMainButtonCount>;

// The buttons with their pictures and tooltips, indexed by MainButton; ids give each button's
// control identifier in the same order.
MainButtonSet CreateMainButtons(QWidget* parent, const std::array<int, kMainButtonCount>& ids,
                                const std::function<void(MainButton)>& pressed);
// The control identifiers of the station's window.
std::array<int, kMainButtonCount> StationButtonIds();

// The clock above the grid: " Monday 12/14/2026 09:05:07 AM", not editable.
QDateTimeEdit* CreateDateTimePicker(QWidget* parent);

// Lights the playback button of the playback state and Record while capturing.
void LightMainButtons(const MainButtonSet& buttons, int playbackState, int liveState);

}  // namespace vyra
