#pragma once

#include <string>
#include <string_view>

#include "viewer/ControlReceiver.h"
#include "viewer/ViewerCalls.h"
#include "viewer/ViewerSocket.h"

namespace vyra::viewer {

class ViewerState;

// The one control connection: it turns the station's lines into calls to the viewer window,
// stores replies in the mirror and tells the window that asked when its reply is complete.
// While it lives the shared state names it as the control connection.
class CControlSocket : public ViewerSocket {
    Q_OBJECT
public:
    CControlSocket(ViewerState& state, ConnectionOwner* owner);
    // Tells the owner, unless it was detached first, and leaves the shared state.
    ~CControlSocket() override;

    // Forgets the owner and the requester, so that nobody hears of this connection again.
    void Detach();

    // The text is sent as one line; the requester hears of it when its reply is in.
    void SendRequest(std::string_view request, Requester requester);
    // "Write<Group>File ", the group's 3N lines and the end mark.
    void SendUpload(GroupKey key, const SettingsGroup& group);
    void SendLine(std::string_view line);

    // The group as the station last sent it whole over this connection.
    const std::optional<SettingsGroup>& GroupMirror(GroupKey key) const;
    const std::string& PendingRequest() const { return m_receiver.PendingRequest(); }

protected:
    void OnConnectFinished(bool connected) override;
    void OnReadyRead() override;

private:
    ViewerState& m_state;
    ConnectionOwner* m_owner;
    Requester m_requester;
    GroupMirrors m_groups;
    ControlReceiver m_receiver;
};

}  // namespace vyra::viewer
