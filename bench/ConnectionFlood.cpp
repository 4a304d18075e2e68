// A connection flood against a running station on 127.0.0.1, as a stranger who never presents
// the access code makes it: one thread per port connects and closes again as fast as it can,
// without a word, for the given seconds.
//   connection_flood <seconds> <port> [<port> ...]
// Ends with one "RESULT connections=N refused=N" line: the connections made and those the
// station did not take (connect failed).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "bench/BenchArguments.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Counts {
    std::atomic<std::uint64_t> connections{0};
    std::atomic<std::uint64_t> refused{0};
};

void Flood(int port, Clock::time_point end, Counts& counts) {
    sockaddr_in station{};
    station.sin_family = AF_INET;
    station.sin_port = htons(static_cast<std::uint16_t>(port));
    station.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (Clock::now() < end) {
        const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
        if (descriptor < 0) {
            ++counts.refused;
            continue;
        }
        if (::connect(descriptor, reinterpret_cast<sockaddr*>(&station), sizeof station) == 0) {
            ++counts.connections;
        } else {
            ++counts.refused;
        }
        ::close(descriptor);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: connection_flood <seconds> <port> [<port> ...]\n");
        return 2;
    }
    const int seconds = vyra::bench::NumberArgument(argv[1], 1, 3600);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    Counts counts;
    std::vector<std::thread> threads;
    for (int i = 2; i < argc; ++i) {
        threads.emplace_back(Flood, vyra::bench::NumberArgument(argv[i], 1, 65535), end,
                             std::ref(counts));
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::printf("RESULT connections=%llu refused=%llu\n",
                static_cast<unsigned long long>(counts.connections.load()),
                static_cast<unsigned long long>(counts.refused.load()));
    return 0;
}
