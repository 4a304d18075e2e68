#pragma once

#include <ctime>

#include "protocol/SettingsCatalogue.h"

namespace vyra {

// What the on-screen menus tell the window that opened them. The station's window carries each
// call out; a viewer's passes on what its station should do and ignores the rest.
class MenuOwner {
public:
    virtual ~MenuOwner() = default;
    // A menu on this screen wrote the group: its copy is read again and applied.
    virtual void GroupWritten(GroupKey group) = 0;
    // The settings menu is gone (or a factory restore asks for the window's layout again).
    virtual void SettingsMenuClosed() = 0;
    // The SHUTDOWN menu's "SYSTEM ENABLED" switch.
    virtual void SwitchSystem(bool on) = 0;
    virtual void CloseProgram() = 0;
    virtual void RestartComputer() = 0;
    virtual void ShutdownComputer() = 0;
    // The archive browser's PLAY: play back from the recording's start.
    virtual void PlayArchiveAt(std::time_t moment) = 0;
};

}  // namespace vyra
