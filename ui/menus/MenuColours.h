#pragma once

#include <QColor>

#include "protocol/SettingsCatalogue.h"

namespace vyra {

// A menu's four colours, from the LAYOUT group's entries 1 to 4 by name (an unknown name is
// black), looked up when the menu opens.
struct MenuColours {
    QColor background;
    QColor labelText;
    QColor buttonBackground;
    QColor buttonText;
};

MenuColours MenuColoursFromLayout(const SettingsGroup& layout);

}  // namespace vyra
