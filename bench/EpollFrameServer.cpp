// The floor for the station's video ports: one thread and epoll, with the same 16-byte header,
// the same command lines, the same pacing by frame counting and the same rule for a socket that
// takes only part of a frame (the rest goes first, frames meanwhile are skipped). By default it
// sends pictures made before it starts (320 x 240 scenes encoded once at each quality step), so
// what it costs per delivered frame is the cost of serving viewers and nothing else; with
// --encode it converts and transforms each frame once and compresses it once per quality step
// in use, as the station does, so the two do the same job. --scenes takes each camera's pictures
// from DIR/cameraNN.bgr (raw 320 x 240 BGR pictures one after the other, such as a test source's),
// so that both encode and send what the station's cameras show; without it every camera has the
// same drawn scenes.
//   epoll_frame_server [--encode] [--scenes DIR] <first port> <cameras 1-16>
//                      <capture rate 1-30> <seconds>
// Camera c listens on 127.0.0.1, first port + c - 1. Ends after the seconds or on SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/BenchArguments.h"
#include "platform/jpeg/JpegCodec.h"
#include "protocol/FrameHeader.h"
#include "protocol/VideoCommands.h"
#include "server/net/VideoStream.h"

namespace {

// The station's own list is used by reference, not copied, so the picture tables, the encodings
// and the quality limit handed to the command parser follow it when it changes. Its size also
// fixes array dimensions at compile time.
constexpr const auto& kQualitySteps = vyra::kVideoQualitySteps;

// Where the pictures of the step the station serves a viewer's quality at are kept.
std::size_t StepIndexOf(int quality) {
    // Callers use the result as an array index without a check. It stays in range as long as
    // VideoQualityStep answers with a member of kQualitySteps; another value would give size(),
    // one past the last slot.
    return static_cast<std::size_t>(
        std::find(kQualitySteps.begin(), kQualitySteps.end(), vyra::VideoQualityStep(quality)) -
        kQualitySteps.begin());
}
// The most pictures a camera keeps, whether drawn or read from a file; what a file holds beyond
// them is not read.
constexpr int kScenes = 30;
// One raw picture is 230,400 bytes, which is also the unit a scene file is read in.
constexpr std::size_t kSceneBytes = 320 * 240 * 3;
// A line may hold this many bytes without a newline; the next byte closes the connection, so a
// viewer that sends no newline cannot make the server's memory grow without end.
constexpr std::size_t kMaxCommandLine = 64 * 1024;
constexpr int kHighestRate = 30;

using Frame = std::vector<std::uint8_t>;  // header and JPEG
using SharedFrame = std::shared_ptr<const Frame>;
using Scenes = std::vector<std::vector<std::uint8_t>>;  // BGR pictures

// Shading with texture that moves from scene to scene, like a camera's test picture.
std::vector<std::uint8_t> Scene(int index) {
    std::vector<std::uint8_t> bgr(320 * 240 * 3);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            std::uint8_t* pixel = &bgr[(y * 320 + x) * 3];
            // The bar is 24 pixels wide, moves 11 pixels to the left with each index and wraps
            // round: at index 0 it covers x 0 to 23, at index 1 it covers x 0 to 12 and 309 to
            // 319.
            const bool bar = (x + 11 * index) % 320 < 24;
            // The factors keep the channels within a byte without clamping: 319 * 0.7 is 223.3, y
            // ends at 239, and (319 + 239) * 0.45 is 251.1.
            pixel[0] = static_cast<std::uint8_t>(bar ? 250 : x * 0.7);
            pixel[1] = static_cast<std::uint8_t>(y);
            pixel[2] = static_cast<std::uint8_t>((x + y) * 0.45);
        }
    }
    return bgr;
}

