/*
 * Puts the station's timers on Qt's event loop through a repeating QTimer, so expiries come only
 * while the creating thread runs its loop.
 */
#include "server/core/StationTimer.h"

#include <QTimer>

namespace vyra {
namespace {

class EventLoopTimer : public StationTimer {
public:
    explicit EventLoopTimer(std::function<void()> expired) {
        // The timer is also the context object, so the connection and the callback it holds end
        // with it.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(expired));
    }
    void Start(std::chrono::milliseconds period) override { m_timer.start(period); }
    void Stop() override { m_timer.stop(); }
    bool IsActive() const override { return m_timer.isActive(); }
    std::chrono::milliseconds Period() const override { return m_timer.intervalAsDuration(); }

private:
    QTimer m_timer;
};

}  // namespace

StationTimerFactory EventLoopTimers() {
    return [](std::function<void()> expired) -> std::unique_ptr<StationTimer> {
        return std::make_unique<EventLoopTimer>(std::move(expired));
    };
}

}  // namespace vyra
