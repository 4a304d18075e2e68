#pragma once

#include <QTcpServer>

#include <chrono>

namespace vyra {

// How long a listener rests after it could not accept a connection for want of resources.
inline constexpr std::chrono::milliseconds kAcceptRetryDelay{500};

// A listener that fails to accept for want of resources (the process is out of descriptors)
// stops listening for good. This makes it try again after kAcceptRetryDelay; the connections
// waiting meanwhile stay queued in the kernel.
void KeepAccepting(QTcpServer& listener);

}  // namespace vyra
