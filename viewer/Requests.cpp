#include "viewer/Requests.h"

#include <mutex>
#include <string>

#include "viewer/CControlSocket.h"
#include "viewer/ViewerState.h"

namespace vyra::viewer {

bool SendRequest(ViewerState& state, std::string_view request, const Requester& requester) {
    if (!state.IsInitialised()) {
        return false;
    }
    std::lock_guard guard(state.RequestLock());
    state.RememberWaitingRequester(requester);
    if (CControlSocket* connection = state.ControlConnection()) {
        connection->SendRequest(request, requester);
    }
    return true;
}

bool SendUpload(ViewerState& state, GroupKey key, const SettingsGroup& group) {
    if (!state.IsInitialised()) {
        return false;
    }
    std::lock_guard guard(state.RequestLock());
    if (CControlSocket* connection = state.ControlConnection()) {
        connection->SendUpload(key, group);
    }
    return true;
}

void SendLine(ViewerState& state, std::string_view line) {
    if (CControlSocket* connection = state.ControlConnection()) {
        connection->SendLine(line);
    }
}

void SendPlaybackTime(ViewerState& state, std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    // Fields are zero-padded and end in a space: seven minutes past two in the afternoon ends in
    // "14 07 00 ".
    char fields[64];
    std::strftime(fields, sizeof fields, "%Y %m %d %H %M %S ", &local);
    SendLine(state, std::string("SetNewPlaybackTime ") + fields);
}

}  // namespace vyra::viewer
