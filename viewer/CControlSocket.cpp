/*
 * Sends a viewer's requests and uploads to the station over one connection and hands what comes
 * back to the receiver. A request records who asked and which messages to answer with; OnReadyRead
 * feeds the bytes to the receiver, whose callbacks post to the main window and, on completion, to
 * the requester. There is one slot for the requester, so a new request replaces the one before.
 */
#include "viewer/CControlSocket.h"

#include <array>
#include <mutex>

#include "protocol/ControlProtocol.h"
#include "viewer/ViewerMessages.h"
#include "viewer/ViewerState.h"

namespace vyra::viewer {
namespace {

constexpr std::size_t kReceiveBytes = 8192;

}  // namespace

CControlSocket::CControlSocket(ViewerState& state, QObject* mainWindow)
    : m_state(state),
      m_mainWindow(mainWindow),
      m_groups(EmptyGroupMirrors()),
      m_receiver(state, m_groups) {
    m_state.SetControlConnection(this);
}

CControlSocket::~CControlSocket() {
    std::lock_guard guard(m_state.RequestLock());
    SendTo(m_mainWindow, WM_VIEWER_CONTROL_SOCKET_GONE,
           static_cast<WPARAM>(reinterpret_cast<std::uintptr_t>(this)));
    // A newer connection may have registered itself by now; its entry must stay.
    if (m_state.ControlConnection() == this) {
        m_state.SetControlConnection(nullptr);
    }
}

void CControlSocket::Detach() {
    m_mainWindow = nullptr;
    m_requester = nullptr;
}

void CControlSocket::SendRequest(std::string_view request, QObject* requester,
                                 int completionMessage, int secondMessage) {
    m_requester = requester;
    m_completionMessage = completionMessage;
    m_secondMessage = secondMessage;
    // The requester and the request are recorded before the bytes go out, so an answer finds both
    // in place.
    m_receiver.SetPendingRequest(std::string(request));
    Write(std::string(request) + "\n");
}

void CControlSocket::SendUpload(GroupKey key, const SettingsGroup& group) {
    Write("Write" + std::string(InfoOf(key).mixedName) + "File \n");
    for (const std::string& line : GroupBlockLines(group)) {
        Write(line + "\n");
    }
    // This byte, sent without a line end, closes the block after its last line.
    Write("\x04");
}

void CControlSocket::SendLine(std::string_view line) {
    Write(std::string(line) + "\n");
}

const SettingsGroup& CControlSocket::GroupMirror(GroupKey key) const {
    return m_groups[static_cast<int>(key)];
}

void CControlSocket::OnConnectFinished(bool connected) {
    SendTo(m_mainWindow, WM_VIEWER_CONTROL_CONNECT_DONE);
    SendTo(m_requester, WM_VIEWER_CONTROL_CONNECT_DONE);
    if (connected) {
        // Requests that went with an earlier connection will never complete: their windows
        // start afresh.
        for (const QPointer<QObject>& waiting : m_state.TakeWaitingRequesters()) {
            // This connection's own requester was already told above.
            if (waiting != m_requester) {
                SendTo(waiting, WM_VIEWER_CONTROL_CONNECT_DONE);
            }
        }
    }
}

void CControlSocket::OnReadyRead() {
    std::array<char, kReceiveBytes> bytes;
    // Reads until nothing is left: 20000 waiting bytes can take passes of 8192, 8192 and 3616. The
    // closed state is checked before each read, in case handling the last bytes closed the socket.
    while (!IsClosed()) {
        const qint64 count = m_socket.read(bytes.data(), static_cast<qint64>(bytes.size()));
        if (count < 0) {
            Shutdown();
            return;
        }
        if (count == 0) {
            return;
        }
        m_receiver.Receive(
            std::string_view(bytes.data(), static_cast<std::size_t>(count)),
            [this](int message, WPARAM first) { SendTo(m_mainWindow, message, first); },
            [this] {
                QPointer<QObject> requester = m_requester;
                m_state.ForgetWaitingRequester(requester);
                SendTo(requester, m_completionMessage);
            });
    }
}

}  // namespace vyra::viewer
