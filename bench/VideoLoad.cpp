// Load on a running station's video ports: viewers per camera on 127.0.0.1, each asking for a
// frame rate and a quality, reading frames for a fixed time. Prints the frames each viewer got
// (least, median, most), the bytes received and any stream that broke its framing.
//   video_load <first port> <cameras 1-16> <viewers per camera 1-256> <rate> <qualities> <seconds>
//   video_load 6001 16 4 5 25,75 20
// Camera c listens on first port + c - 1. The qualities (comma-separated) go round the viewers
// of each camera in turn. The run ends after the given seconds (at most 600) whatever happens.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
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
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/FrameHeader.h"

namespace {

constexpr int kMaxCameras = 16;
constexpr int kMaxViewersPerCamera = 256;
constexpr int kMaxSeconds = 600;

struct Options {
    int firstPort = 0;
    int cameras = 0;
    int viewersPerCamera = 0;
    int rate = 0;
    std::vector<int> qualities;
    int seconds = 0;
};

enum class Stage { Connecting, Streaming, Done };

// One viewer and where it is in the stream: filling a header, or skipping a picture.
struct ViewerState {
    int descriptor = -1;
    int camera = 0;
    int quality = 0;
    Stage stage = Stage::Connecting;
    std::string commands;  // not yet written
    std::array<char, vyra::kFrameHeaderBytes> header{};
    std::size_t headerFill = 0;
    std::uint64_t pictureLeft = 0;
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    bool broken = false;  // framing lost
    bool failed = false;  // never connected, or the station closed it
};

std::optional<int> Number(const char* text, int low, int high) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    if (argc != 7) {
        return std::nullopt;
    }
    Options options;
    const auto port = Number(argv[1], 1, 65535);
    const auto cameras = Number(argv[2], 1, kMaxCameras);
    const auto viewers = Number(argv[3], 1, kMaxViewersPerCamera);
    const auto rate = Number(argv[4], 0, 99);
    const auto seconds = Number(argv[6], 1, kMaxSeconds);
    if (!port || !cameras || !viewers || !rate || !seconds || *port + *cameras - 1 > 65535) {
        return std::nullopt;
    }
    std::stringstream list(argv[5]);
    for (std::string item; std::getline(list, item, ',');) {
        const auto quality = Number(item.c_str(), 0, 999);
        if (!quality) {
            return std::nullopt;
        }
        options.qualities.push_back(*quality);
    }
    if (options.qualities.empty()) {
        return std::nullopt;
    }
    options.firstPort = *port;
    options.cameras = *cameras;
    options.viewersPerCamera = *viewers;
    options.rate = *rate;
    options.seconds = *seconds;
    return options;
}

void RaiseDescriptorLimit(std::size_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < wanted) {
        limit.rlim_cur = std::min<rlim_t>(wanted, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void Finish(ViewerState& viewer, int poller, bool failed) {
    if (viewer.descriptor >= 0) {
        ::epoll_ctl(poller, EPOLL_CTL_DEL, viewer.descriptor, nullptr);
        ::close(viewer.descriptor);
        viewer.descriptor = -1;
    }
    viewer.stage = Stage::Done;
    viewer.failed = viewer.failed || failed;
}

bool StartViewer(ViewerState& viewer, int port, int rate, int poller, std::size_t index) {
    viewer.descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (viewer.descriptor < 0) {
        return false;
    }
    sockaddr_in station{};
    station.sin_family = AF_INET;
    station.sin_port = htons(static_cast<std::uint16_t>(port));
    station.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(viewer.descriptor, reinterpret_cast<sockaddr*>(&station), sizeof station) != 0 &&
        errno != EINPROGRESS) {
        return false;
    }
    char lines[96];
    std::snprintf(lines, sizeof lines, "SetInternetFrameRate %02d \nSetInternetJPEGQuality %03d \n",
                  rate, viewer.quality);
    viewer.commands = lines;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT;
    event.data.u64 = index;
    return ::epoll_ctl(poller, EPOLL_CTL_ADD, viewer.descriptor, &event) == 0;
}

void WriteCommands(ViewerState& viewer, int poller, std::size_t index) {
    if (viewer.stage == Stage::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(viewer.descriptor, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            Finish(viewer, poller, true);
            return;
        }
        viewer.stage = Stage::Streaming;
    }
    const ssize_t sent =
        ::send(viewer.descriptor, viewer.commands.data(), viewer.commands.size(), MSG_NOSIGNAL);
    if (sent < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            Finish(viewer, poller, true);
        }
        return;
    }
    viewer.commands.erase(0, static_cast<std::size_t>(sent));
    if (viewer.commands.empty()) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = index;
        ::epoll_ctl(poller, EPOLL_CTL_MOD, viewer.descriptor, &event);
    }
}

