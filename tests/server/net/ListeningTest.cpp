/*
 * Checks how the station's listeners behave when the process runs short of descriptors, using
 * loopback connections and the event loop of the test's own thread. Clients connect while that
 * loop is idle, so their connections wait in the listen queue, and each test then turns the loop
 * and counts what was accepted. The first two tests create a real shortage by opening files up to
 * a lowered process limit. The later ones hand a listener a census with invented counts and a
 * clock that stands still, so no real descriptors need to run out.
 */
#include "server/net/Listening.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "EventLoopWait.h"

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
#include "server/net/DescriptorCensus.h"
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

// The kernel completes the connection into the listen queue, so this blocking connect returns even
// though the server's event loop, on the same thread, is not running. The caller owns the
// descriptor, which is returned even when the expectation fails.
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
        // Only the soft limit goes down, to 1024 at most, which keeps the filling loop short. The
        // hard limit stays, so Release may raise the soft one again without privileges.
        lower.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, 1024);
        ::setrlimit(RLIMIT_NOFILE, &lower);
        for (int descriptor = ::open("/dev/null", O_RDONLY); descriptor >= 0;
             descriptor = ::open("/dev/null", O_RDONLY)) {
            m_held.push_back(descriptor);
        }
        // With leaveFree 32, the last 32 files opened are closed again, so 32 descriptors can
        // still be opened. With 0, none can.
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
        // Emptying the list makes a second call harmless: the destructor would otherwise close the
        // same numbers again, which may by then belong to other sockets.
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
    // Declared after the objects its lambdas refer to, so the listeners and lambdas are destroyed
    // before those objects.
    std::vector<Kind> kinds;
    auto control = std::make_unique<CInternetControlListeningSocket>();
    QObject::connect(control.get(), &CInternetControlListeningSocket::Accepted,
                     [&controlAccepted](qintptr descriptor) {
                         controlAccepted.push_back(static_cast<int>(descriptor));
                     });
    // Moving the pointer leaves the listener at the same address, so the connection made above
    // still holds.
    kinds.push_back({"control", std::move(control), [&] { return controlAccepted.size(); }});
    kinds.push_back({"video", std::make_unique<CInternetVideoListeningSocket>(fanout),
                     [&] { return fanout.Peers().size(); }});
    kinds.push_back({"http", std::make_unique<CInternetHTTPListeningSocket>(httpConnections),
                     [&] { return httpConnections.Peers().size(); }});

    for (Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(kind.listener->listen(QHostAddress::LocalHost, 0));
        const quint16 port = kind.listener->serverPort();
        // Connected before the descriptors are used up, because the client's own socket needs one
        // too.
        const int first = ConnectTo(port);
        {
            DescriptorExhaustion exhaustion;
            // The listener tries to accept and fails; the connection stays queued.
            RunUntil([] { return false; }, 200ms);
            EXPECT_EQ(kind.accepted(), 0u);
        }
        // The leftover connection must be taken by a retry, with no new connection to prompt it,
        // so the wait is measured in retry delays.
        ASSERT_TRUE(RunUntil([&] { return kind.accepted() == 1; }, 5 * kAcceptRetryDelay));
        const int second = ConnectTo(port);
        EXPECT_TRUE(RunUntil([&] { return kind.accepted() == 2; }, 5s));
        ::close(first);
        ::close(second);
        // The control listener only hands out descriptors, so the test must close them itself. For
        // the other kinds this list is empty and their count falls once the server notices that
        // the clients closed.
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
        // The clients live in this same process: five of them leave at most 27 of the 32 free
        // descriptors. An accept could still succeed, so it is the reserve that holds the
        // connections back, not a failing system call.
        for (int i = 0; i < 5; ++i) {
            peers.push_back(ConnectTo(listener.serverPort()));
        }
        // The condition never holds, so the loop runs for the full time and the retries within it
        // must hold back too.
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

// A listener of the test's own that keeps what it accepts, with the census it is given.
class KeepingListener : public StationListener {
public:
    explicit KeepingListener(DescriptorCensus& census) : StationListener(nullptr, census) {
        // Room in the queue for every peer of a test, which connects before the loop runs.
        setListenBacklogSize(1024);
        // The queue size set above counts only if it is set before listening. Port 0 lets the
        // system pick a free port.
        EXPECT_TRUE(listen(QHostAddress::LocalHost, 0));
    }
    ~KeepingListener() override {
        for (const int descriptor : accepted) {
            ::close(descriptor);
        }
    }
    std::vector<int> accepted;

protected:
    void Take(qintptr descriptor) override { accepted.push_back(static_cast<int>(descriptor)); }
};

// Opens all its connections in the constructor, before the event loop can accept any, and keeps
// them open until destroyed.
class Peers {
public:
    Peers(quint16 port, int count) {
        for (int i = 0; i < count; ++i) {
            m_descriptors.push_back(ConnectTo(port));
        }
    }
    ~Peers() {
        for (const int descriptor : m_descriptors) {
            ::close(descriptor);
        }
    }
    std::size_t Count() const { return m_descriptors.size(); }

private:
    std::vector<int> m_descriptors;
};

// Returns the same instant at every call, so a count never grows old through passing time.
DescriptorCensus::Clock StoppedClock() {
    return [] { return std::chrono::steady_clock::time_point{} + 1h; };
}

TEST(Listening, ABurstOfAcceptsCountsTheDescriptorsOnce) {
    int counts = 0;
    DescriptorCensus census(
        StoppedClock(),
        [&counts] {
            ++counts;
            return 100;
        },
        [] { return 100'000; });
    KeepingListener listener(census);
    Peers peers(listener.serverPort(), 200);
    ASSERT_TRUE(RunUntil([&] { return listener.accepted.size() == peers.Count(); }, 10s));
    // 200 accepts, yet the count function ran once: the accepts after the first rely on the
    // earlier count, which is far below the limit.
    EXPECT_EQ(counts, 1);
}

TEST(Listening, OneTurnOfTheEventLoopAcceptsABoundedShareOfTheQueue) {
    DescriptorCensus census(
        StoppedClock(), [] { return 100; }, [] { return 100'000; });
    KeepingListener listener(census);
    Peers peers(listener.serverPort(), 3 * kAcceptsPerTurn);
    // A single pass over the pending events. With three times the share queued, at least two
    // thirds must still be waiting afterwards.
    QCoreApplication::processEvents();
    EXPECT_LE(listener.accepted.size(), static_cast<std::size_t>(kAcceptsPerTurn));
    EXPECT_TRUE(RunUntil([&] { return listener.accepted.size() == peers.Count(); }, 10s))
        << "the rest in the following turns";
}

// Descriptors short from the first accept on: a listener whose owner closes connections to make
// room goes on accepting; one whose owner has none says it refuses connections and waits until
// descriptors come back.
TEST(Listening, ShortOfDescriptorsAListenerAsksForRoomBeforeItWaits) {
    constexpr int kLimit = 1000;
    for (const std::size_t room : {std::size_t{32}, std::size_t{0}}) {
        SCOPED_TRACE("room " + std::to_string(room));
        // 1000 - 125 = 875 open, which leaves 125 free. The census reads this variable by
        // reference, so changing it later changes what is counted.
        int open = kLimit - kLimit / 8;
        DescriptorCensus census(StoppedClock(), [&open] { return open; }, [] { return kLimit; });
        KeepingListener listener(census);
        int asked = 0;
        // Closes nothing and the reported count stays at 875, so only the returned number tells
        // the listener whether it may go on.
        listener.SetMakeRoom([&] {
            ++asked;
            return room;
        });
        std::vector<bool> refusing;
        listener.SetRefusing([&refusing](bool now) { refusing.push_back(now); });
        Peers peers(listener.serverPort(), 10);
        const bool allTaken = RunUntil(
            [&] { return listener.accepted.size() == peers.Count(); }, 3 * kAcceptRetryDelay);
        EXPECT_GE(asked, 1);
        EXPECT_EQ(allTaken, room > 0);
        if (room > 0) {
            EXPECT_TRUE(refusing.empty());
        } else {
            EXPECT_EQ(listener.accepted.size(), 1u);
            // Several retry delays have passed, yet there is a single entry: the listener reports
            // the change, not each failed retry.
            EXPECT_EQ(refusing, std::vector<bool>{true});
            // Now 900 are free. The census clock has not moved, so the listener must notice this
            // without that clock advancing.
            open = 100;
            EXPECT_TRUE(RunUntil([&] { return listener.accepted.size() == peers.Count(); }, 5s));
            EXPECT_EQ(refusing, (std::vector<bool>{true, false}));
        }
    }
}

}  // namespace
}  // namespace vyra
