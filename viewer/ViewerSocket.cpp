/*
 * Turns the signals of one TCP socket into a single connect result, a read hook and a one-time
 * shutdown that also schedules the object's deletion.
 */
#include "viewer/ViewerSocket.h"

namespace vyra::viewer {

ViewerSocket::ViewerSocket() {
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        m_connectFinished = true;
        OnConnectFinished(true);
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
        // Before the connect result is out, an error is that result; afterwards it means the
        // connection is lost.
        if (!m_connectFinished) {
            m_connectFinished = true;
            OnConnectFinished(false);
        } else {
            Shutdown();
        }
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] { OnReadyRead(); });
    connect(&m_socket, &QTcpSocket::disconnected, this, &ViewerSocket::Shutdown);
}

ViewerSocket::~ViewerSocket() {
    // Nothing may reach the parts of this object that are gone already.
    m_socket.disconnect(this);
    m_socket.abort();
}

void ViewerSocket::Connect(const std::string& host, int port) {
    m_socket.connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
}

bool ViewerSocket::IsUp() const {
    return !m_closed && m_socket.state() == QAbstractSocket::ConnectedState;
}

void ViewerSocket::Shutdown() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    // Disconnected first, as abort() can emit disconnected and call back into here.
    m_socket.disconnect(this);
    m_socket.abort();
    // Deferred because this can run inside a signal of m_socket, a member that must outlive the
    // emission.
    deleteLater();
}

void ViewerSocket::Write(std::string_view bytes) {
    if (IsUp()) {
        m_socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
}

}  // namespace vyra::viewer
