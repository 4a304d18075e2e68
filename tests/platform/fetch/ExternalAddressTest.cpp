/*
 * Checks how the external address is read from an echo page's answer and how the finder fetches
 * that page over HTTP. Table-driven parser cases pass literal text straight to the parse function.
 * The fetch cases start a real HTTP server thread on the loopback interface, point a finder at its
 * URL, and compare the result and the requests the server recorded. Further cases use a port with
 * no listener, a server that never answers, and proxy variables in the environment. Failures must
 * return false and still overwrite the output with the loopback address, which is why most outputs
 * start as "stale".
 */
#include "platform/fetch/ExternalAddress.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/SettingsCatalogue.h"

namespace vyra {
namespace {

using namespace std::string_literals;

const std::string kEchoPage =
    "<html><head><title>Current IP Check</title></head><body>Current IP Address: "
    "81.2.69.160</body></html>";

// Filler first, so that tail starts at byte `start` of the answer.
std::string StartingAt(std::size_t start, const std::string& tail) {
    // A start of 0 gives the bare tail; a start of 600 puts the tail's first byte at index 600,
    // after 600 letters that hold no colon, dot or digit for the parser to find.
    return std::string(start, 'a') + tail;
}

// When found is false, address holds the fallback, because the parser writes its output on failure
// as well.
struct ParseCase {
    const char* name;
    std::string answer;
    bool found;
    std::string address;
};

void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.name;
}

// Numbers are looked for after the first colon. In "a:: 1..2...3.4<<" the first field is therefore
// ": 1", which is not a number and reads as 0, while the dot runs after it are skipped and give 2,
// 3 and 4. The out-of-range fields include values too big for 32 bits, so clamping has to work on
// overflow too: 99999999999 becomes 255 and -2147483649 becomes 0. The NUL case needs the s
// suffix, since a plain literal would lose everything from the NUL on before the parser saw it.
const ParseCase kParseCases[] = {
    {"EchoPage", kEchoPage, true, "81.2.69.160"},
    {"AboveRangeClampsTo255", "x: 256.99999999999.3.4<", true, "255.255.3.4"},
    {"NegativeClampsTo0", "x: 1.-7.3.-2147483649<", true, "1.0.3.0"},
    {"NonNumericReadsAsZero", "x: a.b.c.d<", true, "0.0.0.0"},
    {"NoColonLeavesNoNumbers", "Current IP Address 81.2.69.160<", false, "127.0.0.1"},
    {"OnlyThreeNumbers", "x: 1.2.3<", false, "127.0.0.1"},
    {"FourthNumberRunsToEnd", "x: 1.2.3.4", true, "1.2.3.4"},
    {"TrailingTextAfterFourth", "x: 1.2.3.4abc", true, "1.2.3.4"},
    // Only "<" ends the fourth number, so a dot there is not skipped.
    {"DotBeforeFourthNumber", "x: 1.2.3..4<", true, "1.2.3.0"},
    {"DelimiterRunsSkipped", "a:: 1..2...3.4<<", true, "0.2.3.4"},
    {"DotRunsBetweenNumbers", "a: 1..2...3.4<<", true, "1.2.3.4"},
    {"Empty", "", false, "127.0.0.1"},
    {"OnlyDelimiters", ":::", false, "127.0.0.1"},
    {"NulEndsText", "x: 1.2\0.3.4<"s, false, "127.0.0.1"},
    {"AddressPastLimit", StartingAt(600, ": 1.2.3.4<"), false, "127.0.0.1"},
    // The limit falls right after the "4" of "40".
    {"LimitCutsFourthNumber",
     StartingAt(kAddressAnswerLimit - std::string(": 10.20.30.4").size(), ": 10.20.30.40<"), true,
     "10.20.30.4"},
};

class ParseExternalAddressTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseExternalAddressTest, ReadsAddressOrFallsBack) {
    const ParseCase& c = GetParam();
    // A value that no case expects, so an output the parser leaves untouched fails the comparison
    // below.
    std::string address = "stale";
    EXPECT_EQ(ParseExternalAddress(c.answer, address), c.found);
    EXPECT_EQ(address, c.address);
}

