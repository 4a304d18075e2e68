/*
 * Exercises the fan-out of one camera's frames to many viewers over real loopback sockets. Frames
 * go in through SendFrame under the camera lock, mostly from a thread of their own, while the test
 * thread runs the event loop and lets the viewers read. The viewers cut the received bytes back
 * into pictures, which are compared with encodings made here from the same frames. WaitUntil joins
 * the two sides: it runs the server's events and the viewers' reads in turn, so a test that has to
 * wait for something goes through it.
 */
#include "server/net/VideoStream.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/jpeg/JpegCodec.h"
#include "protocol/FrameHeader.h"

namespace vyra {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr int kCamera = 3;
constexpr std::size_t kFrameBytes = 320 * 240 * 3;

// Shading with a bar that moves with the counter, so that every counter encodes differently.
Bytes SceneFrame(std::uint32_t counter) {
    Bytes frame(kFrameBytes);
    // The bar starts at column 0, 11, 22 and so on, wrapping at 300 so that its 20 columns stay
    // inside the 320: counter 28 gives 308 and so column 8. As 11 and 300 share no factor, a
    // position comes back only after 300 counters.
    const int bar = static_cast<int>(counter * 11 % 300);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            std::uint8_t* pixel = &frame[(y * 320 + x) * 3];
            const bool onBar = x >= bar && x < bar + 20;
            pixel[0] = static_cast<std::uint8_t>(onBar ? 250 : x * 0.7);
            pixel[1] = static_cast<std::uint8_t>(y + 10 * std::sin(x * 0.2));
            pixel[2] = static_cast<std::uint8_t>((x + y) * 0.45);
        }
    }
    return frame;
}

// Noise hardly compresses: pictures large enough to fill socket buffers quickly.
Bytes NoiseFrame(std::uint32_t seed) {
    // The standard fixes this generator's sequence for a given seed, so a seed stands for the same
    // picture in every run.
    std::mt19937 random(seed);
    Bytes frame(kFrameBytes);
    for (auto& byte : frame) {
        byte = static_cast<std::uint8_t>(random());
    }
    return frame;
}

// Gives the picture a viewer is expected to receive. Comparing byte for byte works only as long as
// the server encodes with the same codec and quality as this does.
Bytes Encoded(const Bytes& frame, int quality) {
    JpegCodec codec;
    Bytes jpeg;
    EXPECT_TRUE(codec.EncodeBgr(frame.data(), 320, 240, quality, jpeg));
    return jpeg;
}

struct PeerReport {
    int camera;
    std::string address;
    int port;
    bool operator==(const PeerReport&) const = default;
};

// Nothing locks these lists, so the reports have to arrive on the test thread, which also reads
// them.
class RecordedEvents : public VideoConnectionEvents {
public:
    void VideoConnected(int camera, const std::string& address, int port) override {
        connected.push_back({camera, address, port});
    }
    void VideoDisconnected(int camera, const std::string& address, int port) override {
        disconnected.push_back({camera, address, port});
    }
    std::vector<PeerReport> connected;
    std::vector<PeerReport> disconnected;
};

// A viewer on a plain socket: writes command lines, cuts what it receives into frames.
class Viewer {
public:
    // Without waitForHandshake the connect only starts, as when many viewers start at once.
    Viewer(quint16 port, int receiveBuffer, bool waitForHandshake = true)
        : m_descriptor(::socket(AF_INET, SOCK_STREAM, 0)) {
        // Has to come before the connect, as the window agreed in the handshake depends on the
        // buffer size. Zero keeps the system's default.
        if (receiveBuffer > 0) {
            ::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        if (!waitForHandshake) {
            ::fcntl(m_descriptor, F_SETFL, ::fcntl(m_descriptor, F_GETFL) | O_NONBLOCK);
        }
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Without waitForHandshake a connect still under way counts as connected, so true then
        // says only that it began.
        m_connected =
            ::connect(m_descriptor, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0 ||
            (!waitForHandshake && errno == EINPROGRESS);
        ::fcntl(m_descriptor, F_SETFL, ::fcntl(m_descriptor, F_GETFL) | O_NONBLOCK);
        // The server sees this port as the peer's port, and the tests use it to find the viewer in
        // the server's lists and reports. It is stored because it is still needed after the socket
        // is closed.
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&local), &length);
        m_localPort = ntohs(local.sin_port);
    }
    ~Viewer() { Close(); }

