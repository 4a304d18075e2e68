#pragma once

#include <QTcpServer>
#include <QTcpSocket>

#include <string>
#include <vector>

namespace vyra::viewer {

// The far end of a viewer's connection for the tests that must say exactly what the station
// says: it takes one connection at a time on a loopback port and keeps the lines it receives.
class LinePeer {
public:
    LinePeer();
    int Port() const { return m_server.serverPort(); }
    bool HasConnection() const;
    void Send(const std::string& bytes);
    void CloseConnection();
    const std::vector<std::string>& Lines() const { return m_lines; }
    // Waits, running the event loop, until the line has come (any number of times before).
    bool WaitForLine(const std::string& line, int count = 1, int timeoutMs = 5000);
    int Connections() const { return m_connections; }

private:
    QTcpServer m_server;
    QTcpSocket* m_socket = nullptr;
    std::string m_partial;
    std::vector<std::string> m_lines;
    int m_connections = 0;
};

}  // namespace vyra::viewer
