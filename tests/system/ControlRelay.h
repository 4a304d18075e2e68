#pragma once

#include <QTcpServer>
#include <QTcpSocket>

#include <string>
#include <vector>

namespace vyra::system_test {

// Stands between a viewer and its station on loopback: passes every byte on, keeps the lines the
// viewer sends, and holds the station's answers back while told to, so that a test sees what the
// viewer sends before an answer and after it. One viewer at a time.
class ControlRelay {
public:
    explicit ControlRelay(int stationPort);
    int Port() const { return m_server.serverPort(); }

    const std::vector<std::string>& Sent() const { return m_sent; }
    // How many lines the viewer sent that start with the text.
    int SentCount(const std::string& start) const;
    // Waits, running the event loop, until count lines that start with the text were sent.
    bool WaitForSent(const std::string& start, int count = 1, int timeoutMs = 10000);

    // While holding, the station's bytes wait here.
    void Hold() { m_holding = true; }
    void Release();

private:
    void Forward(const QByteArray& bytes);

    int m_stationPort;
    QTcpServer m_server;
    QTcpSocket* m_viewer = nullptr;
    QTcpSocket* m_station = nullptr;
    std::string m_partial;
    std::vector<std::string> m_sent;
    bool m_holding = false;
    QByteArray m_held;
};

}  // namespace vyra::system_test
