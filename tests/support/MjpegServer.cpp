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

constexpr int kPictureIntervalMs = 40;

}  // namespace

std::string GreyJpeg() {
    const std::vector<std::uint8_t> frame(kFrameBytes, 0x80);
    std::vector<std::uint8_t> jpeg;
    JpegCodec().EncodeBgr(frame.data(), kFrameWidth, kFrameHeight, 75, jpeg);
    return std::string(jpeg.begin(), jpeg.end());
}

MjpegServer::MjpegServer(std::string jpeg, int port) : m_jpeg(std::move(jpeg)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_stopEvent = ::eventfd(0, EFD_CLOEXEC);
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
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

MjpegServer::~MjpegServer() {
    m_stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_stopEvent, &one, sizeof(one));
    m_thread.join();
    ::close(m_listener);
    ::close(m_stopEvent);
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
        std::lock_guard lock(m_statusLock);
        status = m_status;
    }
    const std::string header =
        status.empty()
            ? "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=picture\r\n\r\n"
            : "HTTP/1.0 " + status + "\r\nContent-Length: 0\r\n\r\n";
    const std::string part = "--picture\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                             std::to_string(m_jpeg.size()) + "\r\n\r\n" + m_jpeg + "\r\n";
    std::string pending = header;
    int picturesLeft = m_hangAfter;  // negative: endless
    while (true) {
        pollfd waits[] = {{client, POLLOUT, 0}, {m_stopEvent, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN) != 0 ||
            (waits[0].revents & (POLLERR | POLLHUP)) != 0) {
            return;
        }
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
            if (::poll(&stop, 1, kPictureIntervalMs) != 0) {
                return;
            }
            pending = part;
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
        pollfd waits[] = {{client, POLLIN, 0}, {m_stopEvent, POLLIN, 0}};
        char chunk[256];
        if (::poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN) != 0 ||
            ::recv(client, chunk, sizeof(chunk), 0) <= 0) {
            return;
        }
    }
}

}  // namespace vyra::testing_support