    bool Connected() const { return m_connected; }
    int LocalPort() const { return m_localPort; }
    int Descriptor() const { return m_descriptor; }
    bool Closed() const { return m_closed; }
    bool Malformed() const { return m_malformed; }
    // Bytes of a picture that is not complete yet; zero after a read means the stream stands
    // exactly between two pictures.
    std::size_t Unparsed() const { return m_stream.size(); }
    std::vector<Bytes>& Frames() { return m_frames; }

    // The whole text, running the event loop whenever the socket is full.
    void Send(std::string_view text) {
        while (!text.empty()) {
            // With MSG_NOSIGNAL a connection the server has closed gives an error here instead of
            // a SIGPIPE that ends the test program.
            const ssize_t sent = ::send(m_descriptor, text.data(), text.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                text.remove_prefix(static_cast<std::size_t>(sent));
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // The server reads on this same thread, so without this the full socket would
                // never drain and the loop would not end.
                QCoreApplication::processEvents();
            } else {
                ADD_FAILURE() << "send: " << std::strerror(errno);
                return;
            }
        }
    }

    // Reads what has arrived, unless paused.
    void Pump() {
        if (m_paused || m_closed) {
            return;
        }
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::recv(m_descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                m_stream.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            // Zero is an orderly close by the server; an error other than "nothing there yet" or
            // an interruption, such as a reset, ends the viewer too. What came in before that is
            // still parsed below.
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                m_closed = true;
            }
            break;
        }
        Parse();
    }
    // While paused, data stays in the kernel: the receive buffer fills, then the server's sending
    // side. This is how the tests make a viewer that stalls.
    void Pause(bool paused) { m_paused = paused; }
    // Polling a paused viewer with unread data, or one whose peer has closed, would return at once
    // each time and turn the wait into a busy loop.
    bool Waiting() const { return !m_paused && !m_closed; }

    void Close() {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
            // Cleared because the destructor calls Close again, and by then the system may have
            // given the same number to another socket.
            m_descriptor = -1;
        }
        m_closed = true;
    }
    // Gone with a reset, the way a crashed viewer leaves.
    void Reset() {
        // Lingering for zero seconds makes close() drop the connection with a RST instead of the
        // usual FIN.
        const linger now{1, 0};
        ::setsockopt(m_descriptor, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        Close();
    }

private:
    // The stream is a header, its JPEG, the next header and so on, with the length taken from the
    // header. An incomplete picture stays in m_stream until more arrives. After a bad header the
    // next boundary cannot be found, so m_malformed stops the parsing for good.
    void Parse() {
        std::size_t position = 0;
        while (!m_malformed && m_stream.size() - position >= kFrameHeaderBytes) {
            const auto length =
                ParseFrameHeader(std::string_view(m_stream).substr(position, kFrameHeaderBytes));
            if (!length) {
                m_malformed = true;
                break;
            }
            // The loop condition has already made sure that a whole header is there, so this
            // unsigned subtraction cannot wrap.
            if (m_stream.size() - position - kFrameHeaderBytes < *length) {
                break;
            }
            const auto* start = reinterpret_cast<const std::uint8_t*>(m_stream.data()) + position +
                                kFrameHeaderBytes;
            m_frames.emplace_back(start, start + *length);
            position += kFrameHeaderBytes + *length;
        }
        // Removes all parsed pictures in one go; erasing after each would move the remaining bytes
        // every time.
        m_stream.erase(0, position);
    }

    int m_descriptor;
    bool m_connected = false;
    int m_localPort = 0;
    bool m_paused = false;
    bool m_closed = false;
    bool m_malformed = false;
    std::string m_stream;
    std::vector<Bytes> m_frames;
};

class VideoStreamTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, so test programs running side by side do not
    // collide.
    void SetUp() override { ASSERT_TRUE(m_listener.ListenOn(0)); }

    // Waits, running the event loop and letting the viewers read, until done() or a deadline.
    bool WaitUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            QCoreApplication::processEvents();
            for (auto& viewer : m_viewers) {
                viewer->Pump();
            }
            // Asked after a round of events and reads but before the deadline is looked at, so a
            // condition met in the last round still counts.
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            // Woken by the viewers' data, or soon enough to run the server's events again.
            std::vector<pollfd> waiting;
            for (auto& viewer : m_viewers) {
                if (viewer->Waiting()) {
                    waiting.push_back({viewer->Descriptor(), POLLIN, 0});
                }
            }
            ::poll(waiting.data(), waiting.size(), 2);
        }
    }

    // Returns once the server lists the viewer, so Command can find its state and viewers are
    // accepted in the order of the calls. The reference stays valid when more viewers connect,
    // since the vector holds pointers.
    Viewer& Connect(int receiveBuffer = 0) {
        m_viewers.push_back(std::make_unique<Viewer>(m_listener.serverPort(), receiveBuffer));
        Viewer& viewer = *m_viewers.back();
        EXPECT_TRUE(viewer.Connected());
        EXPECT_TRUE(WaitUntil([&] { return State(viewer).has_value(); }));
        return viewer;
    }

    // All viewers come from the loopback address, so the port alone tells them apart. Empty when
    // the server does not list the viewer, either not yet or no longer.
    std::optional<VideoViewerState> State(const Viewer& viewer) {
        for (const auto& state : m_fanout.Viewers()) {
            if (state.peerPort == viewer.LocalPort()) {
                return state;
            }
        }
        return std::nullopt;
    }

    // One command line, and the wait until the server has read it.
    bool Command(Viewer& viewer, const std::string& line) {
        // The count has to rise for lines the server ignores as well, since the tests send such
        // lines. Waiting for exactly one more means one line at a time: text with a newline inside
        // would count twice and could run into the deadline.
        const auto before = State(viewer);
        if (!before) {
            return false;
        }
        viewer.Send(line + "\n");
        return WaitUntil([&] {
            const auto now = State(viewer);
            return now && now->linesRead == before->linesRead + 1;
        });
    }

    // Hands the frames of the counters to the fan-out from a thread of its own, as the camera's
    // streaming thread does, while this thread runs the event loop and the viewers read.
    bool Drive(std::uint32_t first, std::uint32_t count, int captureRate,
               const std::function<const Bytes&(std::uint32_t)>& frameOf) {
        // frameOf runs on the streaming thread, so it must not touch anything the test thread
        // changes meanwhile.
        std::atomic<bool> done{false};
        std::thread streaming([&] {
            for (std::uint32_t counter = first; counter < first + count; ++counter) {
                // Taken for each frame and not for the whole run, so that the lock is free between
                // frames for the test thread's side of the fan-out.
                std::lock_guard guard(m_cameraLock);
                m_fanout.SendFrame(frameOf(counter).data(), counter, captureRate);
            }
            done = true;
        });
        const bool finished = WaitUntil([&] { return done.load(); });
        // Joined even when the wait timed out, because destroying a running std::thread ends the
        // program.
        streaming.join();
        return finished;
    }

    const Bytes& Scene(std::uint32_t counter) {
        // An empty entry is one that operator[] has just inserted. References handed out earlier
        // stay valid, as a std::map does not move its entries.
        auto& frame = m_scenes[counter];
        if (frame.empty()) {
            frame = SceneFrame(counter);
        }
        return frame;
    }
    // Made here first: the streaming thread only reads them.
    void PrepareScenes(std::uint32_t first, std::uint32_t count) {
        for (std::uint32_t counter = first; counter < first + count; ++counter) {
            Scene(counter);
        }
    }
    bool DriveScenes(std::uint32_t first, std::uint32_t count, int captureRate) {
        PrepareScenes(first, count);
        return Drive(first, count, captureRate, [this](std::uint32_t counter) -> const Bytes& {
            // Unlike Scene(), at() never inserts, so the map does not change while the streaming
            // thread is using it.
            return m_scenes.at(counter);
        });
    }

    // Waits for these pictures and compares them byte for byte; one too many fails too.
    void ExpectFrames(Viewer& viewer, const std::vector<Bytes>& expected) {
        ASSERT_TRUE(WaitUntil([&] { return viewer.Frames().size() >= expected.size(); }))
            << "got " << viewer.Frames().size() << " of " << expected.size();
        EXPECT_FALSE(viewer.Malformed());
        ASSERT_EQ(viewer.Frames().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_TRUE(viewer.Frames()[i] == expected[i]) << "frame " << i;
        }
        // Lets a test call this once per round, each time comparing only the pictures that came
        // since.
        viewer.Frames().clear();
    }

    // The quality here is the step the server encodes at, not the number a viewer asked for: a
    // viewer asking for 60 is compared at 75.
    std::vector<Bytes> ScenesAt(const std::vector<std::uint32_t>& counters, int quality) {
        std::vector<Bytes> jpegs;
        for (const std::uint32_t counter : counters) {
            jpegs.push_back(Encoded(Scene(counter), quality));
        }
        return jpegs;
    }

    // The order of these members matters: the fan-out is given the lock, limits and events, and
    // the listener the fan-out, so each is built after what it uses and destroyed before it. The
    // viewers go first of all.
    std::mutex m_cameraLock;
    // Tests change these fields between runs of the streaming thread, and the fan-out is expected
    // to follow without being told.
    CameraStreamLimits m_limits;
    RecordedEvents m_events;
    VideoFanout m_fanout{kCamera, m_cameraLock, m_limits, m_events};
    CInternetVideoListeningSocket m_listener{m_fanout};
    std::map<std::uint32_t, Bytes> m_scenes;
    std::vector<std::unique_ptr<Viewer>> m_viewers;
};

