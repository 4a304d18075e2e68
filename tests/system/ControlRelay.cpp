/*
 * Relays a control connection while recording it. For each viewer that connects, a second socket
 * is opened to the station; viewer bytes are split into m_sent and passed on, and station bytes go
 * through Forward, which writes them to the viewer or adds them to m_held. The work is done in
 * socket signal handlers, so the event loop must run for it to move.
 */
#include "ControlRelay.h"

#include <QTest>

#include <algorithm>

namespace vyra::system_test {

ControlRelay::ControlRelay(int stationPort) : m_stationPort(stationPort) {
    // Port 0 lets the system pick a free port, which Port() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
        QTcpSocket* viewer = m_server.nextPendingConnection();
        if (viewer == nullptr) {
            return;
        }
        if (m_viewer != nullptr) {
            m_viewer->abort();
            m_station->abort();
        }
        m_viewer = viewer;
        m_station = new QTcpSocket(viewer);
        m_station->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_stationPort));
        m_station->waitForConnected(5000);
        QObject::connect(viewer, &QTcpSocket::readyRead, [this, viewer] {
            const QByteArray bytes = viewer->readAll();
            for (char byte : bytes) {
                // A newline ends a line and is dropped, while 0x04 ends one and stays in it:
                // "ab\ncd\x04" is kept as "ab" and "cd\x04".
                if (byte == '\n') {
                    m_sent.push_back(std::exchange(m_partial, {}));
                } else if (byte == '\x04') {
                    m_sent.push_back(std::exchange(m_partial, {}) + "\x04");
                } else {
                    m_partial.push_back(byte);
                }
            }
            m_station->write(bytes);
        });
        QObject::connect(m_station, &QTcpSocket::readyRead,
                         [this] { Forward(m_station->readAll()); });
        QObject::connect(viewer, &QTcpSocket::disconnected, m_station, &QTcpSocket::close);
        QObject::connect(m_station, &QTcpSocket::disconnected, viewer, &QTcpSocket::close);
    });
}

void ControlRelay::Forward(const QByteArray& bytes) {
    if (m_holding) {
        m_held += bytes;
    } else if (m_viewer != nullptr) {
        m_viewer->write(bytes);
    }
}

void ControlRelay::Release() {
    m_holding = false;
    // m_holding must be cleared before this, or Forward would put the bytes back into m_held.
    Forward(std::exchange(m_held, {}));
}

int ControlRelay::SentCount(const std::string& start) const {
    return static_cast<int>(
        std::count_if(m_sent.begin(), m_sent.end(),
                      [&](const std::string& line) { return line.starts_with(start); }));
}

bool ControlRelay::WaitForSent(const std::string& start, int count, int timeoutMs) {
    return QTest::qWaitFor([&] { return SentCount(start) >= count; }, timeoutMs);
}

}  // namespace vyra::system_test
