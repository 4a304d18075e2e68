#include "viewer/Requests.h"

#include <mutex>

#include "viewer/CControlSocket.h"
#include "viewer/ViewerState.h"

namespace vyra::viewer {

bool SendRequest(ViewerState& state, std::string_view request, QObject* requester,
                 int completionMessage, int secondMessage) {
    if (!state.IsInitialised()) {
        return false;
    }
    std::lock_guard guard(state.RequestLock());
    state.RememberWaitingRequester(requester);
    if (CControlSocket* connection = state.ControlConnection()) {
        connection->SendRequest(request, requester, completionMessage, secondMessage);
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

}  // namespace vyra::viewer
