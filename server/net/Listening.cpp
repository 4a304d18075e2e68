#include "server/net/Listening.h"

#include <QTimer>

#include <sys/socket.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "platform/log/Log.h"

namespace vyra {
namespace {

// A port that cannot listen or accept is said once for each reason, and again once it worked.
log::RepeatGuard& PortTroubles() {
    static log::RepeatGuard troubles;
    return troubles;
}

std::string PortKey(const char* what, quint16 port) {
    return std::string(what) + " " + std::to_string(port);
}

// As long a queue as the system allows (it caps the number at net.core.somaxconn): a viewer
// starting sixteen cameras, or every viewer coming back after a restart, connects in one burst,
// and a connection the queue has no room for waits a second for its retry.
constexpr int kListenBacklog = SOMAXCONN;
// Qt's own default.
constexpr int kPendingConnections = 30;

}  // namespace

bool HasDescriptorReserve() {
    return ProcessDescriptors().ReserveFreeNow();
}

StationListener::StationListener(QObject* parent, DescriptorCensus& census)
    : QTcpServer(parent), m_census(census) {
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        // Said from the retry rather than at once: while no descriptor is free, nothing that
        // needs one may run (a checking build's own checks among them).
        QTimer::singleShot(kAcceptRetryDelay, this, [this] {
            NoteAcceptFailure();
            resumeAccepting();
        });
    });
}

StationListener::~StationListener() {
    if (m_reserveShort && m_refusing) {
        m_refusing(false);
    }
}

void StationListener::NoteAcceptFailure() {
    m_acceptFailed = true;
    const std::string reason = errorString().toStdString();
    if (PortTroubles().IsNew(PortKey("accept", serverPort()), reason)) {
        log::Warning(log::Category::Net, "port " + std::to_string(serverPort()) +
                                             " cannot accept connections (" + reason +
                                             "); they wait in the queue");
    }
}

void StationListener::incomingConnection(qintptr socketDescriptor) {
    if (m_acceptFailed) {
        m_acceptFailed = false;
        PortTroubles().Clear(PortKey("accept", serverPort()));
    }
    if (m_acceptedThisTurn++ == 0) {
        // Posted: the turn ends once the event loop has looked at everything else.
        QMetaObject::invokeMethod(
            this, [this] { EndTurn(); }, Qt::QueuedConnection);
    }
    log::Detail(log::Category::Net, [&] {
        return PeerOfDescriptor(static_cast<int>(socketDescriptor)) + ": connected to port " +
               std::to_string(serverPort());
    });
    Take(socketDescriptor);
    m_census.NoteOpened(static_cast<int>(socketDescriptor));
    if (!m_census.ReserveFree()) {
        const std::size_t closed = m_makeRoom ? m_makeRoom() : 0;
        m_census.NoteClosed(closed);
        if (closed == 0 || !m_census.ReserveFree()) {
            PauseForReserve();
            return;
        }
    }
    if (m_acceptedThisTurn >= kAcceptsPerTurn && !m_turnFull) {
        // Qt accepts whatever is queued in one go unless its pending limit is reached, which a
        // limit of none is at once.
        m_turnFull = true;
        setMaxPendingConnections(0);
    }
}

void StationListener::EndTurn() {
    m_acceptedThisTurn = 0;
    if (!m_turnFull) {
        return;
    }
    m_turnFull = false;
    if (!m_reserveShort) {
        setMaxPendingConnections(kPendingConnections);
        resumeAccepting();
    }
}

void StationListener::PauseForReserve() {
    // The next connections wait in the kernel's queue until descriptors are free again.
    m_reserveShort = true;
    setMaxPendingConnections(0);
    pauseAccepting();
    if (m_refusing) {
        m_refusing(true);
    }
    if (PortTroubles().IsNew(PortKey("reserve", serverPort()), "short")) {
        log::Warning(log::Category::Net,
                     "port " + std::to_string(serverPort()) +
                         " accepts no more connections for now: no more than the reserve of " +
                         std::to_string(m_census.Reserve()) + " descriptors is free");
    }
    ResumeOnceReserveIsBack();
}

void StationListener::ResumeOnceReserveIsBack() {
    QTimer::singleShot(kAcceptRetryDelay, this, [this] {
        if (m_census.ReserveFreeNow()) {
            m_reserveShort = false;
            setMaxPendingConnections(kPendingConnections);
            resumeAccepting();
            if (m_refusing) {
                m_refusing(false);
            }
            if (PortTroubles().Clear(PortKey("reserve", serverPort()))) {
                log::Info(log::Category::Net,
                          "port " + std::to_string(serverPort()) + " accepts connections again");
            }
        } else {
            ResumeOnceReserveIsBack();
        }
    });
}

bool StationListener::ListenOn(quint16 port) {
    setListenBacklogSize(kListenBacklog);
    if (listen(QHostAddress::Any, port)) {
        PortTroubles().Clear(PortKey("listen", port));
        log::Detail(log::Category::Net,
                    [port] { return "listening on port " + std::to_string(port); });
        return true;
    }
    const std::string reason = errorString().toStdString();
    if (PortTroubles().IsNew(PortKey("listen", port), reason)) {
        log::Error(log::Category::Net,
                   "port " + std::to_string(port) + " cannot be listened on: " + reason);
    }
    return false;
}

bool PeerOfSocket(int descriptor, std::string& address, int& port) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        (peer.ss_family != AF_INET && peer.ss_family != AF_INET6)) {
        return false;
    }
    address = DottedAddress(QHostAddress(reinterpret_cast<const sockaddr*>(&peer)));
    port = ntohs(peer.ss_family == AF_INET
                     ? reinterpret_cast<const sockaddr_in*>(&peer)->sin_port
                     : reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
    return true;
}

std::string PeerOfDescriptor(int descriptor) {
    std::string address;
    int port = 0;
    return PeerOfSocket(descriptor, address, port) ? address + ":" + std::to_string(port)
                                                   : "a peer";
}

std::string DottedAddress(const QHostAddress& address) {
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return (isIpv4 ? QHostAddress(ipv4) : address).toString().toStdString();
}

}  // namespace vyra
