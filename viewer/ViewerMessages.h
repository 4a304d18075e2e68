#pragma once

// The messages of the viewer window, by their fixed numbers: the connections send the first
// group, the requests name their completion message, the child windows say they have closed.
namespace vyra::viewer {

enum ViewerMessage : int {
    WM_VIEWER_BLANK_VIDEO = 1316,  // first: camera
    WM_VIEWER_CLEAR_TICS = 1317,
    WM_VIEWER_CONTROL_SOCKET_GONE = 1318,
    WM_VIEWER_NEW_LIVE_STATE = 1321,
    WM_VIEWER_NEW_PLAYBACK_STATE = 1322,
    WM_VIEWER_SET_TIC = 1323,  // first: slider position
    WM_VIEWER_SLIDER_END = 1324,
    WM_VIEWER_SLIDER_START = 1325,
    WM_VIEWER_PLAYBACK_TIME = 1326,
    WM_VIEWER_VIDEO_SOCKET_GONE = 1327,  // first: camera, second: the connection
    WM_VIEWER_SETTINGS_READ = 1418,      // the LAYOUT read before the settings menu
    WM_VIEWER_SETTINGS_MENU_CLOSED = 1419,
    WM_VIEWER_SWAP_DONE = 1420,
    WM_VIEWER_UNUSED = 1421,
    WM_VIEWER_FULL_SCREEN_CLOSED = 1422,
    WM_VIEWER_CONTROL_CONNECT_DONE = 1438,  // also the second number of every request
    WM_VIEWER_VIDEO_CONNECT_DONE = 1439,
    WM_VIEWER_ACCESS_CODE = 1440,  // first: what the station said of it (AccessCodeAnswer)
};

// What the station says of the access code on the control connection.
enum class AccessCodeAnswer : int { Required, Accepted, Refused };

}  // namespace vyra::viewer

#include "ui/MainWindowMessages.h"

class QObject;

namespace vyra::viewer {

// Carries a message to a window that takes them; nothing when the window is gone or takes none.
void SendTo(QObject* window, int message, WPARAM first = 0, LPARAM second = 0);

}  // namespace vyra::viewer
