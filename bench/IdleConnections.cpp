// Many idle connections held open against a running station on 127.0.0.1: control connections,
// then video connections at rate 0, for a fixed time. Checks that none of them is closed, that
// the station keeps them all (its descriptor count) and that a fresh control connection still
// gets the "GetServerState" report; prints the station's memory before and after, per
// connection.
//   idle_connections PID CONTROL_PORT FIRST_VIDEO_PORT CAMERAS CONTROL_CONNECTIONS
//                    VIDEO_PER_CAMERA HOLD_SECONDS
//   idle_connections 4242 2270 2271 16 1000 50 10
// Ends with one "RESULT key=value" line; exit status 1 when a connection was lost or the report
// did not come.
#include <arpa/inet.h>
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
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/LoopbackPeers.h"

namespace {

using namespace vyra::bench;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Connections opened before waiting for the station to take them: its video listeners keep a
// backlog of 5.
constexpr int kControlBatch = 25;
// Four stays below that backlog, and main opens no more than this on one camera's port before it
// moves to the next.
constexpr int kVideoBatch = 4;
constexpr auto kBatchTimeout = 5s;
constexpr auto kReportTimeout = 5s;
// Bounds the control connections directly and the video ones by camera: 20000 / 16 = 1250 for
// each, so 16 cameras reach 20000 as well.
constexpr int kMaxConnections = 20000;
constexpr int kMaxHoldSeconds = 120;
// AskServerState takes the report as whole once this word and a line end after it have come.
constexpr std::string_view kReportEnd = "ClearTics";

// One held connection. connected means that the attempt to connect is over, not that it succeeded:
// a refused one has connected and lost both set.
struct Connection {
    int descriptor = -1;
    bool video = false;
    bool connected = false;
    bool lost = false;
    std::uint64_t bytes = 0;
};

// Takes the text only when all of it is a number within low and high: "12x" fails on the character
// left over, an empty argument on end == text. A value too large for long comes back from strtol
// as the largest long and fails the range check.
std::optional<int> Number(const char* text, int low, int high) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// Finds the line that starts with name and a colon in the process's status file. From "VmRSS:
// 5120 kB" strtol skips the blanks and stops at the unit, giving 5120. Gives -1 when the file
// cannot be read or has no such line, which main takes as an unreadable process.
long StatusKilobytes(int pid, std::string_view name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

// Owns the held connections and the epoll descriptor that watches them. Nothing runs in the
// background: connects are completed, bytes dropped and ends noticed only while Open, Poll or
// StillOpen runs, so the caller must keep calling Poll during any wait.
class Holder {
public:
    Holder(int pid, std::size_t expected) : m_pid(pid), m_poller(::epoll_create1(EPOLL_CLOEXEC)) {
        m_connections.reserve(expected);
    }
    // Lost connections keep their descriptors until here too, so no descriptor number in the list
    // is reused for another socket while the Holder lives.
    ~Holder() {
        for (const Connection& connection : m_connections) {
            if (connection.descriptor >= 0) {
                ::close(connection.descriptor);
            }
        }
        ::close(m_poller);
    }

    // Opens count connections to port in batches, each batch waited for until the station holds
    // a descriptor for every one of it. False when a batch did not get through in time.
    bool Open(int port, int count, bool video, int batch) {
        int opened = 0;
        while (opened < count) {
            // The last batch takes what is left: 60 connections in batches of 25 go as 25, 25 and
            // 10.
            const int now = std::min(batch, count - opened);
            const std::size_t first = m_connections.size();
            for (int i = 0; i < now; ++i) {
                Connection connection;
                connection.video = video;
                connection.descriptor =
                    ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                const sockaddr_in address = Loopback(port);
                // The socket does not block, so EINPROGRESS is the usual answer and no failure;
                // Poll learns later how the attempt ended.
                if (connection.descriptor < 0 ||
                    (::connect(connection.descriptor, reinterpret_cast<const sockaddr*>(&address),
                               sizeof address) != 0 &&
                     errno != EINPROGRESS)) {
                    std::perror("connect");
                    return false;
                }
                epoll_event event{};
                // The socket turns writable when the attempt to connect ends, well or badly;
                // EPOLLOUT is what brings Poll to call Connected.
                event.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
                // The size before push_back is the index this connection is about to get. An index
                // stays right when the vector grows, which a pointer to the element would not.
                event.data.u64 = m_connections.size();
                ::epoll_ctl(m_poller, EPOLL_CTL_ADD, connection.descriptor, &event);
                m_connections.push_back(connection);
            }
            opened += now;
            const auto deadline = Clock::now() + kBatchTimeout;
            // Both tests are needed: the kernel completes a connect while it still waits in the
            // listener's backlog, and only the station's descriptor count shows that it was
            // accepted. With 120 descriptors at the start and 50 connections so far, it waits for
            // 170. Count() takes in the earlier batches, so one the station has closed since then
            // can hold this up until the deadline.
            while (!AllConnected(first) || OpenDescriptors(m_pid) < m_baseDescriptors + Count()) {
                if (Clock::now() > deadline) {
                    std::fprintf(stderr, "port %d: batch not taken within %lld s\n", port,
                                 static_cast<long long>(kBatchTimeout.count()));
                    return false;
                }
                // Also what moves the wait forward, since the connected flags are set only from
                // within Poll.
                Poll(2);
            }
        }
        return true;
    }

    // To be called before Open with the count taken before the first connection. Left at 0, the
    // station's own descriptors would pass for accepted connections and batches would be let
    // through too early.
    void SetBaseDescriptors(int count) { m_baseDescriptors = count; }

    // Reads and drops whatever arrives; notes connections that end.
    void Poll(int milliseconds) {
        // At most 256 events are handled in one call. The rest stay ready, as the poller is
        // level-triggered, and come with the next call. On a timeout or an error the loop below
        // does not run.
        std::array<epoll_event, 256> events{};
        const int ready =
            ::epoll_wait(m_poller, events.data(), static_cast<int>(events.size()), milliseconds);
        for (int i = 0; i < ready; ++i) {
            const epoll_event& event = events[static_cast<std::size_t>(i)];
            Connection& connection = m_connections[event.data.u64];
            if (connection.lost) {
                continue;
            }
            // One event can report the finished connect together with bytes or an end, so the
            // connect is dealt with first and the second test is no else.
            if (!connection.connected && (event.events & EPOLLOUT)) {
                Connected(connection, event.data.u64);
            }
            if (event.events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                Drain(connection);
            }
        }
    }

    // A connection counts as open when a peek finds nothing to read and no end.
    int StillOpen() {
        int open = 0;
        for (Connection& connection : m_connections) {
            char byte = 0;
            // The peek leaves the byte in the socket, so that Drain still counts it. A lost
            // connection is not read again: its 0 leads to the last branch, which leaves it lost.
            const ssize_t got =
                connection.lost ? 0
                                : ::recv(connection.descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                ++open;
            } else if (got > 0) {
                // Bytes waiting do not show whether an end follows them; Drain reads on and sets
                // lost if it does.
                Drain(connection);
                open += connection.lost ? 0 : 1;
            } else {
                connection.lost = true;
            }
        }
        return open;
    }

    // Lost connections are counted too, as entries are never removed.
    int Count() const { return static_cast<int>(m_connections.size()); }
    int Lost(bool video) const {
        return static_cast<int>(
            std::count_if(m_connections.begin(), m_connections.end(),
                          [video](const Connection& c) { return c.video == video && c.lost; }));
    }
    std::uint64_t Bytes() const {
        std::uint64_t bytes = 0;
        for (const Connection& connection : m_connections) {
            bytes += connection.bytes;
        }
        return bytes;
    }

private:
    // Looks only at the connections from first on, the batch just opened.
    bool AllConnected(std::size_t first) const {
        return std::all_of(m_connections.begin() + static_cast<std::ptrdiff_t>(first),
                           m_connections.end(), [](const Connection& c) { return c.connected; });
    }

    // Called once for each connection, when its socket first turns writable. SO_ERROR holds the
    // outcome of the connect: 0 for success, otherwise the error, such as ECONNREFUSED.
    void Connected(Connection& connection, std::uint64_t index) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(connection.descriptor, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            connection.lost = true;
            // Set on failure as well, so that AllConnected does not wait for an attempt that is
            // already over.
            connection.connected = true;
            return;
        }
        connection.connected = true;
        // A video connection at rate 0 is sent no frames.
        constexpr std::string_view kNoFrames = "SetInternetFrameRate 00 \n";
        if (connection.video) {
            ::send(connection.descriptor, kNoFrames.data(), kNoFrames.size(), MSG_NOSIGNAL);
        }
        epoll_event event{};
        // EPOLLOUT is dropped here. An idle socket is nearly always writable, so keeping it would
        // make every epoll_wait return at once and turn the hold into a busy loop.
        event.events = EPOLLIN | EPOLLRDHUP;
        // EPOLL_CTL_MOD replaces the whole registration, so the index has to be given again;
        // otherwise later events would be put down to connection 0.
        event.data.u64 = index;
        ::epoll_ctl(m_poller, EPOLL_CTL_MOD, connection.descriptor, &event);
    }

    // Bytes are counted and dropped. An ended connection leaves the poller, because its socket
    // would stay readable and wake every later Poll.
    void Drain(Connection& connection) {
        const bool open = DrainSocket(connection.descriptor, [&](std::string_view bytes) {
            connection.bytes += bytes.size();
        });
        if (!open) {
            connection.lost = true;
            ::epoll_ctl(m_poller, EPOLL_CTL_DEL, connection.descriptor, nullptr);
        }
    }

    const int m_pid;
    const int m_poller;
    int m_baseDescriptors = 0;
    // Only ever appended to: the poller's events carry positions in this list.
    std::vector<Connection> m_connections;
};

// Milliseconds until a fresh control connection has the whole report, or nothing.
std::optional<double> AskServerState(int port) {
    // Taken before the socket is made, so the time includes connecting.
    const auto start = Clock::now();
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return std::nullopt;
    }
    timeval wait{};
    // Limits each blocking call by itself, not their sum: a read begun after 4.9 s may wait 5 s
    // more before the loop looks at the clock again.
    wait.tv_sec = static_cast<long>(kReportTimeout.count());
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    const sockaddr_in address = Loopback(port);
    constexpr std::string_view kRequest = "GetServerState \n";
    // Everything received is kept, since the end word may be split over two reads, "Clear" in one
    // and "Tics" in the next.
    std::string reply;
    bool complete = false;
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(descriptor, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(kRequest.size())) {
        char buffer[4096];
        while (!complete && Clock::now() - start < kReportTimeout) {
            const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, 0);
            // 0 is the station closing, a negative value an error or the timeout; either way the
            // report counts as not received.
            if (got <= 0) {
                break;
            }
            reply.append(buffer, static_cast<std::size_t>(got));
            const auto end = reply.find(kReportEnd);
            complete = end != std::string::npos && reply.find('\n', end) != std::string::npos;
        }
    }
    ::close(descriptor);
    if (!complete) {
        return std::nullopt;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

// Takes the station's figures before, between and after the two kinds of connection, so that the
// growth can be shared out among them. Exit status 2 means wrong arguments or a process that
// cannot be read, apart from the 1 of a failed run.
int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: %s PID CONTROL_PORT FIRST_VIDEO_PORT CAMERAS CONTROL_CONNECTIONS"
                     " VIDEO_PER_CAMERA HOLD_SECONDS\n",
                     argv[0]);
        return 2;
    }
    const auto pid = Number(argv[1], 1, 1 << 22);
    const auto controlPort = Number(argv[2], 1, 65535);
    const auto firstVideoPort = Number(argv[3], 1, 65535);
    const auto cameras = Number(argv[4], 1, 16);
    const auto controls = Number(argv[5], 0, kMaxConnections);
    const auto videoPerCamera = Number(argv[6], 0, kMaxConnections / 16);
    const auto hold = Number(argv[7], 1, kMaxHoldSeconds);
    // The cameras' video ports follow one another, so the last must exist too: 2271 with 16
    // cameras ends at 2286. The values are read only after every optional has been found set.
    if (!pid || !controlPort || !firstVideoPort || !cameras || !controls || !videoPerCamera ||
        !hold || *firstVideoPort + *cameras - 1 > 65535) {
        std::fprintf(stderr, "argument out of range\n");
        return 2;
    }
    const int videos = *cameras * *videoPerCamera;
    // Raised before any connection is opened. 1000 control and 16 * 50 video connections ask for
    // 1864, the 64 being room for this program's other descriptors.
    RaiseDescriptorLimit(static_cast<std::size_t>(*controls + videos) + 64);

    const long rssBefore = StatusKilobytes(*pid, "VmRSS");
    const int descriptorsBefore = OpenDescriptors(*pid);
    if (rssBefore < 0 || descriptorsBefore < 0) {
        std::fprintf(stderr, "process %d cannot be read\n", *pid);
        return 2;
    }
    // Only printed: no answer here does not fail the run. It comes after the first memory reading,
    // so whatever it makes the station allocate counts as growth.
    const auto firstAnswer = AskServerState(*controlPort);
    std::printf("station pid %d: VmRSS %ld kB, %d descriptors; GetServerState answered: %s\n", *pid,
                rssBefore, descriptorsBefore,
                firstAnswer ? (std::to_string(*firstAnswer) + " ms").c_str() : "no");

    // Lives until main returns, so the connections are still open when the last figures are taken.
    Holder holder(*pid, static_cast<std::size_t>(*controls + videos));
    holder.SetBaseDescriptors(descriptorsBefore);
    const auto openStart = Clock::now();
    bool opened = holder.Open(*controlPort, *controls, false, kControlBatch);
    const double controlSeconds = std::chrono::duration<double>(Clock::now() - openStart).count();
    // Settle: the station's bookkeeping for the last ones.
    for (const auto until = Clock::now() + 500ms; Clock::now() < until;) {
        holder.Poll(50);
    }
    const long rssControl = StatusKilobytes(*pid, "VmRSS");
    const auto videoStart = Clock::now();
    // With 50 per camera there are 13 rounds, twelve of four and a last one of two. The first
    // batch not taken ends both loops; the hold and the report still follow, with ok=0.
    for (int round = 0; opened && round * kVideoBatch < *videoPerCamera; ++round) {
        // Round the cameras a few connections at a time, as viewers would arrive.
        for (int camera = 0; opened && camera < *cameras; ++camera) {
            const int now = std::min(kVideoBatch, *videoPerCamera - round * kVideoBatch);
            opened = holder.Open(*firstVideoPort + camera, now, true, kVideoBatch);
        }
    }
    const double videoSeconds = std::chrono::duration<double>(Clock::now() - videoStart).count();
    for (const auto until = Clock::now() + 500ms; Clock::now() < until;) {
        holder.Poll(50);
    }
    const long rssOpen = StatusKilobytes(*pid, "VmRSS");
    const int descriptorsOpen = OpenDescriptors(*pid);
    std::printf("opened %d control connections in %.2f s, %d video connections in %.2f s%s\n",
                *controls, controlSeconds, videos, videoSeconds,
                opened ? "" : " (STOPPED: a batch was not taken)");
    std::printf(
        "station: VmRSS %ld kB after the control ones, %ld kB after the video ones,"
        " %d descriptors\n",
        rssControl, rssOpen, descriptorsOpen);

    // Hold: nothing to send, everything received is dropped; ask for the state now and then.
    std::vector<double> answers;
    int unanswered = 0;
    const auto holdEnd = Clock::now() + std::chrono::seconds(*hold);
    auto nextQuestion = Clock::now();
    while (Clock::now() < holdEnd) {
        if (Clock::now() >= nextQuestion) {
            // Counted from the planned time, not from the answer, so slow answers do not thin out
            // the questions. A hold of 10 s with quick answers asks at 0, 2, 4, 6 and 8 s, and
            // once more after the loop.
            nextQuestion += 2s;
            if (const auto answer = AskServerState(*controlPort)) {
                answers.push_back(*answer);
            } else {
                ++unanswered;
            }
        }
        holder.Poll(100);
    }
    if (const auto answer = AskServerState(*controlPort)) {
        answers.push_back(*answer);
    } else {
        ++unanswered;
    }
    // Has to come before the Lost() calls below, as it also marks connections whose end Poll has
    // not yet seen.
    const int open = holder.StillOpen();
    const long rssAfter = StatusKilobytes(*pid, "VmRSS");
    // The kernel's peak for the process's whole life, so it may date from before this run.
    const long peak = StatusKilobytes(*pid, "VmHWM");
    const int descriptorsAfter = OpenDescriptors(*pid);
    const int total = *controls + videos;
    // Sorted so that the last one is the slowest.
    std::sort(answers.begin(), answers.end());
    std::printf(
        "after %d s: %d of %d still open (control lost %d, video lost %d), %llu bytes"
        " received on them; station %d descriptors (%+d since the start)\n",
        *hold, open, total, holder.Lost(false), holder.Lost(true),
        static_cast<unsigned long long>(holder.Bytes()), descriptorsAfter,
        descriptorsAfter - descriptorsBefore);
    std::printf("fresh GetServerState during the hold: %zu answered (slowest %.1f ms), %d not\n",
                answers.size(), answers.empty() ? 0.0 : answers.back(), unanswered);
    const auto perConnection = [](long from, long to, int count) {
        // From kilobytes to bytes for each connection: 9000 kB more over 1800 connections is 5120
        // bytes. Negative when the station's memory shrank, and 0 when there were none of that
        // kind.
        return count > 0 ? static_cast<double>(to - from) * 1024.0 / count : 0.0;
    };
    std::printf(
        "station VmRSS: %ld kB before, %ld kB with all open, %ld kB at the end; VmHWM"
        " %ld kB\n",
        rssBefore, rssOpen, rssAfter, peak);
    std::printf(
        "memory per connection: %.0f bytes overall, control %.0f bytes, video %.0f"
        " bytes\n",
        perConnection(rssBefore, rssAfter, total), perConnection(rssBefore, rssControl, *controls),
        perConnection(rssControl, rssOpen, videos));
    // The descriptor count is tested with >=, since the station may have opened others of its own
    // meanwhile; fewer than total means that it dropped some.
    const bool good =
        opened && open == total && unanswered == 0 && descriptorsAfter - descriptorsBefore >= total;
    std::printf(
        "RESULT connections=%d open=%d unanswered=%d rss_before_kb=%ld rss_open_kb=%ld"
        " rss_after_kb=%ld vmhwm_kb=%ld bytes_per_connection=%.0f"
        " control_bytes_each=%.0f video_bytes_each=%.0f ok=%d\n",
        total, open, unanswered, rssBefore, rssOpen, rssAfter, peak,
        perConnection(rssBefore, rssAfter, total), perConnection(rssBefore, rssControl, *controls),
        perConnection(rssControl, rssOpen, videos), good ? 1 : 0);
    return good ? 0 : 1;
}
