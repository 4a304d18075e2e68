// Connect bursts against a running station on 127.0.0.1, as a viewer starting sixteen cameras or
// every viewer coming back after a restart makes them.
//   connect_burst <control port> <first video port> <cameras 1-16> <viewers per camera> <controls>
// Video: cameras x viewers connects started at once; each viewer, once connected, asks for 30
// frames a second at quality 50 and waits for its first whole picture. Control: <controls>
// connects started at once; each asks for the state report and waits for its first line.
// Prints, for each burst, the times from the connect's start to the first picture or line
// (median, 90th percentile, most), how many took longer than 100 ms and than a second (a
// handshake retried after its SYN was dropped), how many never got one within 10 s, and the
// kernel's count of listen-queue overflows during the burst (TcpExt ListenOverflows). Ends
// with one "RESULT key=value" line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchArguments.h"
#include "protocol/FrameHeader.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(10);

// The listen-queue overflows the kernel counted so far in this network namespace.
std::uint64_t ListenOverflows() {
    std::ifstream netstat("/proc/net/netstat");
    std::string names;
    std::string values;
    while (std::getline(netstat, names) && std::getline(netstat, values)) {
        if (!names.starts_with("TcpExt:")) {
            continue;
        }
        std::istringstream nameWords(names);
        std::istringstream valueWords(values);
        std::string name;
        std::string value;
        while (nameWords >> name && valueWords >> value) {
            if (name == "ListenOverflows") {
                return std::strtoull(value.c_str(), nullptr, 10);
            }
        }
    }
    return 0;
}

struct Peer {
    int descriptor = -1;
    Clock::time_point started;
    bool connected = false;
    std::string request;  // written once connected
    std::string received;
    std::optional<double> answeredMs;
    bool failed = false;
};

// Starts every connect at once, then waits until each peer has what `answered` looks for.
template <typename Answered>
std::vector<Peer> Burst(const std::vector<int>& ports, const std::string& request,
                        Answered answered) {
    const int poller = ::epoll_create1(0);
    std::vector<Peer> peers(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        Peer& peer = peers[i];
        peer.descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        peer.request = request;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(ports[i]));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        peer.started = Clock::now();
        if (::connect(peer.descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
                0 &&
            errno != EINPROGRESS) {
            peer.failed = true;
            continue;
        }
        epoll_event event{};
        event.events = EPOLLIN | EPOLLOUT;
        event.data.u64 = i;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, peer.descriptor, &event);
    }
    const Clock::time_point end = Clock::now() + kDeadline;
    std::size_t open =
        std::count_if(peers.begin(), peers.end(), [](const Peer& p) { return !p.failed; });
    std::vector<epoll_event> events(256);
    while (open > 0 && Clock::now() < end) {
        const int ready = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 50);
        for (int e = 0; e < ready; ++e) {
            Peer& peer = peers[events[e].data.u64];
            if (peer.answeredMs || peer.failed) {
                continue;
            }
            if (!peer.connected && (events[e].events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(peer.descriptor, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error != 0) {
                    peer.failed = true;
                    --open;
                    continue;
                }
                peer.connected = true;
                ::send(peer.descriptor, peer.request.data(), peer.request.size(), MSG_NOSIGNAL);
                epoll_event event{};
                event.events = EPOLLIN;
                event.data.u64 = events[e].data.u64;
                ::epoll_ctl(poller, EPOLL_CTL_MOD, peer.descriptor, &event);
            }
            if (!(events[e].events & EPOLLIN)) {
                continue;
            }
            char buffer[65536];
            const ssize_t got = ::recv(peer.descriptor, buffer, sizeof buffer, 0);
            if (got <= 0) {
                if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    peer.failed = true;
                    --open;
                }
                continue;
            }
            peer.received.append(buffer, static_cast<std::size_t>(got));
            if (answered(peer.received)) {
                peer.answeredMs =
                    std::chrono::duration<double, std::milli>(Clock::now() - peer.started).count();
                --open;
            }
        }
    }
    for (Peer& peer : peers) {
        ::close(peer.descriptor);
    }
    ::close(poller);
    return peers;
}

