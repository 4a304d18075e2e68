// How long from a camera's first moving picture to the station's "MotionEvent 01 Start " line.
// The tool is the camera: an MJPEG camera on loopback (25 pictures a second, as a network
// camera sends them) showing a still scene, then a square crossing it. It reads the station's
// control port, turns the motion on, and measures from the moment the first moving picture has
// left its socket to the moment the Start line arrives; then it stops the motion and waits for
// the End before the next trial.
//   motion_start_latency CAMERA_PORT CONTROL_PORT TRIALS
// (bench/motion_start.sh lays out the station, starts it and runs this.)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/jpeg/JpegCodec.h"
#include "protocol/Cameras.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kPictureInterval{40};
constexpr int kMovingPictures = 50;

// A textured still scene, and the same with a 30 x 30 square at the picture's place in its run.
std::string Scene(int squareAt) {
    std::vector<std::uint8_t> bgr(vyra::kFrameBytes);
    for (int y = 0; y < vyra::kFrameHeight; ++y) {
        for (int x = 0; x < vyra::kFrameWidth; ++x) {
            const double grey = 110 + 40 * std::sin(x / 11.0) * std::cos(y / 15.0);
            const bool square = squareAt >= 0 && x >= squareAt * 6 && x < squareAt * 6 + 30 &&
                                y >= 100 && y < 130;
            std::uint8_t* pixel = &bgr[static_cast<std::size_t>(y * vyra::kFrameRowBytes + 3 * x)];
            pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint8_t>(square ? 240 : grey);
        }
    }
    vyra::JpegCodec codec;
    std::vector<std::uint8_t> jpeg;
    codec.EncodeBgr(bgr.data(), vyra::kFrameWidth, vyra::kFrameHeight, 80, jpeg);
    return std::string(jpeg.begin(), jpeg.end());
}

int Listen(int port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0) {
        std::perror("camera port");
        std::exit(1);
    }
    return listener;
}

int Connect(int port) {
    for (int attempt = 0; attempt < 300; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        ::close(fd);
        std::this_thread::sleep_for(milliseconds(100));
    }
    std::fprintf(stderr, "the station's control port did not answer\n");
    std::exit(1);
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t now = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (now <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(now);
    }
    return true;
}

// The camera: serves whoever connects (the station reconnects after a failure).
class Camera {
public:
    explicit Camera(int port) : m_listener(Listen(port)) {
        m_still = Scene(-1);
        for (int i = 0; i < kMovingPictures; ++i) {
            m_movingPictures.push_back(Scene(i));
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~Camera() {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    // Moving from the next picture on; returns when that picture has left the socket.
    Clock::time_point StartMoving() {
        std::unique_lock lock(m_lock);
        m_firstMovingSent.reset();
        m_isMoving = true;
        while (!m_firstMovingSent) {
            lock.unlock();
            std::this_thread::sleep_for(milliseconds(1));
            lock.lock();
        }
        return *m_firstMovingSent;
    }
    void StopMoving() {
        std::lock_guard guard(m_lock);
        m_isMoving = false;
    }

private:
    void Serve() {
        while (!m_stopping) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0) {
                continue;
            }
            SendAll(client,
                    "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; "
                    "boundary=picture\r\n\r\n");
            int step = 0;
            auto next = Clock::now();
            while (!m_stopping) {
                bool moving;
                {
                    std::lock_guard guard(m_lock);
                    moving = m_isMoving;
                }
                const std::string& jpeg = moving ? m_movingPictures[step++ % kMovingPictures] : m_still;
                if (!SendAll(client, "--picture\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                         std::to_string(jpeg.size()) + "\r\n\r\n" + jpeg +
                                         "\r\n")) {
                    break;
                }
                if (moving) {
                    std::lock_guard guard(m_lock);
                    if (!m_firstMovingSent) {
                        m_firstMovingSent = Clock::now();
                    }
                }
                next += kPictureInterval;
                std::this_thread::sleep_until(next);
            }
            ::close(client);
        }
    }

    int m_listener;
    std::string m_still;
    std::vector<std::string> m_movingPictures;
    std::atomic<bool> m_stopping{false};
    std::mutex m_lock;
    bool m_isMoving = false;
    std::optional<Clock::time_point> m_firstMovingSent;
    std::thread m_thread;
};

// Reads lines until one equals `line`; the moment it arrived, or nothing at the deadline.
std::optional<Clock::time_point> AwaitLine(int fd, std::string& buffer, const std::string& line,
                                          milliseconds deadline) {
    const auto until = Clock::now() + deadline;
    while (Clock::now() < until) {
        std::size_t end;
        while ((end = buffer.find('\n')) != std::string::npos) {
            const std::string got = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (got == line) {
                return Clock::now();
            }
        }
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 50) > 0) {
            char bytes[4096];
            const ssize_t count = ::recv(fd, bytes, sizeof bytes, 0);
            if (count <= 0) {
                return std::nullopt;
            }
            buffer.append(bytes, static_cast<std::size_t>(count));
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: motion_start_latency CAMERA_PORT CONTROL_PORT TRIALS\n");
        return 2;
    }
    Camera camera(std::stoi(argv[1]));
    const int control = Connect(std::stoi(argv[2]));
    std::string buffer;
    std::vector<double> latencies;
    for (int trial = 0; trial < std::stoi(argv[3]); ++trial) {
        // The detector learns the still scene first.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const Clock::time_point moved = camera.StartMoving();
        const auto started = AwaitLine(control, buffer, "MotionEvent 01 Start ", milliseconds(10000));
        camera.StopMoving();
        if (!started) {
            std::fprintf(stderr, "trial %d: no Start line within 10 s\n", trial + 1);
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(*started - moved).count());
        std::printf("trial %d: %.0f ms\n", trial + 1, latencies.back());
        if (!AwaitLine(control, buffer, "MotionEvent 01 End ", milliseconds(30000))) {
            std::fprintf(stderr, "trial %d: no End line within 30 s\n", trial + 1);
            return 1;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("RESULT trials=%zu median_ms=%.0f max_ms=%.0f\n", latencies.size(),
                latencies[latencies.size() / 2], latencies.back());
    ::close(control);
    return 0;
}
