#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vyra {

// A repeating timer of the station's own (the clock tick, the free-space watch, the hourly
// rollover). The station runs on Qt's event loop; tests make timers of their own and move
// time on by hand, so an hour of the station takes no hour of the test.
class StationTimer {
public:
    virtual ~StationTimer() = default;
    // Starts the timer anew: the first expiry is one period from now.
    virtual void Start(std::chrono::milliseconds period) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
    virtual std::chrono::milliseconds Period() const = 0;
};

// Makes a timer that calls expired on the user-interface thread at every expiry.
using StationTimerFactory =
    std::function<std::unique_ptr<StationTimer>(std::function<void()> expired)>;

// Timers of Qt's event loop.
StationTimerFactory EventLoopTimers();

}  // namespace vyra
