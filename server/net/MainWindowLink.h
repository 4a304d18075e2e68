#pragma once

#include "server/core/MainMenuMessages.h"

namespace vyra {

// How the network service reaches the main window: its messages, by their fixed numbers.
class MainWindowLink {
public:
    virtual ~MainWindowLink() = default;
    virtual LRESULT SendMessage(int message, WPARAM first = 0, LPARAM second = 0) = 0;
};

}  // namespace vyra