struct Summary {
    double median = 0;
    double p90 = 0;
    double most = 0;
    std::size_t over100 = 0;
    std::size_t overSecond = 0;
    std::size_t missing = 0;
};

Summary Summarise(const std::vector<Peer>& peers) {
    Summary summary;
    std::vector<double> times;
    for (const Peer& peer : peers) {
        if (!peer.answeredMs) {
            ++summary.missing;
            continue;
        }
        times.push_back(*peer.answeredMs);
        summary.over100 += *peer.answeredMs > 100.0 ? 1 : 0;
        summary.overSecond += *peer.answeredMs > 1000.0 ? 1 : 0;
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        summary.median = times[times.size() / 2];
        summary.p90 = times[times.size() * 9 / 10];
        summary.most = times.back();
    }
    return summary;
}

void Print(const char* what, std::size_t count, const Summary& summary, std::uint64_t overflows) {
    std::printf(
        "%s: %zu connects; first answer median %.1f ms, 90%% %.1f ms, most %.1f ms; "
        "over 100 ms %zu, over 1 s %zu, none %zu; listen overflows %llu\n",
        what, count, summary.median, summary.p90, summary.most, summary.over100, summary.overSecond,
        summary.missing, static_cast<unsigned long long>(overflows));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: connect_burst <control port> <first video port> <cameras 1-16> "
                     "<viewers per camera> <controls>\n");
        return 2;
    }
    const int controlPort = vyra::bench::NumberArgument(argv[1], 1, 65535);
    const int firstVideoPort = vyra::bench::NumberArgument(argv[2], 1, 65535 - 15);
    const int cameras = vyra::bench::NumberArgument(argv[3], 1, 16);
    const int viewers = vyra::bench::NumberArgument(argv[4], 1, 1000);
    const int controls = vyra::bench::NumberArgument(argv[5], 0, 20000);

    std::vector<int> videoPorts;
    for (int camera = 0; camera < cameras; ++camera) {
        videoPorts.insert(videoPorts.end(), static_cast<std::size_t>(viewers),
                          firstVideoPort + camera);
    }
    std::uint64_t before = ListenOverflows();
    const auto video =
        Summarise(Burst(videoPorts, "SetInternetFrameRate 30 \nSetInternetJPEGQuality 050 \n",
                        [](const std::string& bytes) {
                            if (bytes.size() < vyra::kFrameHeaderBytes) {
                                return false;
                            }
                            const auto length = vyra::ParseFrameHeader(
                                std::string_view(bytes).substr(0, vyra::kFrameHeaderBytes));
                            return length && bytes.size() >= vyra::kFrameHeaderBytes + *length;
                        }));
    const std::uint64_t videoOverflows = ListenOverflows() - before;
    Print("video", videoPorts.size(), video, videoOverflows);

    before = ListenOverflows();
    const auto control = Summarise(Burst(
        std::vector<int>(static_cast<std::size_t>(controls), controlPort), "GetServerState \n",
        [](const std::string& bytes) { return bytes.find('\n') != std::string::npos; }));
    const std::uint64_t controlOverflows = ListenOverflows() - before;
    Print("control", static_cast<std::size_t>(controls), control, controlOverflows);

    std::printf(
        "RESULT video_median_ms=%.1f video_most_ms=%.1f video_over_100ms=%zu video_none=%zu "
        "video_overflows=%llu control_median_ms=%.1f control_most_ms=%.1f control_none=%zu "
        "control_overflows=%llu\n",
        video.median, video.most, video.over100, video.missing,
        static_cast<unsigned long long>(videoOverflows), control.median, control.most,
        control.missing, static_cast<unsigned long long>(controlOverflows));
    return video.missing == 0 && control.missing == 0 ? 0 : 1;
}
