#include "server/net/Listening.h"

#include <QTimer>

namespace vyra {

void KeepAccepting(QTcpServer& listener) {
    QObject::connect(&listener, &QTcpServer::acceptError, &listener,
                     [&listener](QAbstractSocket::SocketError) {
                         QTimer::singleShot(kAcceptRetryDelay, &listener,
                                            [&listener] { listener.resumeAccepting(); });
                     });
}

}  // namespace vyra
