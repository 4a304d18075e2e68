#include "server/net/Listening.h"

#include <QTimer>

namespace vyra {
namespace {

constexpr int kListenBacklog = 5;

}  // namespace

StationListener::StationListener(QObject* parent) : QTcpServer(parent) {
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        QTimer::singleShot(kAcceptRetryDelay, this, [this] { resumeAccepting(); });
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