TEST_F(VideoStreamTest, ViewersGetWholeDecodablePicturesAndAreListedInOrder) {
    Viewer& first = Connect();
    Viewer& second = Connect();
    const std::vector<std::pair<std::string, int>> peers = {{"127.0.0.1", first.LocalPort()},
                                                            {"127.0.0.1", second.LocalPort()}};
    EXPECT_EQ(m_fanout.Peers(), peers);
    EXPECT_EQ(m_events.connected,
              (std::vector<PeerReport>{{kCamera, "127.0.0.1", first.LocalPort()},
                                       {kCamera, "127.0.0.1", second.LocalPort()}}));

    // A capture rate of 1 equals the rate a viewer starts with, so every frame is due: six frames
    // for two viewers make 12 queued.
    ASSERT_TRUE(DriveScenes(0, 6, 1));
    EXPECT_EQ(m_fanout.FramesQueued(), 12u);
    EXPECT_EQ(m_fanout.Encodings(), 6u) << "both viewers share one encoding per frame";
    for (Viewer* viewer : {&first, &second}) {
        ASSERT_TRUE(WaitUntil([&] { return viewer->Frames().size() == 6; }));
        EXPECT_FALSE(viewer->Malformed());
        JpegCodec codec;
        for (const Bytes& jpeg : viewer->Frames()) {
            Bytes bgr;
            int width = 0;
            int height = 0;
            ASSERT_TRUE(codec.DecodeToBgr(jpeg.data(), jpeg.size(), bgr, width, height));
            EXPECT_EQ(width, 320);
            EXPECT_EQ(height, 240);
        }
        ExpectFrames(*viewer, ScenesAt({0, 1, 2, 3, 4, 5}, 25));
    }
}

// A viewer starting sixteen cameras, or every viewer coming back after a restart, connects in
// one burst. A listen queue too short for it drops handshakes, and those viewers wait a second
// for the retry before their first picture.
TEST_F(VideoStreamTest, ABurstOfConnectionsGetsPicturesWithoutWaitingForARetry) {
    constexpr std::size_t kBurst = 160;
    // Ninety pictures at 33 ms last about three seconds, so a viewer held up for a one-second
    // retry still gets a picture and shows up as late, not as missing.
    constexpr std::uint32_t kFrames = 90;
    PrepareScenes(0, kFrames);
    // Started after the scenes are drawn, so that only connecting and delivery are timed.
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kBurst; ++i) {
        m_viewers.push_back(std::make_unique<Viewer>(m_listener.serverPort(), 0, false));
        ASSERT_TRUE(m_viewers.back()->Connected());
    }
    // A picture every 33 ms from the camera's thread, due for every viewer (a capture rate of one
    // a second is each viewer's own rate).
    std::atomic<bool> stop{false};
    std::thread streaming([&] {
        for (std::uint32_t counter = 0; counter < kFrames && !stop; ++counter) {
            {
                std::lock_guard guard(m_cameraLock);
                m_fanout.SendFrame(m_scenes.at(counter).data(), counter, 1);
            }
            std::this_thread::sleep_for(33ms);
        }
    });
    std::vector<std::optional<std::chrono::milliseconds>> firstPicture(kBurst);
    // The condition also does the timing: a viewer's first picture is stamped in the round that
    // first sees it. The loop has no early exit, so one late viewer does not spoil the times of
    // those after it.
    const bool everyViewer = WaitUntil([&] {
        const auto now = std::chrono::steady_clock::now();
        bool every = true;
        for (std::size_t i = 0; i < kBurst; ++i) {
            if (!firstPicture[i] && !m_viewers[i]->Frames().empty()) {
                firstPicture[i] =
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
            }
            every = every && firstPicture[i].has_value();
        }
        return every;
    });
    stop = true;
    // Has to come before the assertion, which leaves the test on failure and would destroy a
    // thread still running.
    streaming.join();
    ASSERT_TRUE(everyViewer) << m_fanout.Viewers().size() << " of " << kBurst << " accepted";
    // Generous for a loaded machine, yet well short of the one-second retry.
    for (std::size_t i = 0; i < kBurst; ++i) {
        EXPECT_LT(firstPicture[i]->count(), 700) << "viewer " << i;
        EXPECT_FALSE(m_viewers[i]->Malformed());
    }
}

