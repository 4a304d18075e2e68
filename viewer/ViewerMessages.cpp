/*
 * Cross-casts a QObject to MainWindowLink and passes the message on; a null window fails the cast
 * too.
 */
#include "viewer/ViewerMessages.h"

#include <QObject>

namespace vyra::viewer {

void SendTo(QObject* window, int message, WPARAM first, LPARAM second) {
    if (auto* link = dynamic_cast<MainWindowLink*>(window)) {
        link->SendMessage(message, first, second);
    }
}

}  // namespace vyra::viewer
