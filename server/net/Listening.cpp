#include "server/net/Listening.h"

#include <QTimer>

#include <sys/resource.h>
#include <sys/socket.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <filesystem>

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

// Counting the open descriptors reads a folder, so it is only done once the newest descriptor
// (the lowest free number, so every one below it is open) is past this share of the limit.
constexpr int kCountFromShare = 4;

int DescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > 1'000'000) {
        return 1'000'000;
    }
    return static_cast<int>(limit.rlim_cur);
}

// -1 when they cannot be counted (then no descriptor is free to count them with).
int OpenDescriptors() {
    std::error_code error;
    std::filesystem::directory_iterator entries("/proc/self/fd", error);
    if (error) {
        return -1;
    }
    int count = 0;
    for (auto entry = entries; entry != std::filesystem::directory_iterator();
         entry.increment(error)) {
        if (error) {
            return -1;
        }
        ++count;
    }
    return count;
}

bool ReserveFree(qintptr newest) {
    const int limit = DescriptorLimit();
    if (newest >= 0 && newest < limit / kCountFromShare) {
        return true;
    }
    const int open = OpenDescriptors();
    return open >= 0 && limit - open > DescriptorReserve();
}

}  // namespace

int DescriptorReserve() {
    return std::max(64, DescriptorLimit() / 8);
}

bool HasDescriptorReserve() {
    return ReserveFree(-1);
}

StationListener::StationListener(QObject* parent) : QTcpServer(parent) {
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        // Said from the retry rather than at once: while no descriptor is free, nothing that
        // needs one may run (a checking build's own checks among them).
        QTimer::singleShot(kAcceptRetryDelay, this, [this] {
            NoteAcceptFailure();
            resumeAccepting();
        });
    });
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
    log::Detail(log::Category::Net, [&] {
        return PeerOfDescriptor(static_cast<int>(socketDescriptor)) + ": connected to port " +
               std::to_string(serverPort());
    });
    Take(socketDescriptor);
    if (!ReserveFree(socketDescriptor)) {
        // The next connections wait in the kernel's queue until descriptors are free again.
        // Qt accepts whatever is queued in one go unless its pending limit is reached, which
        // a limit of none is at once.
        setMaxPendingConnections(0);
        pauseAccepting();
        if (PortTroubles().IsNew(PortKey("reserve", serverPort()), "short")) {
            log::Warning(log::Category::Net,
                         "port " + std::to_string(serverPort()) +
                             " accepts no more connections for now: no more than the reserve of " +
                             std::to_string(DescriptorReserve()) + " descriptors is free");
        }
        ResumeOnceReserveIsBack();
    }
}

void StationListener::ResumeOnceReserveIsBack() {
    QTimer::singleShot(kAcceptRetryDelay, this, [this] {
        if (HasDescriptorReserve()) {
            setMaxPendingConnections(kPendingConnections);
            resumeAccepting();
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

std::string PeerOfDescriptor(int descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return "a peer";
    }
    char text[INET6_ADDRSTRLEN] = {};
    const bool v4 = address.ss_family == AF_INET;
    const void* where =
        v4 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&address)->sin_addr)
           : &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr;
    const in_port_t port = v4 ? reinterpret_cast<const sockaddr_in*>(&address)->sin_port
                              : reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port;
    if (::inet_ntop(address.ss_family, where, text, sizeof text) == nullptr) {
        return "a peer";
    }
    return DottedAddress(QHostAddress(QString::fromLatin1(text))) + ":" +
           std::to_string(ntohs(port));
}

std::string DottedAddress(const QHostAddress& address) {
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return (isIpv4 ? QHostAddress(ipv4) : address).toString().toStdString();
}

}  // namespace vyra
