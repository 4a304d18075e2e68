#pragma once

#include <QObject>
#include <QTcpSocket>

#include <string>
#include <string_view>

namespace vyra::viewer {

// What the control and video connections share: a TCP connection that reports the end of its
// connect attempt once, whatever the outcome, and goes away once it is lost. A failed attempt
// stays until the watchdog drops it.
class ViewerSocket : public QObject {
    Q_OBJECT
public:
    ViewerSocket();
    ~ViewerSocket() override;

    void Connect(const std::string& host, int port);
    // Connected: the peer is known.
    bool IsUp() const;
    // Closes both directions; the object goes once control returns to the event loop.
    void Shutdown();

protected:
    virtual void OnConnectFinished(bool connected) = 0;
    virtual void OnReadyRead() = 0;
    // Bytes to the peer while connected; dropped otherwise.
    void Write(std::string_view bytes);
    bool IsClosed() const { return m_closed; }

    QTcpSocket m_socket;

private:
    bool m_connectFinished = false;
    bool m_closed = false;
};

}  // namespace vyra::viewer
