#pragma once

// The pictures of the main window's buttons, compiled in from resources.qrc. Each button has
//   :/buttons/<stem>_normal.png   light glyph on a transparent 45 x 45 square
//   :/buttons/<stem>_hover.png    white glyph on a blue plate (record: red), shown while the
//                                 pointer is over the button or its function is active
// with <stem> one of previous, rewind, play_reverse, pause, stop, play, fast_forward, next,
// record, settings_menu, title_bar, full_screen, expand_window, shrink_window, minimize_to_tray,
// remote_users, volume_up, volume_down, mute, microphone.
// The window and tray icon is :/icons/program.png (64 x 64).
//
// Linking vyra_resources is enough for the paths to resolve.

namespace vyra {

// Registers the pictures again; harmless. A program that calls it fails to link, rather than
// showing empty buttons, if the pictures did not make it into the link.
void EnsureButtonPicturesLoaded();

}  // namespace vyra
