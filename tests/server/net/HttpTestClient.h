#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// A plain HTTP client for tests of the station's HTTP port, and serving the port from the test's
// own thread while the client runs on another.
namespace vyra::http_test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A blocking client on the loopback address.
class Client {
public:
    // A receive buffer as small as receiveBuffer bytes (0: the system's) makes a slow reader.
    // The client comes from the loopback address source ("127.0.0.9"), or the system's choice.
    explicit Client(quint16 port, int receiveBuffer = 0, const char* source = nullptr)
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (receiveBuffer > 0) {
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        if (source != nullptr) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &local.sin_addr);
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~Client() { ::close(m_fd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void NoDelay() {
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }

    int LocalPort() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Appends what arrives within the limit; false once the server closed or nothing came.
    bool Receive(std::string& bytes, std::chrono::milliseconds limit) {
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) {
            return false;
        }
        char buffer[16384];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    // Everything until the server closes; nothing when it stays open past the limit.
    std::optional<std::string> ReadToEnd(std::chrono::milliseconds limit) {
        std::string bytes;
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) {
                continue;
            }
            char buffer[16384];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                bytes.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                return bytes;
            }
        }
        return std::nullopt;
    }

private:
    int m_fd;
};

struct Response {
    std::string status;  // the status line without "HTTP/1.0 "
    std::map<std::string, std::string> headers;
    std::string body;
    bool closed = false;  // the server ended the connection

    std::string Header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? "" : found->second;
    }
};

inline Response ParseResponse(const std::optional<std::string>& bytes) {
    Response response;
    if (!bytes) {
        return response;
    }
    response.closed = true;
    const std::size_t headEnd = bytes->find("\r\n\r\n");
    const std::string head = bytes->substr(0, headEnd);
    if (headEnd != std::string::npos) {
        response.body = bytes->substr(headEnd + 4);
    }
    std::size_t start = 0;
    while (start < head.size()) {
        std::size_t end = head.find("\r\n", start);
        end = end == std::string::npos ? head.size() : end;
        const std::string line = head.substr(start, end - start);
        if (start == 0) {
            response.status = line.rfind("HTTP/1.0 ", 0) == 0 ? line.substr(9) : "?" + line;
        } else if (const std::size_t colon = line.find(": "); colon != std::string::npos) {
            response.headers[line.substr(0, colon)] = line.substr(colon + 2);
        }
        start = end + 2;
    }
    return response;
}

// Serves from this thread until the condition holds or the limit passes.
inline bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QTimer wake;
    wake.start(5);
    const auto deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return done();
}

// Runs the client on its own thread while this thread serves. Clients bound their own waits.
template <typename Function>
auto WhileServing(Function client) -> decltype(client()) {
    auto result = std::async(std::launch::async, std::move(client));
    ServeUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, 120s);
    return result.get();
}

}  // namespace vyra::http_test
