#include "platform/system/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <vector>
#include "platform/log/Log.h"

namespace vyra {

namespace {

// The handler may only touch lock-free atomics.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> g_writeFd{-1};
std::atomic<bool> g_instanceExists{false};

void OnTerminationSignal(int signal) {
    // The write may change errno while the interrupted code is about to read it, so the old value
    // is put back at the end.
    const int savedErrno = errno;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a pending wake-up, so a lost byte changes nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), m_onSignal(std::move(onSignal)) {
    if (g_instanceExists.exchange(true)) {
        throw std::logic_error("only one TerminationSignals may exist at a time");
    }
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        const int error = errno;
        g_instanceExists = false;
        throw std::system_error(error, std::generic_category(), "termination signal pipe");
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
    g_writeFd = m_writeFd;

    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::ReadSignals);

    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Without them a service manager's stop would kill the station before its recordings end.
    if (::sigaction(SIGTERM, &action, &m_previousTerm) != 0 ||
        ::sigaction(SIGINT, &action, &m_previousInt) != 0) {
        log::Error(log::Category::Station, "SIGTERM and SIGINT cannot be caught: " +
                                               std::generic_category().message(errno));
    }
}

TerminationSignals::~TerminationSignals() {
    ::sigaction(SIGTERM, &m_previousTerm, nullptr);
    ::sigaction(SIGINT, &m_previousInt, nullptr);
    g_writeFd = -1;
    // The notifier must go before its descriptor is closed.
    delete m_notifier;
    ::close(m_readFd);
    ::close(m_writeFd);
    g_instanceExists = false;
}

void TerminationSignals::ReadSignals() {
    std::vector<int> received;
    unsigned char buffer[16];
    for (;;) {
        const ssize_t count = ::read(m_readFd, buffer, sizeof(buffer));
        if (count > 0) {
            received.insert(received.end(), buffer, buffer + count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            // The read end does not block, so an empty pipe ends the loop with EAGAIN instead of
            // hanging the event loop.
            break;
        }
    }
    // The callback may well delete this object, for example by ending the program.
    QPointer<TerminationSignals> self(this);
    for (int signal : received) {
        if (!self) {
            return;
        }
        if (m_onSignal) {
            m_onSignal(signal);
        }
    }
}

}  // namespace vyra