TEST_F(VideoStreamTest, CommandLinesAreReadAndHeldToTheCameraLimits) {
    // With limits of 10 and 80, "05" gives 5, "99" is held to 10, "-3" becomes 0 and "7x" is read
    // as 7. A missing number or a name that does not match leaves the settings alone, while a word
    // in the number's place, such as "abc", gives 0. A carriage return is ignored even inside the
    // name.
    struct Step {
        int highestRate;
        int highestQuality;
        std::string line;
        int rate;  // after the line
        int quality;
    };
    // In order: each step starts from the settings the one before left.
    const Step steps[] = {
        {1, 25, "SetInternetFrameRate 04 ", 1, 25},  // the limits as a fresh station has them
        {1, 25, "SetInternetJPEGQuality 075 ", 1, 25},
        {10, 80, "SetInternetFrameRate 05 ", 5, 25},
        {10, 80, "SetInternetFrameRate 99", 10, 25},
        {10, 80, "SetInternetFrameRate -3", 0, 25},
        {10, 80, "SetInternetFrameRate 7x\r", 7, 25},
        {10, 80, "Set\rInternetFrameRate 06", 6, 25},
        {10, 80, "  SetInternetFrameRate  08 extra", 8, 25},
        {10, 80, "SetInternetFrameRate", 8, 25},
        {10, 80, "SetInternetFrameRate ", 8, 25},
        {10, 80, "XSetInternetFrameRate 04", 8, 25},
        {10, 80, "SetInternetFrameRate\t04", 8, 25},
        {10, 80, "hello 04", 8, 25},
        {10, 80, "", 8, 25},
        {10, 80, "SetInternetJPEGQuality 060 ", 8, 60},
        {10, 80, "SetInternetJPEGQuality 100", 8, 80},
        {10, 80, "SetInternetJPEGQuality abc", 8, 0},
        {10, 80, "SetInternetJPEGQuality 040", 8, 40},
        {10, 80, "SetInternetJPEGQuality SetInternetFrameRate 50", 8, 40},
        {10, 80, "SetInternetFrameRate SetInternetJPEGQuality 50", 0, 40},
        {2, 30, "SetInternetFrameRate 05", 2, 40},
        {2, 30, "SetInternetJPEGQuality 050", 2, 30},
    };
    Viewer& viewer = Connect();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        // A limit acts when a line is read, and only on the setting that line names. With the
        // quality limit lowered to 30, the rate line still leaves the quality at 40; the quality
        // line after it brings it to 30.
        m_limits.highestFrameRate = step.highestRate;
        m_limits.highestQuality = step.highestQuality;
        ASSERT_TRUE(Command(viewer, step.line));
        const auto state = State(viewer);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->frameRate, step.rate);
        EXPECT_EQ(state->quality, step.quality);
    }
}

TEST_F(VideoStreamTest, FramesArePacedByCountingCapturedFrames) {
    struct Case {
        int captureRate;
        int rate;
        std::uint32_t first;
        std::uint32_t count;
        std::vector<std::uint32_t> sent;
    };
    // The expected counters are the multiples of captureRate / rate, rounded down: 10 / 3 gives 3,
    // so 0, 3, 6 and 9 go out. It is the counter that decides, not the distance from the first
    // frame: of 3 to 7 at a step of 5, only 5 is sent.
    const Case cases[] =
        {
            {5, 1, 0, 25, {0, 5, 10, 15, 20}}, {5, 1, 3, 5, {5}},
            {10, 3, 0, 10, {0, 3, 6, 9}},      {5, 2, 0, 5, {0, 2, 4}},
            {2, 5, 0, 4, {0, 1, 2, 3}},  // asking more than is captured gets every frame
            {30, 30, 7, 3, {7, 8, 9}},
        };
    // Raised to the highest rate in the table, or the server would hold the commands to a lower
    // one.
    m_limits.highestFrameRate = 30;
    Viewer& viewer = Connect();
    for (const Case& pacing : cases) {
        SCOPED_TRACE(::testing::Message() << pacing.rate << " of " << pacing.captureRate);
        ASSERT_TRUE(Command(viewer, "SetInternetFrameRate " + std::to_string(pacing.rate)));
        const auto queued = m_fanout.FramesQueued();
        ASSERT_TRUE(DriveScenes(pacing.first, pacing.count, pacing.captureRate));
        EXPECT_EQ(m_fanout.FramesQueued() - queued, pacing.sent.size());
        ExpectFrames(viewer, ScenesAt(pacing.sent, 25));
    }
}

