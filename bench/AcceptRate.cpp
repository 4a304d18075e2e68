// How fast a running station on 127.0.0.1 takes new control connections while it already holds
// many: HELD control connections are opened first and kept (idle once each had its report),
// then BURST connections at once, each asking for the state report; the rate is how many got
// their first line per second, from the burst's start until the last one did. Meanwhile one more connection, opened right after
// the burst as its owner would, times its own report. With --term the station is then sent
// SIGTERM in the middle of a second burst, and the time until it has ended is taken.
//   accept_rate PID CONTROL_PORT HELD BURST [--term]
// Ends with one "RESULT key=value" line; exit status 1 when the held connections could not be
// opened or a burst was not answered within its time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/LoopbackPeers.h"

namespace {

using namespace vyra::bench;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kMaxConnections = 60000;
constexpr int kHoldBatch = 1000;
constexpr auto kHoldTimeout = 900s;
constexpr auto kBurstTimeout = 120s;
constexpr auto kEndTimeout = 120s;
constexpr std::string_view kRequest = "GetServerState \n";

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Whether the process is gone (or only waits to be reaped).
bool Ended(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return true;
    }
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

// Connections driven by one epoll set: each connects, sends the request if it has one and
// counts as answered at its first line.
class Connections {
public:
    Connections() : m_poller(::epoll_create1(EPOLL_CLOEXEC)) {}
    ~Connections() {
        for (const Connection& connection : m_connections) {
            ::close(connection.descriptor);
        }
        ::close(m_poller);
    }

    // The index of the new connection, or -1. The connections come from 200 loopback addresses
    // in turn, so that tens of thousands of them never run out of local ports.
    int Open(int port, bool ask) {
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Loopback(port);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + m_connections.size() % 200);
        const int on = 1;
        ::setsockopt(descriptor, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
        if (descriptor < 0 ||
            ::bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
                 0 &&
             errno != EINPROGRESS)) {
            std::perror("connect");
            if (descriptor >= 0) {
                ::close(descriptor);
            }
            return -1;
        }
        epoll_event event{};
        event.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
        event.data.u64 = m_connections.size();
        ::epoll_ctl(m_poller, EPOLL_CTL_ADD, descriptor, &event);
        m_connections.push_back({descriptor, ask, false, false, Clock::now(), {}});
        return static_cast<int>(m_connections.size() - 1);
    }

    void Poll(int milliseconds) {
        std::array<epoll_event, 512> events{};
        const int ready =
            ::epoll_wait(m_poller, events.data(), static_cast<int>(events.size()), milliseconds);
        for (int i = 0; i < ready; ++i) {
            const epoll_event& event = events[static_cast<std::size_t>(i)];
            Connection& connection = m_connections[event.data.u64];
            if (!connection.sent && (event.events & EPOLLOUT)) {
                connection.sent = true;
                if (connection.ask) {
                    ::send(connection.descriptor, kRequest.data(), kRequest.size(), MSG_NOSIGNAL);
                }
                epoll_event reading{};
                reading.events = EPOLLIN | EPOLLRDHUP;
                reading.data.u64 = event.data.u64;
                ::epoll_ctl(m_poller, EPOLL_CTL_MOD, connection.descriptor, &reading);
            }
            if (event.events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                Drain(connection);
            }
        }
    }

    std::size_t Answered(std::size_t from, std::size_t to) const {
        return static_cast<std::size_t>(
            std::count_if(m_connections.begin() + static_cast<std::ptrdiff_t>(from),
                          m_connections.begin() + static_cast<std::ptrdiff_t>(to),
                          [](const Connection& c) { return c.answeredAt.has_value(); }));
    }
    std::optional<Clock::time_point> AnsweredAt(std::size_t index) const {
        return m_connections[index].answeredAt;
    }
    std::size_t Size() const { return m_connections.size(); }

private:
    struct Connection {
        int descriptor;
        bool ask;
        bool sent;
        bool ended;
        Clock::time_point openedAt;
        std::optional<Clock::time_point> answeredAt;
    };

    void Drain(Connection& connection) {
        const bool open = DrainSocket(connection.descriptor, [&](std::string_view bytes) {
            if (!connection.answeredAt && bytes.find('\n') != std::string_view::npos) {
                connection.answeredAt = Clock::now();
            }
        });
        if (!open) {
            connection.ended = true;
            ::epoll_ctl(m_poller, EPOLL_CTL_DEL, connection.descriptor, nullptr);
        }
    }

    const int m_poller;
    std::vector<Connection> m_connections;
};

