#pragma once

#include <QTcpServer>

#include <chrono>
#include <string>

namespace vyra {

// How long a listener rests after it could not accept a connection for want of resources.
inline constexpr std::chrono::milliseconds kAcceptRetryDelay{500};

// Descriptors that peers never get: pipelines, recordings, timers and the event loop's own
// wake-up pipes need theirs whatever the network does.
int DescriptorReserve();
// Whether more than the reserve of descriptors is free now.
bool HasDescriptorReserve();

// What every port of the station listens with. Qt stops a listener for good when accepting
// fails for want of resources (the process is out of descriptors); this one tries again after
// kAcceptRetryDelay, while the connections waiting meanwhile stay queued in the kernel. It
// also stops accepting, the same way, while no more than the reserve of descriptors is free.
class StationListener : public QTcpServer {
public:
    explicit StationListener(QObject* parent = nullptr);

    // On every local address, with a long queue for connections not yet accepted.
    bool ListenOn(quint16 port);

protected:
    // An accepted connection, for the subclass to adopt.
    virtual void Take(qintptr socketDescriptor) = 0;

private:
    void incomingConnection(qintptr socketDescriptor) final;
    void ResumeOnceReserveIsBack();
    void NoteAcceptFailure();

    bool m_acceptFailed = false;  // since the last accepted connection
};

// The dotted form of a peer, also for IPv4 peers of a dual-stack socket.
std::string DottedAddress(const QHostAddress& address);
// "address:port" of a connected socket's peer, for the log.
std::string PeerOfDescriptor(int descriptor);

}  // namespace vyra
