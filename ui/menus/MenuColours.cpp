/*
 * Turns entries 1 to 4 of a layout group into a menu's four colours; an entry past the group's
 * count gets Rgb's default.
 */
#include "ui/menus/MenuColours.h"

namespace vyra {
namespace {

QColor Named(const SettingsGroup& layout, int entry) {
    const Rgb rgb = layout.Count() > entry ? ColourByName(layout.values[entry]) : Rgb{};
    return QColor(rgb.red, rgb.green, rgb.blue);
}

}  // namespace

MenuColours MenuColoursFromLayout(const SettingsGroup& layout) {
    return MenuColours{Named(layout, 1), Named(layout, 2), Named(layout, 3), Named(layout, 4)};
}

}  // namespace vyra