// The camera's pictures from the folder, or the drawn scenes.
Scenes ScenesOf(const std::string& folder, int camera) {
    Scenes scenes;
    if (folder.empty()) {
        for (int index = 0; index < kScenes; ++index) {
            scenes.push_back(Scene(index));
        }
        return scenes;
    }
    char name[32];
    std::snprintf(name, sizeof name, "/camera%02d.bgr", camera);
    std::ifstream file(folder + name, std::ios::binary);
    std::vector<std::uint8_t> bgr(kSceneBytes);
    // A read that gets less than a whole picture fails the stream, so a cut-off last picture is
    // dropped rather than kept with old bytes in its tail.
    while (scenes.size() < kScenes &&
           file.read(reinterpret_cast<char*>(bgr.data()), static_cast<long>(bgr.size()))) {
        scenes.push_back(bgr);
    }
    // A file that cannot be opened and one shorter than a picture both end the tool here.
    // SendFrame takes its counter modulo the number of scenes, so an empty list must not get past
    // this point.
    if (scenes.empty()) {
        std::fprintf(stderr, "no pictures in %s%s\n", folder.c_str(), name);
        std::exit(1);
    }
    return scenes;
}

// The header and the picture the codec prepared last, at one quality.
SharedFrame Encoded(vyra::JpegCodec& codec, int quality) {
    thread_local std::vector<std::uint8_t> jpeg(vyra::JpegCodec::MaxEncodedBytes(320, 240));
    const std::size_t length = codec.EncodePreparedInto(quality, jpeg.data(), jpeg.size());
    const auto header = vyra::MakeFrameHeader(static_cast<std::uint32_t>(length));
    auto frame = std::make_shared<Frame>(header.size() + length);
    std::copy(header.begin(), header.end(), frame->begin());
    std::copy_n(jpeg.begin(), length, frame->begin() + static_cast<long>(header.size()));
    return frame;
}

// A viewer has rate 1 and quality 25 until its commands arrive. While pending is null the stream
// stands at a frame boundary and a new frame may start. While it is set, nothing but its remaining
// bytes may be written, or the viewer would lose its place in the stream.
struct Connection {
    int descriptor = -1;
    int camera = 0;
    int rate = 1;
    int quality = 25;
    std::string line;
    SharedFrame pending;  // the frame the socket took only part of
    std::size_t pendingSent = 0;
};

class FrameServer {
public:
    FrameServer(int firstPort, int cameras, int captureRate, bool encode,
                const std::string& sceneFolder)
        : m_poller(::epoll_create1(0)), m_captureRate(captureRate), m_encode(encode) {
        for (int camera = 1; camera <= cameras; ++camera) {
            Camera& pictures = m_cameras[static_cast<std::size_t>(camera - 1)];
            pictures.scenes = ScenesOf(sceneFolder, camera);
            if (m_encode) {
                continue;
            }
            for (const auto& scene : pictures.scenes) {
                Prepare(pictures, scene);
                for (std::size_t step = 0; step < kQualitySteps.size(); ++step) {
                    pictures.made[step].push_back(Encoded(pictures.codec, kQualitySteps[step]));
                }
            }
        }
        for (int camera = 1; camera <= cameras; ++camera) {
            const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            const int on = 1;
            ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(firstPort + camera - 1));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(listener, SOMAXCONN) != 0) {
                std::perror("listen");
                std::exit(1);
            }
            m_listeners[listener] = camera;
            Watch(listener, EPOLLIN);
        }
    }

    void Run(int seconds) {
        const int ticker = ::timerfd_create(CLOCK_MONOTONIC, 0);
        const long period = 1'000'000'000L / m_captureRate;
        itimerspec every{{0, period}, {0, period}};
        ::timerfd_settime(ticker, 0, &every, nullptr);
        Watch(ticker, EPOLLIN);
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTERM);
        // Both signals are blocked so that their default action does not kill the process; they
        // then arrive as a readable descriptor in the same epoll loop.
        sigaddset(&stop, SIGINT);
        ::sigprocmask(SIG_BLOCK, &stop, nullptr);
        const int stopSignals = ::signalfd(-1, &stop, 0);
        Watch(stopSignals, EPOLLIN);
        // The run is measured in ticks: 10 seconds at 30 a second are 300. The limit is tested
        // between batches of events, so ticks caught up within one batch may pass it.
        const std::uint64_t lastTick = static_cast<std::uint64_t>(seconds) * m_captureRate;
        std::array<epoll_event, 256> events{};
        for (std::uint64_t tick = 0; tick < lastTick;) {
            const int ready = ::epoll_wait(m_poller, events.data(), events.size(), -1);
            for (int i = 0; i < ready; ++i) {
                const int descriptor = events[i].data.fd;
                if (descriptor == stopSignals) {
                    return;
                }
                if (descriptor == ticker) {
                    std::uint64_t expirations = 0;
                    ::read(ticker, &expirations, sizeof expirations);
                    // The timer's read gives the number of periods since the last read. After a
                    // stall of three periods three counters are sent in turn, so the count keeps
                    // up with the clock and no number is skipped.
                    for (std::uint64_t e = 0; e < expirations; ++e) {
                        SendFrame(static_cast<std::uint32_t>(tick++));
                    }
                } else if (const auto listener = m_listeners.find(descriptor);
                           listener != m_listeners.end()) {
                    Accept(descriptor, listener->second);
                } else if (const auto found = m_connections.find(descriptor);
                           found != m_connections.end()) {
                    Serve(*found->second, events[i].events);
                }
            }
        }
    }