struct Burst {
    double seconds = 0;
    std::size_t answered = 0;
    std::optional<double> ownerMs;
};

// BURST asking connections at once and the owner's right after them; waits for all of them.
Burst RunBurst(Connections& connections, int port, int count) {
    const std::size_t first = connections.Size();
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        connections.Open(port, true);
    }
    const auto ownerStart = Clock::now();
    const int owner = connections.Open(port, true);
    const std::size_t last = connections.Size();
    const auto deadline = start + kBurstTimeout;
    while (connections.Answered(first, last) < last - first && Clock::now() < deadline) {
        connections.Poll(10);
    }
    Burst burst;
    burst.answered = connections.Answered(first, last - 1);
    Clock::time_point end = start;
    for (std::size_t i = first; i + 1 < last; ++i) {
        if (const auto at = connections.AnsweredAt(i)) {
            end = std::max(end, *at);
        }
    }
    burst.seconds = Seconds(end - start);
    if (owner >= 0) {
        if (const auto at = connections.AnsweredAt(static_cast<std::size_t>(owner))) {
            burst.ownerMs = Seconds(*at - ownerStart) * 1000;
        }
    }
    return burst;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && !(argc == 6 && std::string_view(argv[5]) == "--term")) {
        std::fprintf(stderr, "usage: %s PID CONTROL_PORT HELD BURST [--term]\n", argv[0]);
        return 2;
    }
    const int pid = NumberArgument(argv[1], 1, 1 << 22);
    const int port = NumberArgument(argv[2], 1, 65535);
    const int held = NumberArgument(argv[3], 0, kMaxConnections);
    const int burstSize = NumberArgument(argv[4], 1, kMaxConnections);
    const bool term = argc == 6;
    RaiseDescriptorLimit(std::numeric_limits<std::size_t>::max());

    // Each held connection asks for the report once, so that it is known to be taken, and is
    // idle from then on. In batches, each answered before the next: more at once than the
    // station's queue holds would wait for the kernel's retries of their handshakes, and an
    // older station takes minutes.
    Connections connections;
    const auto holdStart = Clock::now();
    for (int opened = 0; opened < held;) {
        const int batch = std::min(kHoldBatch, held - opened);
        for (int i = 0; i < batch; ++i) {
            if (connections.Open(port, true) < 0) {
                return 1;
            }
        }
        opened += batch;
        while (connections.Answered(0, connections.Size()) < static_cast<std::size_t>(opened) &&
               Clock::now() - holdStart < kHoldTimeout) {
            connections.Poll(50);
        }
    }
    const auto holding = static_cast<int>(connections.Answered(0, connections.Size()));
    std::printf("holding %d idle control connections (%.1f s to open), station: %d descriptors\n",
                holding, Seconds(Clock::now() - holdStart), OpenDescriptors(pid));
    if (holding < held) {
        std::fprintf(stderr, "the station took only %d of %d\n", holding, held);
        return 1;
    }

    const Burst burst = RunBurst(connections, port, burstSize);
    const double rate = burst.seconds > 0 ? static_cast<double>(burst.answered) / burst.seconds : 0;
    std::printf(
        "burst of %d: %zu answered in %.2f s, %.0f accepted and answered a second; the owner's"
        " report after it: %s\n",
        burstSize, burst.answered, burst.seconds, rate,
        burst.ownerMs ? (std::to_string(*burst.ownerMs) + " ms").c_str() : "none");

    std::optional<double> endMs;
    if (term) {
        for (int i = 0; i < burstSize; ++i) {
            connections.Open(port, true);
        }
        connections.Poll(0);
        const auto sent = Clock::now();
        ::kill(pid, SIGTERM);
        while (!Ended(pid) && Clock::now() - sent < kEndTimeout) {
            connections.Poll(5);
        }
        if (Ended(pid)) {
            endMs = Seconds(Clock::now() - sent) * 1000;
        }
        std::printf("SIGTERM during a second burst: ended after %s\n",
                    endMs ? (std::to_string(*endMs) + " ms").c_str() : "not within 120 s");
    }
    const bool good =
        burst.answered == static_cast<std::size_t>(burstSize) && burst.ownerMs && (!term || endMs);
    std::printf(
        "RESULT held=%d burst=%d answered=%zu seconds=%.3f accepts_per_second=%.0f"
        " owner_ms=%.1f end_ms=%.0f ok=%d\n",
        holding, burstSize, burst.answered, burst.seconds, rate, burst.ownerMs.value_or(-1),
        endMs.value_or(-1), good ? 1 : 0);
    return good ? 0 : 1;
}