TEST_F(VideoStreamTest, QualityIsEncodedAtItsStep) {
    // A requested quality goes up to the next of 25, 50, 75 and 100, and 0 goes to 25. The pairs
    // stand on both sides of each edge: 25 stays at 25, while 26 is encoded at 50.
    const std::pair<int, int> steps[] = {{0, 25},  {25, 25}, {26, 50},  {50, 50},
                                         {51, 75}, {75, 75}, {76, 100}, {100, 100}};
    m_limits.highestQuality = 100;
    Viewer& viewer = Connect();
    for (const auto& [quality, step] : steps) {
        SCOPED_TRACE(quality);
        EXPECT_EQ(VideoQualityStep(quality), step);
        ASSERT_TRUE(Command(viewer, "SetInternetJPEGQuality " + std::to_string(quality)));
        const auto encodings = m_fanout.Encodings();
        // Counter 0 is offered in every round and must be encoded anew each time, as the quality
        // step has to be the one just set.
        ASSERT_TRUE(DriveScenes(0, 1, 1));
        EXPECT_EQ(m_fanout.Encodings() - encodings, 1u);
        ExpectFrames(viewer, ScenesAt({0}, step));
    }
}

TEST_F(VideoStreamTest, ViewersOfOneQualityStepShareAnEncoding) {
    m_limits.highestQuality = 100;
    std::vector<std::pair<Viewer*, int>> viewers;  // and the step each should get
    for (const auto& [quality, step] : {std::pair{10, 25}, {20, 25}, {60, 75}}) {
        Viewer& viewer = Connect();
        ASSERT_TRUE(Command(viewer, "SetInternetJPEGQuality " + std::to_string(quality)));
        viewers.emplace_back(&viewer, step);
    }
    ASSERT_TRUE(DriveScenes(0, 4, 1));
    // Two steps are in use, 25 for the first two viewers and 75 for the third, so four frames take
    // 8 encodings, while three viewers get 12 pictures.
    EXPECT_EQ(m_fanout.Encodings(), 8u);
    EXPECT_EQ(m_fanout.FramesQueued(), 12u);
    for (auto& [viewer, step] : viewers) {
        ExpectFrames(*viewer, ScenesAt({0, 1, 2, 3}, step));
    }
}

TEST_F(VideoStreamTest, RateZeroStopsOneViewerAndADisabledCameraStopsAllWithoutClosing) {
    Viewer& paused = Connect();
    Viewer& other = Connect();
    ASSERT_TRUE(Command(paused, "SetInternetFrameRate 00"));
    ASSERT_TRUE(DriveScenes(0, 3, 1));
    ExpectFrames(other, ScenesAt({0, 1, 2}, 25));

    m_limits.enabled = false;
    const auto encodings = m_fanout.Encodings();
    const auto queued = m_fanout.FramesQueued();
    // A disabled camera still reads commands; only the frames stop, which the unchanged counts
    // below show.
    ASSERT_TRUE(Command(other, "SetInternetFrameRate 01"));
    ASSERT_TRUE(DriveScenes(3, 3, 1));
    EXPECT_EQ(m_fanout.Encodings(), encodings);
    EXPECT_EQ(m_fanout.FramesQueued(), queued);

    // Both still there and listening.
    ASSERT_TRUE(Command(paused, "SetInternetFrameRate 01"));
    ASSERT_TRUE(Command(other, "SetInternetFrameRate 01"));
    m_limits.enabled = true;
    ASSERT_TRUE(DriveScenes(6, 2, 1));
    // This viewer's list has not been cleared before, so finding exactly two pictures also proves
    // that none came at rate zero or while the camera was disabled.
    ExpectFrames(paused, ScenesAt({6, 7}, 25));
    ExpectFrames(other, ScenesAt({6, 7}, 25));
    EXPECT_FALSE(paused.Closed() || other.Closed());
    EXPECT_TRUE(m_events.disconnected.empty());
}