private:
    // Events are level-triggered, so input left in a socket is reported again by the next wait.
    // Serve relies on this, as it reads at most one buffer per event.
    void Watch(int descriptor, std::uint32_t what) {
        epoll_event event{};
        event.events = what;
        event.data.fd = descriptor;
        ::epoll_ctl(m_poller, EPOLL_CTL_ADD, descriptor, &event);
    }
    void Rewatch(Connection& connection) {
        epoll_event event{};
        // Writability is watched just while a rest is waiting. An idle socket is nearly always
        // writable, so a standing EPOLLOUT would make Run spin. Callers must therefore change
        // pending before they call this.
        event.events = connection.pending ? EPOLLIN | EPOLLOUT : EPOLLIN;
        event.data.fd = connection.descriptor;
        ::epoll_ctl(m_poller, EPOLL_CTL_MOD, connection.descriptor, &event);
    }

    void Accept(int listener, int camera) {
        // One event can stand for several waiting viewers, so the queue is emptied until accept4
        // fails. This needs the non-blocking listener; a blocking one would stop the whole server
        // here.
        for (;;) {
            const int descriptor = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
            if (descriptor < 0) {
                return;
            }
            // Without Nagle's algorithm the short tail of a frame is not held back until earlier
            // data is acknowledged.
            const int on = 1;
            ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            auto connection = std::make_unique<Connection>();
            connection->descriptor = descriptor;
            connection->camera = camera;
            Watch(descriptor, EPOLLIN);
            m_connections[descriptor] = std::move(connection);
        }
    }

    void Close(Connection& connection) {
        // The descriptor is copied because the erase below destroys the connection. Callers must
        // return without touching their reference again, and a loop over m_connections must not
        // call this.
        const int descriptor = connection.descriptor;
        ::epoll_ctl(m_poller, EPOLL_CTL_DEL, descriptor, nullptr);
        ::close(descriptor);
        m_connections.erase(descriptor);
    }

    void Serve(Connection& connection, std::uint32_t what) {
        if (what & EPOLLOUT) {
            SendRest(connection);
        }
        // Hang-ups and errors go on to recv as well, which reports them as end of stream or as a
        // failure and so leads to Close.
        if (!(what & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
            return;
        }
        char buffer[8192];
        const ssize_t got = ::recv(connection.descriptor, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            Close(connection);
            return;
        }
        // Commands may come in pieces or several at once; the connection's line keeps the
        // unfinished part for the next call. After EAGAIN got is -1 and the loop does not run.
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] != '\n') {
                if (connection.line.size() == kMaxCommandLine) {
                    Close(connection);
                    return;
                }
                connection.line.push_back(buffer[i]);
                continue;
            }
            // A line the parser does not accept changes neither setting and is cleared like the
            // others.
            if (const auto command =
                    vyra::ParseVideoCommand(connection.line, kHighestRate, kQualitySteps.back())) {
                (command->setting == vyra::VideoCommand::Setting::FrameRate ? connection.rate
                                                                            : connection.quality) =
                    command->value;
            }
            connection.line.clear();
        }
    }

    void SendRest(Connection& connection) {
        const Frame& frame = *connection.pending;
        const ssize_t sent =
            ::send(connection.descriptor, frame.data() + connection.pendingSent,
                   frame.size() - connection.pendingSent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            connection.pendingSent += static_cast<std::size_t>(sent);
            if (connection.pendingSent == frame.size()) {
                // The frame is released first because Rewatch looks at pending to decide whether
                // to go on watching for room.
                connection.pending = nullptr;
                Rewatch(connection);
            }
        }
    }

    void SendFrame(std::uint32_t counter) {
        // This frame's encodings per camera and step, made on first need; a camera's steps share
        // one colour conversion and one transform, as in the station.
        std::array<std::array<SharedFrame, kQualitySteps.size()>, 16> encoded;
        std::array<bool, 16> prepared{};
        for (auto& [descriptor, connection] : m_connections) {
            if (connection->rate <= 0 || connection->pending) {
                continue;
            }
            const int step =
                m_captureRate < connection->rate ? 1 : m_captureRate / connection->rate;
            if (counter % static_cast<std::uint32_t>(step) != 0) {
                continue;
            }
            Camera& camera = m_cameras[static_cast<std::size_t>(connection->camera - 1)];
            const std::size_t index = StepIndexOf(connection->quality);
            const std::size_t scene = counter % camera.scenes.size();
            const auto cameraIndex = static_cast<std::size_t>(connection->camera - 1);
            SharedFrame& frame = encoded[cameraIndex][index];
            if (!frame && m_encode) {
                if (!prepared[cameraIndex]) {
                    Prepare(camera, camera.scenes[scene]);
                    prepared[cameraIndex] = true;
                }
                frame = Encoded(camera.codec, kQualitySteps[index]);
            } else if (!frame) {
                frame = camera.made[index][scene];
            }
            const ssize_t sent =
                ::send(descriptor, frame->data(), frame->size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0 && static_cast<std::size_t>(sent) < frame->size()) {
                connection->pending = frame;
                connection->pendingSent = static_cast<std::size_t>(sent);
                Rewatch(*connection);
            }
        }
    }

    struct Camera {
        Scenes scenes;
        // Each camera's codec holds the transform of its scene being encoded.
        vyra::JpegCodec codec;
        std::vector<std::uint8_t> planes = std::vector<std::uint8_t>(
            vyra::JpegCodec::Yuv420Bytes(320, 240));  // the colours of that scene
        std::array<std::vector<SharedFrame>, kQualitySteps.size()> made;  // without --encode
    };

    static void Prepare(Camera& camera, const std::vector<std::uint8_t>& bgr) {
        camera.codec.BgrToYuv420(bgr.data(), 320, 240, camera.planes.data());
        camera.codec.PrepareYuv420(camera.planes.data(), 320, 240);
    }

    int m_poller;
    int m_captureRate;
    bool m_encode;
    std::array<Camera, 16> m_cameras;
    std::unordered_map<int, int> m_listeners;  // descriptor -> camera
    std::unordered_map<int, std::unique_ptr<Connection>> m_connections;
};

}  // namespace

