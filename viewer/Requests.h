#pragma once

#include <ctime>
#include <string_view>

#include "protocol/SettingsCatalogue.h"
#include "viewer/ViewerCalls.h"

// How the viewer's windows talk to the station: over the current control connection, if there is
// one; without one nothing is sent.
namespace vyra::viewer {

class ViewerState;

// A group read, a list request, a history page or a camera swap. The requester hears that it
// completed when the reply is in, or that it was lost when a new connection is made before
// that. False only before the state is initialised.
bool SendRequest(ViewerState& state, std::string_view request, const Requester& requester);
// The whole group, to replace the station's. False only before the state is initialised.
bool SendUpload(ViewerState& state, GroupKey key, const SettingsGroup& group);
// A command without a reply ("GetServerState ", "PressButton Play ", ...).
void SendLine(ViewerState& state, std::string_view line);
// "SetNewPlaybackTime" with the local calendar time of the moment.
void SendPlaybackTime(ViewerState& state, std::time_t moment);

}  // namespace vyra::viewer
