#pragma once

#include <QTcpServer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "server/net/DescriptorCensus.h"

namespace vyra {

// How long a listener rests after it could not accept a connection for want of resources.
inline constexpr std::chrono::milliseconds kAcceptRetryDelay{500};
// A listener accepts at most this many connections before it lets the event loop run again:
// Qt would otherwise take the whole queue (thousands in a flood) in one go, and the owner's
// requests, the timers and SIGTERM would wait behind it.
inline constexpr int kAcceptsPerTurn = 64;

// Whether more than the reserve of descriptors is free now, from a fresh count.
bool HasDescriptorReserve();

// What every port of the station listens with. Qt stops a listener for good when accepting
// fails for want of resources (the process is out of descriptors); this one tries again after
// kAcceptRetryDelay, while the connections waiting meanwhile stay queued in the kernel. It
// keeps the census's reserve of descriptors from peers: once an accept leaves no more than the
// reserve free, it asks its owner to make room, and stops accepting, the same way, when the
// owner has none to give.
class StationListener : public QTcpServer {
public:
    // Closes some connections that have the least claim to their descriptors; how many.
    using MakeRoom = std::function<std::size_t()>;
    // Told when the listener stops accepting for want of descriptors (true), and when it
    // accepts again or goes (false).
    using Refusing = std::function<void(bool refusing)>;

    explicit StationListener(QObject* parent = nullptr,
                             DescriptorCensus& census = ProcessDescriptors());
    ~StationListener() override;

    // On every local address, with a long queue for connections not yet accepted.
    bool ListenOn(quint16 port);
    void SetMakeRoom(MakeRoom makeRoom) { m_makeRoom = std::move(makeRoom); }
    void SetRefusing(Refusing refusing) { m_refusing = std::move(refusing); }

protected:
    // An accepted connection, for the subclass to adopt.
    virtual void Take(qintptr socketDescriptor) = 0;

private:
    void incomingConnection(qintptr socketDescriptor) final;
    void EndTurn();
    void PauseForReserve();
    void ResumeOnceReserveIsBack();
    void NoteAcceptFailure();

    DescriptorCensus& m_census;
    MakeRoom m_makeRoom;
    Refusing m_refusing;
    bool m_acceptFailed = false;  // since the last accepted connection
    int m_acceptedThisTurn = 0;
    bool m_turnFull = false;      // paused until the event loop has run
    bool m_reserveShort = false;  // paused until descriptors are back
};

// The dotted form of a peer, also for IPv4 peers of a dual-stack socket.
std::string DottedAddress(const QHostAddress& address);
// A connected socket's peer in dotted form and its port; false when it has none.
bool PeerOfSocket(int descriptor, std::string& address, int& port);
// "address:port" of a connected socket's peer, for the log.
std::string PeerOfDescriptor(int descriptor);

}  // namespace vyra
