#pragma once

#include <string>

#include "platform/system/SystemCommand.h"
#include "server/engine/FreeSpaceRule.h"
#include "server/events/StationEvents.h"
#include "server/settings/AppEnvironment.h"
#include "server/settings/SettingsStore.h"
#include "server/settings/UserHistory.h"

namespace vyra {

// What the main window uses but does not own: made before it and closed after it.
struct StationServices {
    AppFolders folders;
    ProcessLocks& locks;
    HistoryFlag& historyFlag;
    UserHistory& history;
    SettingsStore& store;
    SystemCommand& systemCommand;
    WallClock clock;
    FreeSpaceProbe freeSpace;
    // What the station tells its owner: the notices on its screen and the events.
    StationEvents& events;
    // The GStreamer sink the alarm's siren plays into; tests name "fakesink".
    std::string sirenSink = "autoaudiosink";
};

}  // namespace vyra
