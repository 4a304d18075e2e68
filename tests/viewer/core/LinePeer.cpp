/*
 * Listens on a loopback port, splits what arrives into lines and lets a test wait for them or send
 * bytes back. Connections and bytes are handled in Qt signals, so they only get in while the event
 * loop runs, as it does in WaitForLine.
 */
#include "LinePeer.h"

#include <QTest>

#include <algorithm>

namespace vyra::viewer {

LinePeer::LinePeer() {
    // Port 0 lets the system choose a free one, which Port() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            m_socket = socket;
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                for (char byte : socket->readAll()) {
                    if (byte == '\n') {
                        m_lines.push_back(std::exchange(m_partial, {}));
                    } else {
                        // An unfinished line is kept here until a later read brings its newline.
                        m_partial.push_back(byte);
                    }
                }
            });
        }
    });
}

bool LinePeer::HasConnection() const {
    return m_socket != nullptr && m_socket->state() == QAbstractSocket::ConnectedState;
}

void LinePeer::Send(const std::string& bytes) {
    if (HasConnection()) {
        m_socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
}

void LinePeer::CloseConnection() {
    if (m_socket != nullptr) {
        m_socket->close();
        m_socket->deleteLater();
        // Forgetting the socket makes HasConnection false and Send a no-op until the viewer
        // connects again.
        m_socket = nullptr;
    }
}

bool LinePeer::WaitForLine(const std::string& line, int count, int timeoutMs) {
    return QTest::qWaitFor(
        [&] { return std::count(m_lines.begin(), m_lines.end(), line) >= count; }, timeoutMs);
}

}  // namespace vyra::viewer
