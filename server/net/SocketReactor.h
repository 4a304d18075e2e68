#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace vyra {

// One thread that waits on many sockets with epoll and runs each socket's handler when it is
// ready. The streaming connections are watched here rather than by the user-interface thread's
// event loop, whose poll would go over every connection at every wake-up. Watches are
// edge-triggered: a handler reads until nothing is left, or returns true to be run again
// (a peer that keeps sending must not starve the others), and writability is reported only
// after a send found the socket full.
class SocketReactor {
public:
    // Runs with the epoll events that were ready; true: run me again, bytes are left.
    using Handler = std::function<bool(std::uint32_t events)>;
    using WatchId = std::uint64_t;

    // The reactor the station's streaming connections share; its thread starts on first use.
    static SocketReactor& Shared();

    SocketReactor();
    ~SocketReactor();
    SocketReactor(const SocketReactor&) = delete;
    SocketReactor& operator=(const SocketReactor&) = delete;

    // Any thread. Watches the descriptor for the epoll events (EPOLLET is added); the handler
    // runs on the reactor's thread with what was ready. 0 when epoll refused the descriptor.
    WatchId Watch(int descriptor, std::uint32_t events, Handler handler);
    // Any thread but the reactor's own: once it returns, the handler is not running and never
    // runs again. Call before closing the descriptor.
    void Unwatch(WatchId id);

private:
    struct Watched {
        int descriptor;
        std::uint32_t events;
        std::mutex running;  // held while the handler runs
        Handler handler;     // emptied by Unwatch under `running`
    };

    void Run();
    std::shared_ptr<Watched> Find(WatchId id);
    // Makes epoll report the descriptor again if it is ready now.
    void Rearm(WatchId id, const Watched& watched);

    int m_epoll = -1;
    int m_stop = -1;  // eventfd that ends the thread

    std::mutex m_lock;
    std::unordered_map<WatchId, std::shared_ptr<Watched>> m_watched;  // m_lock
    WatchId m_nextId = 1;                                             // m_lock

    std::thread m_thread;
};

}  // namespace vyra
