#include "server/net/Listening.h"

#include <QTimer>

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>

namespace vyra {
namespace {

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
        QTimer::singleShot(kAcceptRetryDelay, this, [this] { resumeAccepting(); });
    });
}

void StationListener::incomingConnection(qintptr socketDescriptor) {
    Take(socketDescriptor);
    if (!ReserveFree(socketDescriptor)) {
        // The next connections wait in the kernel's queue until descriptors are free again.
        // Qt accepts whatever is queued in one go unless its pending limit is reached, which
        // a limit of none is at once.
        setMaxPendingConnections(0);
        pauseAccepting();
        ResumeOnceReserveIsBack();
    }
}

void StationListener::ResumeOnceReserveIsBack() {
    QTimer::singleShot(kAcceptRetryDelay, this, [this] {
        if (HasDescriptorReserve()) {
            setMaxPendingConnections(kPendingConnections);
            resumeAccepting();
        } else {
            ResumeOnceReserveIsBack();
        }
    });
}

bool StationListener::ListenOn(quint16 port) {
    setListenBacklogSize(kListenBacklog);
    return listen(QHostAddress::Any, port);
}

std::string DottedAddress(const QHostAddress& address) {
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return (isIpv4 ? QHostAddress(ipv4) : address).toString().toStdString();
}

}  // namespace vyra