TEST_F(VideoStreamTest, AViewerThatDoesNotReadNeverGetsHalfAPicture) {
    constexpr std::uint32_t kPictures = 24;  // noise pictures, offered in turn
    constexpr std::uint32_t kMostFrames = 10 * kPictures;
    std::vector<Bytes> noise;
    std::vector<Bytes> expected;
    for (std::uint32_t seed = 0; seed < kPictures; ++seed) {
        noise.push_back(NoiseFrame(seed));
        expected.push_back(Encoded(noise.back(), 100));
    }
    m_limits.highestFrameRate = 30;
    m_limits.highestQuality = 100;
    // The small receive buffer and the large noise pictures together fill the connection after few
    // frames.
    Viewer& slow = Connect(4096);
    ASSERT_TRUE(Command(slow, "SetInternetFrameRate 30"));
    ASSERT_TRUE(Command(slow, "SetInternetJPEGQuality 100"));

    auto frameOf = [&](std::uint32_t counter) -> const Bytes& {
        return noise[counter % kPictures];
    };
    slow.Pause(true);
    // Until the socket is full and frames are skipped; finishing at all shows that the sending
    // never waits for the viewer.
    std::uint32_t offered = 0;
    // The two numbers stay equal as long as no frame is skipped, so the first skip ends the loop.
    // The bound of 240 frames ends it if none ever is, and the assertion below then fails.
    while (m_fanout.FramesQueued() == offered && offered < kMostFrames) {
        ASSERT_TRUE(Drive(offered, kPictures, 30, frameOf));
        offered += kPictures;
    }
    ASSERT_LT(m_fanout.FramesQueued(), offered) << "the socket never filled up";
    // Frames keep coming while the viewer catches up: the held-back rest must go first.
    slow.Pause(false);
    ASSERT_TRUE(Drive(offered, kPictures, 30, frameOf));
    offered += kPictures;

    // Final by now, since the streaming thread has been joined; only the delivery of what is
    // queued remains.
    const auto queued = m_fanout.FramesQueued();
    ASSERT_TRUE(WaitUntil([&] { return slow.Frames().size() >= queued || slow.Malformed(); }));
    EXPECT_FALSE(slow.Malformed());
    EXPECT_EQ(slow.Frames().size(), queued);
    EXPECT_EQ(slow.Unparsed(), 0u);
    // Whole pictures, in the order offered.
    std::uint32_t counter = 0;
    // Each picture received must match one offered after the previous match, and skipped ones are
    // stepped over: if 4 matched and 5 and 6 were skipped, the search goes from 5 to 7 and the
    // next starts at 8.
    for (const Bytes& jpeg : slow.Frames()) {
        while (counter < offered && expected[counter % kPictures] != jpeg) {
            ++counter;
        }
        ASSERT_LT(counter, offered) << "a picture that was never offered, or out of order";
        ++counter;
    }
}

// A viewer that stopped reading must not cost the station an encoding: its quality step is
// encoded only while some due viewer can take the frame.
TEST_F(VideoStreamTest, AStalledViewerCostsNoEncoding) {
    constexpr std::uint32_t kPictures = 24;
    std::vector<Bytes> noise;
    for (std::uint32_t seed = 0; seed < kPictures; ++seed) {
        noise.push_back(NoiseFrame(seed));
    }
    const auto frameOf = [&](std::uint32_t counter) -> const Bytes& {
        return noise[counter % kPictures];
    };
    m_limits.highestFrameRate = 30;
    m_limits.highestQuality = 100;
    Viewer& stalled = Connect(4096);
    ASSERT_TRUE(Command(stalled, "SetInternetFrameRate 30"));
    ASSERT_TRUE(Command(stalled, "SetInternetJPEGQuality 100"));
    // Stays at another quality step than the stalled viewer, so the two share no encoding and one
    // made for the stalled viewer alone shows in the count.
    Viewer& healthy = Connect();
    ASSERT_TRUE(Command(healthy, "SetInternetFrameRate 30"));  // at quality 25
    stalled.Pause(true);

    // Until the stalled viewer's socket is full and its frames are skipped.
    std::uint32_t offered = 0;
    // Two viewers make two queued pictures per frame until the stalled one misses its first.
    while (m_fanout.FramesQueued() == 2 * offered && offered < 10 * kPictures) {
        ASSERT_TRUE(Drive(offered, kPictures, 30, frameOf));
        offered += kPictures;
    }
    ASSERT_LT(m_fanout.FramesQueued(), 2 * offered) << "the socket never filled up";

    // Each encoding now goes to a viewer that takes it; skipped frames cost nothing. (A frame
    // the stalled socket still takes a part of counts as going out.)
    const auto encodingsBefore = m_fanout.Encodings();
    const auto queuedBefore = m_fanout.FramesQueued();
    ASSERT_TRUE(Drive(offered, 2 * kPictures, 30, frameOf));
    const auto queued = m_fanout.FramesQueued() - queuedBefore;
    EXPECT_GT(queued, kPictures) << "the healthy viewer still gets its frames";
    // Encoding both steps for all 48 frames would make 96 encodings, against about 48 pictures
    // queued for the healthy viewer alone.
    EXPECT_LE(m_fanout.Encodings() - encodingsBefore, queued) << "every encoding went out";
    EXPECT_FALSE(healthy.Malformed());
}

