/*
 * Serves JPEG pictures over HTTP from one thread, and makes and reads pictures that carry a 16-bit
 * number. Serve accepts a client and ServeClient keeps it until it leaves, is refused or the
 * server stops, so a second client waits meanwhile. The test's settings reach the thread through
 * atomics and, for the status text, a mutex. The stop event is written once and not read back, so
 * it stays readable for whichever poll the thread is in or enters next. StampedJpeg and
 * ReadPictureStamp must agree on the bar layout.
 */
#include "MjpegServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/jpeg/JpegCodec.h"
#include "protocol/Cameras.h"

namespace vyra::testing_support {
namespace {

constexpr int kStampBits = 16;
// 320 / 16 = 20 pixels a bar.
constexpr int kBarWidth = kFrameWidth / kStampBits;

std::string EncodeJpeg(const std::vector<std::uint8_t>& frame) {
    std::vector<std::uint8_t> jpeg;
    JpegCodec().EncodeBgr(frame.data(), kFrameWidth, kFrameHeight, 75, jpeg);
    return std::string(jpeg.begin(), jpeg.end());
}

bool StampBit(std::uint16_t stamp, int x, int y) {
    // Bar 0 (x from 0 to 19) takes bit 15 and bar 15 (x from 300 to 319) takes bit 0.
    const bool bit = ((stamp >> (kStampBits - 1 - x / kBarWidth)) & 1) != 0;
    return y < kFrameHeight / 2 ? bit : !bit;
}

// 1 for a bright spot, 0 for a dark one, nothing in between: the middle of a bar, a few rows.
std::optional<bool> ReadBar(const std::uint8_t* bgr, int bar, int centreRow) {
    int sum = 0;
    constexpr int kRows = 9;
    for (int row = centreRow - kRows / 2; row <= centreRow + kRows / 2; ++row) {
        // Bar 3 is read at column 3 * 20 + 10 = 70, away from its blurred edges; the + 1 picks the
        // green byte.
        sum += bgr[static_cast<std::size_t>(row) * kFrameRowBytes +
                   static_cast<std::size_t>(bar * kBarWidth + kBarWidth / 2) * 3 + 1];
    }
    const int mean = sum / kRows;
    // Compression shifts black and white a little, so there is room at both ends; a mean of 128,
    // as in the grey picture, is neither.
    if (mean < 64) {
        return false;
    }
    if (mean > 192) {
        return true;
    }
    return std::nullopt;
}

}  // namespace

std::string GreyJpeg() {
    return EncodeJpeg(std::vector<std::uint8_t>(kFrameBytes, 0x80));
}

std::string StampedJpeg(std::uint16_t stamp) {
    std::vector<std::uint8_t> frame(kFrameBytes);
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            const std::uint8_t value = StampBit(stamp, x, y) ? 0xFF : 0x00;
            std::uint8_t* pixel = &frame[static_cast<std::size_t>(y) * kFrameRowBytes +
                                         static_cast<std::size_t>(x) * 3];
            pixel[0] = pixel[1] = pixel[2] = value;
        }
    }
    return EncodeJpeg(frame);
}

std::optional<std::uint16_t> ReadPictureStamp(const std::uint8_t* bgr) {
    std::uint16_t stamp = 0;
    for (int bar = 0; bar < kStampBits; ++bar) {
        const auto upper = ReadBar(bgr, bar, kFrameHeight / 4);
        const auto lower = ReadBar(bgr, bar, kFrameHeight * 3 / 4);
        // The halves must be opposite, so a wholly white or black picture is turned down at its
        // first bar.
        if (!upper || !lower || *upper == *lower) {
            return std::nullopt;
        }
        stamp = static_cast<std::uint16_t>((stamp << 1) | (*upper ? 1 : 0));
    }
    return stamp;
}

MjpegServer::MjpegServer(std::string jpeg, int port) : m_jpeg(std::move(jpeg)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_stopEvent = ::eventfd(0, EFD_CLOEXEC);
    // Lets a new server take the port again while old connections on it are still in TIME_WAIT.
    const int reuse = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof(address);
    if (m_listener < 0 || m_stopEvent < 0 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listener, 4) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on the loopback interface");
    }
    // With port 0 the system picks one, and getsockname has put it into address by now.
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