int main(int argc, char** argv) {
    bool encode = false;
    std::string sceneFolder;
    int first = 1;
    // Options must come before the numbers. An unknown option, or --scenes with nothing after it,
    // stops the loop and stays among the plain arguments, where the count or the number check
    // turns it down.
    for (; first < argc && argv[first][0] == '-' && argv[first][1] == '-'; ++first) {
        const std::string option = argv[first];
        if (option == "--encode") {
            encode = true;
        } else if (option == "--scenes" && first + 1 < argc) {
            sceneFolder = argv[++first];
        } else {
            break;
        }
    }
    if (argc - first != 4) {
        std::fprintf(stderr,
                     "usage: epoll_frame_server [--encode] [--scenes DIR] <first port> "
                     "<cameras 1-16> <capture rate 1-30> <seconds>\n");
        return 2;
    }
    // The highest first port is 65520, so that a sixteenth camera still gets a valid port, 65535.
    FrameServer server(vyra::bench::NumberArgument(argv[first], 1, 65535 - 15),
                       vyra::bench::NumberArgument(argv[first + 1], 1, 16),
                       vyra::bench::NumberArgument(argv[first + 2], 1, kHighestRate), encode,
                       sceneFolder);
    server.Run(vyra::bench::NumberArgument(argv[first + 3], 1, 3600));
    return 0;
}
