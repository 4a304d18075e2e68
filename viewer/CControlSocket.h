#pragma once

#include <QPointer>

#include <string>
#include <string_view>

#include "viewer/ControlReceiver.h"
#include "viewer/ViewerSocket.h"

namespace vyra::viewer {

class ViewerState;

// The one control connection: it turns the station's lines into messages to the viewer window,
// stores replies in the mirror and tells the window that asked when its reply is complete.
// While it lives the shared state names it as the control connection.
class CControlSocket : public ViewerSocket {
    Q_OBJECT
public:
    CControlSocket(ViewerState& state, QObject* mainWindow);
    // Tells the main window, unless it was detached first, and leaves the shared state.
    ~CControlSocket() override;

    // Forgets the main window and the requester, so that nobody hears of this connection again.
    void Detach();

    // The text is sent as one line; requester hears completionMessage when its reply is in.
    void SendRequest(std::string_view request, QObject* requester, int completionMessage,
                     int secondMessage);
    // "Write<Group>File ", the group's 3N lines and the end mark.
    void SendUpload(GroupKey key, const SettingsGroup& group);
    void SendLine(std::string_view line);

    const SettingsGroup& GroupMirror(GroupKey key) const;
    const std::string& PendingRequest() const { return m_receiver.PendingRequest(); }

protected:
    void OnConnectFinished(bool connected) override;
    void OnReadyRead() override;

private:
    ViewerState& m_state;
    QPointer<QObject> m_mainWindow;
    QPointer<QObject> m_requester;
    int m_completionMessage = 0;
    int m_secondMessage = 0;
    GroupMirrors m_groups;
    ControlReceiver m_receiver;
};

}  // namespace vyra::viewer
