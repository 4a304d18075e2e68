#pragma once

#include <signal.h>

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace vyra {

// Turns SIGTERM and SIGINT into an orderly end: the handler only writes the signal number into a
// pipe, and the callback runs later in the event loop of this object's thread, where it is safe
// to save state and quit. The pipe is process-wide, so only one instance may exist at a time;
// the handlers found at construction are put back on destruction.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // Throws std::logic_error when another instance exists and std::system_error when the pipe
    // cannot be made.
    explicit TerminationSignals(std::function<void(int signal)> onSignal,
                                QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    void ReadSignals();

    std::function<void(int)> m_onSignal;
    int m_readFd = -1;
    int m_writeFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previousTerm {};
    struct sigaction m_previousInt {};
};

}  // namespace vyra