INSTANTIATE_TEST_SUITE_P(Answers, ParseExternalAddressTest, testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Content-Length is computed from the body, so "<p>moved</p>" announces 12 bytes. Each line in
// extraHeaders must bring its own "\r\n", because the blank line that ends the head is added
// directly after it.
std::string HttpResponse(const std::string& status, const std::string& body,
                         const std::string& extraHeaders = "") {
    return "HTTP/1.0 " + status +
           "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extraHeaders + "\r\n" + body;
}

// Port and address are stored in network byte order, hence htons and htonl. Port 0 asks the kernel
// to pick a free port at bind time, and PortOf then finds out which one it chose.
sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Returns -1 on failure.
int ListenOnLoopback() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const sockaddr_in address = LoopbackAddress(0);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 8) != 0) {
        // The socket is already open when bind or listen fails, so it is closed here; the caller
        // gets just -1 and could not do it.
        close(fd);
        return -1;
    }
    return fd;
}

// Returns 0 on failure. No bound socket has that port, so callers can treat 0 as "no port".
std::uint16_t PortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

std::string UrlFor(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

// A port on which nothing listens: bound by the kernel's choice, then let go.
std::uint16_t ClosedPort() {
    const int fd = ListenOnLoopback();
    const std::uint16_t port = fd < 0 ? 0 : PortOf(fd);
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

// A one-thread HTTP server on 127.0.0.1. The n-th request gets responses[n], the last one
// repeating; with no responses it accepts connections and never answers. Every wait also watches
// a wake-up pipe, so the destructor always gets the thread back.
class LoopbackResponder {
public:
    explicit LoopbackResponder(std::vector<std::string> responses)
        : m_responses(std::move(responses)) {
        // If a step fails, the constructor returns without a thread and Running() stays false,
        // which tests assert before going on. The thread starts last because Serve() reads the
        // listener and the pipe at once.
        m_listener = ListenOnLoopback();
        if (m_listener < 0 || pipe2(m_wake.data(), O_CLOEXEC) != 0) {
            return;
        }
        m_port = PortOf(m_listener);
        m_thread = std::thread([this] { Serve(); });
    }

    ~LoopbackResponder() {
        // The thread must be joined before the descriptors are closed, or it could poll a closed
        // number or one already reused for something else. The -1 defaults let this loop also
        // clean up after a constructor that stopped halfway.
        Stop();
        for (const int fd : {m_listener, m_wake[0], m_wake[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    // The thread's lambda holds this object's address, and the descriptors have one owner, so
    // copying is ruled out.
    LoopbackResponder(const LoopbackResponder&) = delete;
    LoopbackResponder& operator=(const LoopbackResponder&) = delete;

    // Hangs up on every client still connected.
    void Stop() {
        // After the join the thread is no longer joinable, so a second call, such as the
        // destructor's after a test's own, does nothing.
        if (m_thread.joinable()) {
            const char stop = 's';
            // The byte is never read back out of the pipe. The pipe therefore stays readable, and
            // one write ends the current wait and any later one on the way out of Serve().
            [[maybe_unused]] const auto written = write(m_wake[1], &stop, 1);
            m_thread.join();
        }
    }

    bool Running() const { return m_thread.joinable() && m_port != 0; }
    std::string Url() const { return UrlFor(m_port); }

    std::vector<std::string> Requests() const {
        // The server thread may be appending at this moment, so the list is copied under the lock
        // and the caller gets a snapshot.
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    // False once the responder is told to stop.
    bool WaitFor(int fd, short events) const {
        // Slot 0 is the socket, slot 1 the wake-up pipe. There is no time limit, so without the
        // pipe a silent client would block the thread for good.
        std::array<pollfd, 2> fds = {pollfd{fd, events, 0}, pollfd{m_wake[0], POLLIN, 0}};
        while (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno != EINTR) {
                return false;
            }
        }
        // Only the pipe is examined, so a stop wins even if the socket is ready too. A hang-up or
        // error on the socket also returns true, and the recv or send that follows reports it.
        return fds[1].revents == 0;
    }

    std::string ReadRequestHead(int client) const {
        std::string head;
        std::array<char, 1024> buffer{};
        // The whole head is searched again after each read, so a blank line split across two reads
        // is still found. A client that hangs up or a stop yields whatever had arrived by then.
        while (head.find("\r\n\r\n") == std::string::npos && WaitFor(client, POLLIN)) {
            // MSG_DONTWAIT keeps the thread from blocking outside WaitFor, where the wake-up pipe
            // would go unseen; a false readiness just leads back to the wait.
            const ssize_t got = recv(client, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            head.append(buffer.data(), static_cast<std::size_t>(got));
        }
        return head;
    }

    void SendAll(int client, const std::string& data) const {
        std::size_t sent = 0;
        while (sent < data.size() && WaitFor(client, POLLOUT)) {
            // The finder hangs up early on purpose; that must not raise SIGPIPE here.
            const ssize_t put =
                send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            if (put <= 0) {
                return;
            }
            // send may take just part of the data, as with the 256 KiB body, so the next round
            // continues from this offset.
            sent += static_cast<std::size_t>(put);
        }
    }

    void Serve() {
        std::vector<int> held;
        std::size_t served = 0;
        while (WaitFor(m_listener, POLLIN)) {
            const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            if (m_responses.empty()) {
                // Unanswered clients stay open until the stop, so the finder sees silence and not
                // a closed connection.
                held.push_back(client);
                continue;
            }
            std::string request = ReadRequestHead(client);
            {
                // The request is recorded before the answer goes out, so a test that has received
                // its answer can rely on finding the request in Requests().
                std::lock_guard lock(m_mutex);
                m_requests.push_back(std::move(request));
            }
            // With two responses the indexes run 0, 1, 1 and so on. The list cannot be empty here,
            // so size() - 1 does not wrap.
            SendAll(client, m_responses[std::min(served++, m_responses.size() - 1)]);
            close(client);
        }
        for (const int fd : held) {
            close(fd);
        }
    }

    std::vector<std::string> m_responses;
    int m_listener = -1;
    std::array<int, 2> m_wake = {-1, -1};
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

constexpr std::chrono::milliseconds kShortConnect{200};
constexpr std::chrono::milliseconds kShortTotal{500};

struct FetchCase {
    const char* name;
    std::vector<std::string> responses;
    bool found;
    std::string address;
};

void PrintTo(const FetchCase& c, std::ostream* out) {
    *out << c.name;
}

// The redirect case has a second answer with a readable address ready: a finder that followed the
// redirect would return true and leave two requests instead of one.
const FetchCase kFetchCases[] = {
    {"EchoPage", {HttpResponse("200 OK", kEchoPage)}, true, "81.2.69.160"},
    // The error page carries a readable address that must not be used.
    {"NotFound", {HttpResponse("404 Not Found", "<p>x: 5.6.7.8</p>")}, false, "127.0.0.1"},
    // Far more than fits in one read, so the transfer is cut off by the finder.
    {"BodyPastLimit",
     {HttpResponse("200 OK", "<b>x: 9.8.7.6</b>" + std::string(256 * 1024, 'z'))},
     true,
     "9.8.7.6"},
    {"RedirectNotFollowed",
     {HttpResponse("302 Found", "<p>moved</p>", "Location: /moved\r\n"),
      HttpResponse("200 OK", kEchoPage)},
     false,
     "127.0.0.1"},
};

class ExternalAddressFinderTest : public testing::TestWithParam<FetchCase> {};

TEST_P(ExternalAddressFinderTest, AsksResponderOnce) {
    const FetchCase& c = GetParam();
    LoopbackResponder responder(c.responses);
    ASSERT_TRUE(responder.Running());

    // The total limit is generous, so a slow machine does not turn a good answer into a timeout.
    const ExternalAddressFinder finder(responder.Url(), kShortConnect, std::chrono::seconds(10));
    std::string address = "stale";
    EXPECT_EQ(finder.FindExternalAddress(address), c.found);
    EXPECT_EQ(address, c.address);

    const std::vector<std::string> requests = responder.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("GET / HTTP/1."));
    // The line breaks on both sides make this match the complete header line, not a longer value
    // that happens to contain the title.
    EXPECT_NE(requests[0].find("\r\nUser-Agent: " + std::string(kProductTitle) + "\r\n"),
              std::string::npos)
        << requests[0];
}

INSTANTIATE_TEST_SUITE_P(Responses, ExternalAddressFinderTest, testing::ValuesIn(kFetchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExternalAddressFinderConnectionTest, ClosedPortFallsBack) {
    const std::uint16_t port = ClosedPort();
    ASSERT_NE(port, 0);
    const ExternalAddressFinder finder(UrlFor(port), kShortConnect, kShortTotal);
    std::string address = "stale";
    EXPECT_FALSE(finder.FindExternalAddress(address));
    EXPECT_EQ(address, "127.0.0.1");
}

TEST(ExternalAddressFinderConnectionTest, SilentResponderFallsBack) {
    LoopbackResponder responder({});
    ASSERT_TRUE(responder.Running());
    const ExternalAddressFinder finder(responder.Url(), kShortConnect, kShortTotal);
    std::string address = "stale";
    // The request runs on another thread so that this one can notice a hang. The finder and the
    // address are captured by reference and are declared before the future, so they outlive it.
    auto found =
        std::async(std::launch::async, [&] { return finder.FindExternalAddress(address); });
    // A deadline far past the total timeout only turns a hang into a failure.
    const bool returned = found.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Stopping before get() matters: it closes the held connection, which releases a request still
    // waiting on it, whereas get() on its own could block forever.
    responder.Stop();
    EXPECT_TRUE(returned) << "the total timeout did not end the request";
    EXPECT_FALSE(found.get());
    EXPECT_EQ(address, "127.0.0.1");
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    void Set(const char* name, const char* value) {
        Remember(name);
        setenv(name, value, 1);
    }
    void Unset(const char* name) {
        Remember(name);
        unsetenv(name);
    }
    ~ScopedEnvironment() {
        // Undone newest first, so a name changed twice ends with its original value: Set to "1"
        // then "2" saves the original and "1", and restoring "1" first lets the original win.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }

private:
    void Remember(const char* name) {
        const char* old = std::getenv(name);
        // The old text is copied because a later setenv may invalidate the pointer from getenv. An
        // empty optional records that the variable did not exist, which differs from an empty
        // value.
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// A proxy would make the echo page report the proxy's address, so the environment's is ignored.
TEST(ExternalAddressFinderConnectionTest, IgnoresProxyFromEnvironment) {
    LoopbackResponder responder({HttpResponse("200 OK", kEchoPage)});
    ASSERT_TRUE(responder.Running());
    // A request sent through this proxy would fail to connect, so success below shows that the
    // proxy was not used.
    const std::uint16_t deadProxy = ClosedPort();
    ASSERT_NE(deadProxy, 0);

    ScopedEnvironment environment;
    const std::string proxy = "http://127.0.0.1:" + std::to_string(deadProxy);
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
        environment.Set(name, proxy.c_str());
    }
    // An inherited exception list could cover the loopback address and let the test pass even if
    // the finder did honour proxies.
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        environment.Unset(name);
    }

    const ExternalAddressFinder finder(responder.Url(), kShortConnect, kShortTotal);
    std::string address;
    EXPECT_TRUE(finder.FindExternalAddress(address));
    EXPECT_EQ(address, "81.2.69.160");
}

}  // namespace
}  // namespace vyra