MjpegServer::~MjpegServer() {
    m_stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_stopEvent, &one, sizeof(one));
    // The thread polls both descriptors, so they are closed after it has ended.
    m_thread.join();
    ::close(m_listener);
    ::close(m_stopEvent);
}

std::uint32_t MjpegServer::ClockNow() const {
    return static_cast<std::uint32_t>((std::chrono::steady_clock::now() - m_started) /
                                      kPictureInterval);
}

std::string MjpegServer::Url() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/video.mjpg";
}

void MjpegServer::Serve() {
    while (!m_stopping) {
        pollfd waits[] = {{m_listener, POLLIN, 0}, {m_stopEvent, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN) != 0) {
            return;
        }
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            ServeClient(client);
            ::close(client);
        }
    }
}

void MjpegServer::ServeClient(int client) {
    // Reads the request up to its blank line; what it asks for does not matter.
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd waits[] = {{client, POLLIN, 0}, {m_stopEvent, POLLIN, 0}};
        char chunk[1024];
        if (::poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN) != 0) {
            return;
        }
        const auto got = ::recv(client, chunk, sizeof(chunk), 0);
        if (got <= 0) {
            return;
        }
        request.append(chunk, static_cast<std::size_t>(got));
    }
    std::string status;
    {
        // Copied once per connection, so a later AnswerWith leaves this one as it is.
        std::lock_guard lock(m_statusLock);
        status = m_status;
    }
    const std::string header =
        status.empty()
            ? "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=picture\r\n\r\n"
            : "HTTP/1.0 " + status + "\r\nContent-Length: 0\r\n\r\n";
    const auto part = [this] {
        // The cast keeps the low 16 bits, so the stamp after 65535 is 0 again, about 44 minutes
        // in.
        const std::string jpeg =
            m_stamped ? StampedJpeg(static_cast<std::uint16_t>(ClockNow())) : m_jpeg;
        return "--picture\r\nContent-Type: image/jpeg\r\nContent-Length: " +
               std::to_string(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n";
    };
    std::string pending = header;
    // With 2 the client gets the header and two pictures before the hang; with 0 the header alone.
    int picturesLeft = m_hangAfter;  // negative: endless
    while (true) {
        pollfd waits[] = {{client, POLLOUT, 0}, {m_stopEvent, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN) != 0 ||
            (waits[0].revents & (POLLERR | POLLHUP)) != 0) {
            return;
        }
        // MSG_NOSIGNAL turns a write to a departed client into an error instead of a SIGPIPE that
        // would end the test; after a partial send the rest stays pending for the next round.
        const auto sent = ::send(client, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            return;
        }
        pending.erase(0, static_cast<std::size_t>(sent));
        if (pending.empty()) {
            if (!status.empty()) {
                return;
            }
            if (picturesLeft == 0) {
                Hang(client);
                return;
            }
            // Paced like a camera: a reader that keeps up holds no backlog of old pictures.
            pollfd stop{m_stopEvent, POLLIN, 0};
            // Doubles as the pause: 0 means the 40 ms ran out, anything else is the stop event or
            // an error.
            if (::poll(&stop, 1, static_cast<int>(kPictureInterval.count())) != 0) {
                return;
            }
            // Built after the pause so that the stamp shows the moment of sending.
            pending = part();
            --picturesLeft;
        }
    }
}

void MjpegServer::AnswerWith(std::string status) {
    std::lock_guard lock(m_statusLock);
    m_status = std::move(status);
}

// Sends nothing more; waits until the client goes or the server stops.
void MjpegServer::Hang(int client) {
    while (true) {
        // Input is read and dropped; a recv of 0 tells that the client has closed.
        pollfd waits[] = {{client, POLLIN, 0}, {m_stopEvent, POLLIN, 0}};
        char chunk[256];
        if (::poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN) != 0 ||
            ::recv(client, chunk, sizeof(chunk), 0) <= 0) {
            return;
        }
    }
}

}  // namespace vyra::testing_support