TEST_F(VideoStreamTest, AnOverlongCommandLineClosesOnlyThatConnection) {
    Viewer& bounded = Connect();
    Viewer& overlong = Connect();
    // Exactly 64 KiB before the newline is still accepted, and counts as a line although it is no
    // command.
    ASSERT_TRUE(Command(bounded, std::string(64 * 1024, 'x')));
    // One byte more and no newline: the server has to give up on the length alone, without waiting
    // for the line to end.
    overlong.Send(std::string(64 * 1024 + 1, 'x'));
    ASSERT_TRUE(WaitUntil([&] { return overlong.Closed(); }));
    EXPECT_EQ(m_events.disconnected,
              (std::vector<PeerReport>{{kCamera, "127.0.0.1", overlong.LocalPort()}}));
    EXPECT_EQ(m_fanout.Peers(),
              (std::vector<std::pair<std::string, int>>{{"127.0.0.1", bounded.LocalPort()}}));
    ASSERT_TRUE(Command(bounded, "SetInternetFrameRate 01"));
    EXPECT_FALSE(bounded.Closed());
}

TEST_F(VideoStreamTest, EveryWayOutIsReportedOnceWithThePeerPort) {
    struct Leaving {
        const char* how;
        bool reset;        // else an orderly close
        bool framesAfter;  // frames meet the gone viewer before the event loop notices
    };
    const Leaving ways[] = {
        {"closes while idle", false, false},
        {"closes during frames", false, true},
        {"resets during frames", true, true},
    };
    const Bytes frame = SceneFrame(0);
    std::vector<int> ports;
    std::uint32_t counter = 0;
    for (const Leaving& way : ways) {
        SCOPED_TRACE(way.how);
        Viewer& viewer = Connect();
        ports.push_back(viewer.LocalPort());
        if (way.reset) {
            viewer.Reset();
        } else {
            viewer.Close();
        }
        // Sending to a viewer that is gone must not kill the station with SIGPIPE.
        for (int i = 0; way.framesAfter && i < 10; ++i, ++counter) {
            // Sent from the test thread itself, so the event loop cannot run and notice the
            // departure between frames.
            std::lock_guard guard(m_cameraLock);
            m_fanout.SendFrame(frame.data(), counter, 1);
        }
        // Waiting for each report before the next viewer connects fixes the order that the final
        // comparison relies on.
        ASSERT_TRUE(WaitUntil([&] { return m_events.disconnected.size() == ports.size(); }));
    }

    Viewer& staying = Connect();
    ports.push_back(staying.LocalPort());
    m_fanout.CloseAll();
    // Checked before the event loop runs again: CloseAll has to empty the list at once, not when
    // the sockets finish closing.
    EXPECT_TRUE(m_fanout.Peers().empty());
    ASSERT_TRUE(WaitUntil([&] { return staying.Closed(); }));

    std::vector<PeerReport> expected;
    for (const int port : ports) {
        expected.push_back({kCamera, "127.0.0.1", port});
    }
    // Comparing the whole list also catches a viewer reported twice, or with port 0, which a Qt
    // socket gives once it is disconnected.
    EXPECT_EQ(m_events.disconnected, expected);
}

}  // namespace
}  // namespace vyra
