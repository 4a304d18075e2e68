#include "server/net/Listening.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/net/ControlServer.h"
#include "server/net/HttpServer.h"
#include "server/net/VideoStream.h"

namespace vyra {
namespace {

using namespace std::chrono_literals;

class IgnoredVideoEvents : public VideoConnectionEvents {
public:
    void VideoConnected(int, const std::string&, int) override {}
    void VideoDisconnected(int, const std::string&, int) override {}
};

class IgnoredHttpEvents : public HttpConnectionEvents {
public:
    void HttpConnected(const std::string&, int) override {}
    void HttpDisconnected(const std::string&, int) override {}
};

// Runs the event loop until done() or the deadline.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

int ConnectTo(quint16 port) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(descriptor, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    return descriptor;
}

// Uses up every descriptor the process may still open but the few asked for, and gives them
// back.
class DescriptorExhaustion {
public:
    explicit DescriptorExhaustion(std::size_t leaveFree = 0) {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lower = m_saved;
        lower.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, 1024);
        ::setrlimit(RLIMIT_NOFILE, &lower);
        for (int descriptor = ::open("/dev/null", O_RDONLY); descriptor >= 0;
             descriptor = ::open("/dev/null", O_RDONLY)) {
            m_held.push_back(descriptor);
        }
        for (; leaveFree > 0 && !m_held.empty(); --leaveFree) {
            ::close(m_held.back());
            m_held.pop_back();
        }
    }
    ~DescriptorExhaustion() { Release(); }
    void Release() {
        for (const int descriptor : m_held) {
            ::close(descriptor);
        }
        m_held.clear();
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }

private:
    rlimit m_saved{};
    std::vector<int> m_held;
};

// Every kind of listener: a connection that arrives while the process has no descriptor left
// is taken as soon as descriptors are free again, and so are later ones.
TEST(Listening, ListenersAcceptAgainOnceDescriptorsAreFree) {
    std::mutex cameraLock;
    CameraStreamLimits limits;
    IgnoredVideoEvents videoEvents;
    VideoFanout fanout(1, cameraLock, limits, videoEvents);
    IgnoredHttpEvents httpEvents;
    HttpConnections httpConnections(
        [] {
            return HttpSite{"/nonexistent", "127.0.0.1", 80};
        },
        httpEvents);
    std::vector<int> controlAccepted;  // held open until the test lets them go

    struct Kind {
        std::string name;
        std::unique_ptr<QTcpServer> listener;
        std::function<std::size_t()> accepted;  // connections open on the server side
    };
    std::vector<Kind> kinds;
    auto control = std::make_unique<CInternetControlListeningSocket>();
    QObject::connect(control.get(), &CInternetControlListeningSocket::Accepted,
                     [&controlAccepted](qintptr descriptor) {
                         controlAccepted.push_back(static_cast<int>(descriptor));
                     });
    kinds.push_back({"control", std::move(control), [&] { return controlAccepted.size(); }});
    kinds.push_back({"video", std::make_unique<CInternetVideoListeningSocket>(fanout),
                     [&] { return fanout.Peers().size(); }});
    kinds.push_back({"http", std::make_unique<CInternetHTTPListeningSocket>(httpConnections),
                     [&] { return httpConnections.Peers().size(); }});

    for (Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(kind.listener->listen(QHostAddress::LocalHost, 0));
        const quint16 port = kind.listener->serverPort();
        const int first = ConnectTo(port);
        {
            DescriptorExhaustion exhaustion;
            // The listener tries to accept and fails; the connection stays queued.
            RunUntil([] { return false; }, 200ms);
            EXPECT_EQ(kind.accepted(), 0u);
        }
        ASSERT_TRUE(RunUntil([&] { return kind.accepted() == 1; }, 5 * kAcceptRetryDelay));
        const int second = ConnectTo(port);
        EXPECT_TRUE(RunUntil([&] { return kind.accepted() == 2; }, 5s));
        ::close(first);
        ::close(second);
        for (const int descriptor : controlAccepted) {
            ::close(descriptor);
        }
        controlAccepted.clear();
        // The server side lets go of them too, so the next kind starts with none open.
        EXPECT_TRUE(RunUntil([&] { return kind.accepted() == 0; }, 5s));
    }
}

TEST(Listening, PeersNeverTakeTheReserveOfDescriptors) {
    std::vector<int> accepted;
    CInternetControlListeningSocket listener;
    QObject::connect(
        &listener, &CInternetControlListeningSocket::Accepted,
        [&accepted](qintptr descriptor) { accepted.push_back(static_cast<int>(descriptor)); });
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    std::vector<int> peers;
    {
        // Fewer free than any reserve: the first connection shows the shortage, the others wait.
        DescriptorExhaustion exhaustion(32);
        EXPECT_FALSE(HasDescriptorReserve());
        for (int i = 0; i < 5; ++i) {
            peers.push_back(ConnectTo(listener.serverPort()));
        }
        RunUntil([] { return false; }, 3 * kAcceptRetryDelay);
        EXPECT_LE(accepted.size(), 1u);
    }
    EXPECT_TRUE(HasDescriptorReserve());
    EXPECT_TRUE(RunUntil([&] { return accepted.size() == peers.size(); }, 5s))
        << "every waiting connection is taken once descriptors are back";
    for (const int descriptor : peers) {
        ::close(descriptor);
    }
    for (const int descriptor : accepted) {
        ::close(descriptor);
    }
}

}  // namespace
}  // namespace vyra