// Counts the pictures in what arrived without keeping them.
void Consume(ViewerState& viewer, std::string_view bytes) {
    viewer.bytes += bytes.size();
    while (!bytes.empty() && !viewer.broken) {
        if (viewer.pictureLeft > 0) {
            const auto skip = std::min<std::uint64_t>(viewer.pictureLeft, bytes.size());
            viewer.pictureLeft -= skip;
            bytes.remove_prefix(static_cast<std::size_t>(skip));
            if (viewer.pictureLeft == 0) {
                ++viewer.frames;
            }
            continue;
        }
        const std::size_t take = std::min(viewer.header.size() - viewer.headerFill, bytes.size());
        std::copy_n(bytes.data(), take, viewer.header.data() + viewer.headerFill);
        viewer.headerFill += take;
        bytes.remove_prefix(take);
        if (viewer.headerFill == viewer.header.size()) {
            viewer.headerFill = 0;
            const auto length = vyra::ParseFrameHeader(
                std::string_view(viewer.header.data(), viewer.header.size()));
            if (!length) {
                viewer.broken = true;
            } else if (*length == 0) {
                ++viewer.frames;
            } else {
                viewer.pictureLeft = *length;
            }
        }
    }
}

void Read(ViewerState& viewer, int poller, std::vector<char>& buffer) {
    const ssize_t got = ::recv(viewer.descriptor, buffer.data(), buffer.size(), 0);
    if (got > 0) {
        Consume(viewer, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        if (viewer.broken) {
            Finish(viewer, poller, false);
        }
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        Finish(viewer, poller, true);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = ParseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: %s <first port> <cameras 1-16> <viewers per camera 1-256> <rate 0-99>"
                     " <qualities, e.g. 25,75> <seconds 1-600>\n",
                     argv[0]);
        return 2;
    }
    const std::size_t total = static_cast<std::size_t>(options->cameras) *
                              static_cast<std::size_t>(options->viewersPerCamera);
    RaiseDescriptorLimit(total + 16);

    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    if (poller < 0) {
        std::perror("epoll_create1");
        return 1;
    }
    std::vector<ViewerState> viewers(total);
    for (std::size_t index = 0; index < total; ++index) {
        ViewerState& viewer = viewers[index];
        const int withinCamera = static_cast<int>(index) % options->viewersPerCamera;
        viewer.camera = static_cast<int>(index) / options->viewersPerCamera + 1;
        viewer.quality = options->qualities[withinCamera % options->qualities.size()];
        if (!StartViewer(viewer, options->firstPort + viewer.camera - 1, options->rate, poller,
                         index)) {
            Finish(viewer, poller, true);
        }
    }

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(options->seconds);
    std::vector<char> buffer(256 * 1024);
    std::array<epoll_event, 256> events{};
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        const int ready =
            ::epoll_wait(poller, events.data(), static_cast<int>(events.size()),
                         static_cast<int>(std::min<long long>(left.count() + 1, 1000)));
        for (int i = 0; i < ready; ++i) {
            const std::size_t index = events[static_cast<std::size_t>(i)].data.u64;
            ViewerState& viewer = viewers[index];
            const std::uint32_t what = events[static_cast<std::size_t>(i)].events;
            if (viewer.stage != Stage::Done && (what & EPOLLOUT)) {
                WriteCommands(viewer, poller, index);
            }
            if (viewer.stage == Stage::Streaming && (what & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
                Read(viewer, poller, buffer);
            }
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(poller);

    std::vector<std::uint64_t> frames;
    std::uint64_t bytes = 0;
    std::uint64_t allFrames = 0;
    int failed = 0;
    int broken = 0;
    for (ViewerState& viewer : viewers) {
        frames.push_back(viewer.frames);
        bytes += viewer.bytes;
        allFrames += viewer.frames;
        failed += viewer.failed ? 1 : 0;
        broken += viewer.broken ? 1 : 0;
        if (viewer.descriptor >= 0) {
            ::close(viewer.descriptor);
        }
    }
    std::sort(frames.begin(), frames.end());
    std::printf("viewers %zu (closed or never connected %d, framing lost %d) over %.1f s\n", total,
                failed, broken, seconds);
    std::printf("frames per viewer: min %llu median %llu max %llu\n",
                static_cast<unsigned long long>(frames.front()),
                static_cast<unsigned long long>(frames[frames.size() / 2]),
                static_cast<unsigned long long>(frames.back()));
    std::printf("total frames %llu, total bytes %llu (%.2f MB/s)\n",
                static_cast<unsigned long long>(allFrames), static_cast<unsigned long long>(bytes),
                static_cast<double>(bytes) / seconds / 1e6);
    return broken > 0 ? 1 : 0;
}
