#pragma once

#include <cstdint>

// Numbers of the messages that the menus, the network service and the timers send to the main
// window. They are fixed: peers inside the station address handlers by them.
namespace vyra {

enum MainWindowMessage : int {
    WM_RELOAD_ALARMCALL = 1345,
    WM_RELOAD_ALARMDELAY = 1346,
    WM_RELOAD_ALARMEMAIL = 1347,
    WM_RELOAD_ALARMSENSOR = 1348,
    WM_RELOAD_ALARMSIREN = 1349,
    WM_RELOAD_ALARMSMS = 1350,
    WM_RELOAD_ALARMSTATE = 1351,
    WM_APPLY_VIDEO_SETTINGS = 1353,
    WM_RELOAD_HISTORY = 1355,
    WM_GET_LIVE_STATE_TEXT = 1356,
    WM_GET_PLAYBACK_STATE_TEXT = 1357,
    WM_GET_REMOTE_USERS = 1358,
    WM_GET_FULL_STATE = 1359,
    WM_PRESS_BUTTON = 1360,
    WM_SET_PLAYBACK_TIME = 1361,
    WM_CONTROL_CONNECTED = 1362,
    WM_CONTROL_DISCONNECTED = 1364,
    WM_HTTP_CONNECTED = 1367,
    WM_HTTP_DISCONNECTED = 1368,
    WM_APPLY_INTERNET_SETTINGS = 1370,
    WM_VIDEO_CONNECTED = 1372,
    WM_VIDEO_DISCONNECTED = 1374,
    WM_APPLY_LAYOUT_SETTINGS = 1377,
    WM_RELOAD_MODEM = 1380,
    WM_RELOAD_PASSWORD = 1382,
    WM_SETTINGS_MENU_CLOSED = 1386,
    WM_CLOSE_PROGRAM = 1387,
    WM_SYSTEM_DISABLE = 1388,
    WM_SYSTEM_ENABLE = 1389,
    WM_RESTART_COMPUTER = 1390,
    WM_SHUTDOWN_COMPUTER = 1391,
    WM_RELOAD_SHUTDOWN = 1392,
    WM_PLAY_ARCHIVE_AT = 1396,
    WM_SWAP_VIDEO = 1398,
};

// Parameters travel as two machine words, as pointers where a handler fills in a result.
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// How the other parts reach the main window: its messages, by their fixed numbers, carried out
// before SendMessage returns.
class MainWindowLink {
public:
    virtual ~MainWindowLink() = default;
    virtual LRESULT SendMessage(int message, WPARAM first = 0, LPARAM second = 0) = 0;
};

}  // namespace vyra
