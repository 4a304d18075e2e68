// One camera's VideoFanout in-process, with real viewers on loopback sockets: a feeder thread
// calls SendFrame at 30 frames a second with the camera lock held, a reader thread takes the
// frames off the viewers' sockets with epoll, the main thread runs the event loop the
// connections need. Prints, per case: JPEG encodings per frame against the number of distinct
// quality steps with a viewer due, frames per viewer, the delay from the SendFrame call to the
// viewer holding the whole frame (median, 99th percentile, most) and the time SendFrame takes.
//   build/bench/fanout_bench [frames of the long cases, 30-3000, default 300]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/jpeg/JpegCodec.h"
#include "protocol/FrameHeader.h"
#include "server/net/VideoStream.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kCaptureRate = 30;
// Distinct pictures, repeated in turn; a received picture names its frame within one round, and
// a round (1 s) is far longer than any delay measured.
constexpr int kDistinctFrames = 30;
// These must be the values VideoQualityStep returns: StepIndex looks them up here, and Bench
// encodes its reference pictures at them. A frame sent at another quality would not be recognised.
constexpr std::array<int, 4> kQualitySteps = {25, 50, 75, 100};
// After the last frame, time for what is still on its way.
constexpr auto kDrainTime = std::chrono::milliseconds(300);
// The longest wait for the fanout to have read both commands of each viewer before a case is given
// up.
constexpr auto kSetupTimeout = std::chrono::seconds(5);

// Shading, fine texture, sensor-like noise and a bar that moves with the frame: the sizes and
// the encoding work of a camera picture, and a different picture for every frame of a round.
Bytes TestFrame(int index) {
    // Seeding with the index makes the noise repeatable: a picture is the same in each run, yet
    // differs from the others of its round.
    std::mt19937 random(1234u + static_cast<unsigned>(index));
    std::uniform_int_distribution<int> noise(-6, 6);
    Bytes frame(static_cast<std::size_t>(kWidth * kHeight * 3));
    // The bar is 16 pixels wide and moves 10 to the right per picture; the last one, index 29, has
    // it at x 290 to 305, still inside the 320.
    const int bar = index * 10;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* pixel = &frame[static_cast<std::size_t>((y * kWidth + x) * 3)];
            const double texture = 30.0 * std::sin(x * 0.35) * std::cos(y * 0.25);
            const bool onBar = x >= bar && x < bar + 16;
            const double base[3] = {x * 0.6 + texture, y * 0.9 + texture, (x + y) * 0.4 - texture};
            for (int c = 0; c < 3; ++c) {
                // On the bar the three channels are 240, 180 and 120 with no noise. Elsewhere the
                // sum can leave the range of a byte, so it is clamped before the cast.
                const double value = onBar ? 240.0 - c * 60 : base[c] + noise(random);
                pixel[c] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
            }
        }
    }
    return frame;
}

// The bench's reference pictures and the received ones both go through this function, and the
// values are compared just within one process. What matters is that both sides use the same start
// value and multiplier.
std::uint64_t Fnv1a(const std::uint8_t* data, std::size_t length) {
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t i = 0; i < length; ++i) {
        hash = (hash ^ data[i]) * 1099511628211ull;
    }
    return hash;
}

// The result serves as a key for counting distinct steps. A step missing from kQualitySteps would
// give 4, the size of the list.
int StepIndex(int quality) {
    const int step = vyra::VideoQualityStep(quality);
    return static_cast<int>(std::find(kQualitySteps.begin(), kQualitySteps.end(), step) -
                            kQualitySteps.begin());
}

// The fanout wants a listener for connects and disconnects; the bench takes its figures from the
// sockets and from Viewers(), so these do nothing.
class NoEvents : public vyra::VideoConnectionEvents {
public:
    void VideoConnected(int, const std::string&, int) override {}
    void VideoDisconnected(int, const std::string&, int) override {}
};

// What one viewer asks for. A rate of 0 means that no frame is ever due.
struct ViewerSetup {
    int rate;
    int quality;
};

// One whole picture as a viewer received it. The hash stands for its bytes, so the pictures
// themselves need not be kept.
struct Arrival {
    std::uint64_t hash;
    Clock::time_point when;
};

// The viewer's end of one connection: cuts the stream into frames and notes when each ended.
struct ViewerEnd {
    int descriptor = -1;
    std::array<char, vyra::kFrameHeaderBytes> header{};
    std::size_t headerFill = 0;
    Bytes picture;
    std::size_t pictureFill = 0;
    bool broken = false;
    bool closed = false;
    std::vector<Arrival> arrivals;

    // One read may end anywhere, so the fill counts carry over between calls. With a 16-byte
    // header and a 5000-byte picture, a read of 6000 bytes completes one frame; the 984 left over
    // give the next header and 968 bytes of its picture. Frames that end in the same read get the
    // same time.
    void Take(std::string_view bytes, Clock::time_point now) {
        while (!bytes.empty() && !broken) {
            if (headerFill < header.size()) {
                const std::size_t take = std::min(header.size() - headerFill, bytes.size());
                std::copy_n(bytes.data(), take, header.data() + headerFill);
                headerFill += take;
                bytes.remove_prefix(take);
                if (headerFill == header.size()) {
                    const auto length =
                        vyra::ParseFrameHeader(std::string_view(header.data(), header.size()));
                    // Without a valid length the start of the next frame cannot be found, so the
                    // stream is given up for good: the loop ends and later calls take nothing.
                    broken = !length;
                    picture.resize(length.value_or(0));
                    pictureFill = 0;
                }
            } else {
                const std::size_t take = std::min(picture.size() - pictureFill, bytes.size());
                std::copy_n(bytes.data(), take, picture.data() + pictureFill);
                pictureFill += take;
                bytes.remove_prefix(take);
            }
            // Checked after both branches, so a picture of length 0 is finished as soon as its
            // header is. Resetting headerFill starts the next frame; pictureFill is reset when
            // that frame's header is complete.
            if (headerFill == header.size() && pictureFill == picture.size() && !broken) {
                arrivals.push_back({Fnv1a(picture.data(), picture.size()), now});
                headerFill = 0;
            }
        }
    }
};

struct Spread {
    double median = 0;
    double p99 = 0;
    double most = 0;
};

// The values are taken as a copy because they are sorted here, while the caller's may be in frame
// order.
Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    const auto rank = [&](double fraction) {
        // Nearest rank, counted from 0: with 10 values the median is ceil(5) - 1 = index 4 and the
        // 99th percentile is ceil(9.9) - 1 = index 9. An empty list has to be turned away earlier,
        // since 0 - 1 would wrap round.
        const auto index = static_cast<std::size_t>(std::ceil(fraction * values.size())) - 1;
        return values[std::min(index, values.size() - 1)];
    };
    return {rank(0.5), rank(0.99), values.back()};
}

// Run fills in the measured values and Evaluate the expected ones, so that Report can compare
// them. The per-viewer lists are in the order of the setups; unmatched counts pictures that could
// not be tied to a SendFrame call, broken counts viewers whose stream was unreadable or closed.
struct CaseResult {
    double encodingsPerFrame = 0;
    double expectedPerFrame = 0;
    std::vector<std::uint64_t> framesPerViewer;
    std::vector<std::uint64_t> framesDuePerViewer;
    std::vector<double> delaysMs;
    std::vector<double> sendFrameMs;
    std::size_t unmatched = 0;
    int broken = 0;
    bool setUp = true;
};

// Encodes the test pictures once and then runs each case on a new fanout. Run connects the
// viewers, lets a feeder and a reader thread work while the calling thread runs the event loop,
// and hands the records to Evaluate after both threads have ended. Frames carry no number, so a
// received picture is recognised by its hash in m_frameOfHash.
class Bench {
public:
    Bench() {
        for (int index = 0; index < kDistinctFrames; ++index) {
            m_frames.push_back(TestFrame(index));
            for (const int quality : kQualitySteps) {
                Bytes jpeg;
                m_codec.EncodeBgr(m_frames.back().data(), kWidth, kHeight, quality, jpeg);
                // Recognition rests on the fanout producing the same bytes as this codec for the
                // same pixels and quality. Should two of the 120 encodings be identical, the later
                // index replaces the earlier and DistinctPictures falls below 120.
                m_frameOfHash[Fnv1a(jpeg.data(), jpeg.size())] = index;
            }
        }
    }

    std::size_t DistinctPictures() const { return m_frameOfHash.size(); }

    CaseResult Run(const std::vector<ViewerSetup>& setups, int frameCount) {
        CaseResult result;
        // The lock, the limits and the events are declared outside the inner block, so they
        // outlive the fanout that is given them.
        std::mutex cameraLock;
        vyra::CameraStreamLimits limits;
        limits.highestFrameRate = kCaptureRate;
        limits.highestQuality = 100;
        NoEvents events;
        std::vector<ViewerEnd> viewers(setups.size());
        {
            vyra::VideoFanout fanout(1, cameraLock, limits, events);
            if (!Connect(fanout, setups, viewers)) {
                result.setUp = false;
                CloseAll(viewers);
                return result;
            }
            // Taken after the setup, so that just the encodings of the measured frames count.
            const std::uint64_t encodingsBefore = fanout.Encodings();
            // Both lists get their full size before the feeder starts, so it writes by index and
            // nothing is moved in memory meanwhile.
            std::vector<Clock::time_point> sentAt(static_cast<std::size_t>(frameCount));
            result.sendFrameMs.resize(static_cast<std::size_t>(frameCount));

            std::atomic<bool> reading{true};
            // The reader starts before the feeder, so time spent starting it does not count as
            // delay of the first frames.
            std::thread reader([&] { Read(viewers, reading); });
            QEventLoop loop;
            std::thread feeder([&] {
                const auto start = Clock::now() + std::chrono::milliseconds(20);
                const auto period = std::chrono::nanoseconds(1000000000 / kCaptureRate);
                for (int counter = 0; counter < frameCount; ++counter) {
                    // Each frame has its own due time counted from the start, so a late frame does
                    // not push back those after it: frame 30 stays due about one second after
                    // frame 0.
                    std::this_thread::sleep_until(start + counter * period);
                    const auto index = static_cast<std::size_t>(counter);
                    const auto called = Clock::now();
                    // The time is noted before the lock is taken, so both the delay and the
                    // SendFrame time include any wait for the lock.
                    sentAt[index] = called;
                    {
                        std::lock_guard guard(cameraLock);
                        fanout.SendFrame(m_frames[index % kDistinctFrames].data(),
                                         static_cast<std::uint32_t>(counter), kCaptureRate);
                    }
                    result.sendFrameMs[index] =
                        std::chrono::duration<double, std::milli>(Clock::now() - called).count();
                }
                // The main thread's event loop goes on during this pause, so connections that need
                // it can still send the rest of their frames.
                std::this_thread::sleep_for(kDrainTime);
                // The quit is queued to the thread that runs the loop. It therefore takes effect
                // even if it is posted before exec has begun, when a direct quit would be lost.
                QMetaObject::invokeMethod(
                    &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
            });
            loop.exec();
            // The feeder ends first, then the reader is told to stop and joined. After the two
            // joins no other thread of the bench touches the records, so Evaluate can read them
            // without a lock.
            feeder.join();
            reading = false;
            reader.join();
            result.encodingsPerFrame =
                static_cast<double>(fanout.Encodings() - encodingsBefore) / frameCount;
            Evaluate(setups, viewers, sentAt, frameCount, result);
        }
        CloseAll(viewers);
        return result;
    }

private:
    bool Connect(vyra::VideoFanout& fanout, const std::vector<ViewerSetup>& setups,
                 std::vector<ViewerEnd>& viewers) {
        // The port is left at 0, so the kernel picks a free one and getsockname reads it back for
        // the viewers to connect to.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 64) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("listener");
            if (listener >= 0) {
                ::close(listener);
            }
            return false;
        }
        bool connected = true;
        for (std::size_t i = 0; i < setups.size() && connected; ++i) {
            ViewerEnd& viewer = viewers[i];
            viewer.descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            connected = viewer.descriptor >= 0 &&
                        ::connect(viewer.descriptor, reinterpret_cast<sockaddr*>(&address),
                                  sizeof address) == 0;
            // Viewers connect one at a time, so the connection accepted here belongs to the viewer
            // just made, and its settings go to the right end.
            const int accepted = connected ? ::accept4(listener, nullptr, nullptr, 0) : -1;
            connected = accepted >= 0;
            if (connected) {
                fanout.Adopt(accepted);
                char lines[96];
                const int size =
                    std::snprintf(lines, sizeof lines,
                                  "SetInternetFrameRate %02d \nSetInternetJPEGQuality %03d \n",
                                  setups[i].rate, setups[i].quality);
                // The connect and this send run on a blocking socket, which keeps them simple; the
                // socket becomes non-blocking afterwards so that recv cannot hold up the reader
                // thread.
                connected = ::send(viewer.descriptor, lines, static_cast<std::size_t>(size),
                                   MSG_NOSIGNAL) == size;
                ::fcntl(viewer.descriptor, F_SETFL,
                        ::fcntl(viewer.descriptor, F_GETFL) | O_NONBLOCK);
            }
        }
        ::close(listener);
        // The commands are read on this thread's event loop.
        const auto deadline = Clock::now() + kSetupTimeout;
        while (connected && Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            const auto states = fanout.Viewers();
            // Waiting for both lines of each viewer keeps frames from being sent at default
            // settings, which would upset the counts. With no viewers the test holds at once.
            if (states.size() == setups.size() &&
                std::all_of(states.begin(), states.end(), [](const vyra::VideoViewerState& state) {
                    return state.linesRead >= 2;
                })) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::fprintf(stderr, "viewers not set up\n");
        return false;
    }

    static void Read(std::vector<ViewerEnd>& viewers, const std::atomic<bool>& reading) {
        // Runs on its own thread and is the sole user of the viewer ends until it is joined.
        // Events carry the index into the list rather than the descriptor.
        const int poller = ::epoll_create1(EPOLL_CLOEXEC);
        for (std::size_t i = 0; i < viewers.size(); ++i) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = i;
            ::epoll_ctl(poller, EPOLL_CTL_ADD, viewers[i].descriptor, &event);
        }
        std::array<epoll_event, 64> events{};
        std::vector<char> buffer(256 * 1024);
        while (reading) {
            // The timeout lets the loop notice within about 50 ms that reading has ended, even
            // when no data comes.
            const int ready = ::epoll_wait(poller, events.data(), events.size(), 50);
            for (int i = 0; i < ready; ++i) {
                ViewerEnd& viewer = viewers[events[static_cast<std::size_t>(i)].data.u64];
                const ssize_t got = ::recv(viewer.descriptor, buffer.data(), buffer.size(), 0);
                if (got > 0) {
                    viewer.Take(std::string_view(buffer.data(), static_cast<std::size_t>(got)),
                                Clock::now());
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    // A closed socket would be reported as readable again and again, so it leaves
                    // the poller; CloseAll closes the descriptor later.
                    viewer.closed = true;
                    ::epoll_ctl(poller, EPOLL_CTL_DEL, viewer.descriptor, nullptr);
                }
            }
        }
        ::close(poller);
    }

    void Evaluate(const std::vector<ViewerSetup>& setups, const std::vector<ViewerEnd>& viewers,
                  const std::vector<Clock::time_point>& sentAt, int frameCount,
                  CaseResult& result) const {
        // Works out from the setups what the fanout should have done. With one group at 30 a
        // second and quality 25 and another at 10 and quality 100, the first step is due in 90 of
        // 90 frames and the second in 30, which gives 120 / 90 = 1.333 encodings per frame.
        std::uint64_t dueSteps = 0;
        result.framesDuePerViewer.assign(setups.size(), 0);
        for (int counter = 0; counter < frameCount; ++counter) {
            std::set<int> steps;
            for (std::size_t i = 0; i < setups.size(); ++i) {
                const int rate = setups[i].rate;
                if (rate > 0 && counter % (kCaptureRate < rate ? 1 : kCaptureRate / rate) == 0) {
                    // A set, because viewers due at the same step are meant to share one encoding.
                    // The quality is capped at 100, the limit given to the fanout.
                    steps.insert(StepIndex(std::min(setups[i].quality, 100)));
                    ++result.framesDuePerViewer[i];
                }
            }
            dueSteps += steps.size();
        }
        result.expectedPerFrame = static_cast<double>(dueSteps) / frameCount;

        for (const ViewerEnd& viewer : viewers) {
            result.framesPerViewer.push_back(viewer.arrivals.size());
            result.broken += viewer.broken || viewer.closed ? 1 : 0;
            for (const Arrival& arrival : viewer.arrivals) {
                const auto found = m_frameOfHash.find(arrival.hash);
                if (found == m_frameOfHash.end()) {
                    ++result.unmatched;
                    continue;
                }
                // The latest frame of that picture called before the arrival.
                std::optional<Clock::time_point> called;
                // Picture 5 was sent as frames 5, 35, 65 and so on. The send times rise, so the
                // last one not after the arrival wins; this is the right frame as long as a delay
                // stays below one round.
                for (int counter = found->second; counter < frameCount;
                     counter += kDistinctFrames) {
                    if (sentAt[static_cast<std::size_t>(counter)] <= arrival.when) {
                        called = sentAt[static_cast<std::size_t>(counter)];
                    }
                }
                if (!called) {
                    ++result.unmatched;
                    continue;
                }
                result.delaysMs.push_back(
                    std::chrono::duration<double, std::milli>(arrival.when - *called).count());
            }
        }
    }

    static void CloseAll(std::vector<ViewerEnd>& viewers) {
        for (ViewerEnd& viewer : viewers) {
            if (viewer.descriptor >= 0) {
                ::close(viewer.descriptor);
                // Marks the descriptor as closed, so that a second call cannot close a number the
                // system has since given to something else.
                viewer.descriptor = -1;
            }
        }
    }

    vyra::JpegCodec m_codec;
    std::vector<Bytes> m_frames;
    std::map<std::uint64_t, int> m_frameOfHash;
};

std::vector<ViewerSetup> Viewers(int count, int rate, std::initializer_list<int> qualities) {
    std::vector<ViewerSetup> setups;
    const std::vector<int> list(qualities);
    for (int i = 0; i < count; ++i) {
        // The qualities are dealt out in turn: four of them over ten viewers give the first two
        // three viewers each and the others two. The list must not be empty when count is above 0,
        // because of the modulo.
        setups.push_back({rate, list[static_cast<std::size_t>(i) % list.size()]});
    }
    return setups;
}

std::string Qualities(const std::vector<ViewerSetup>& setups) {
    std::string text;
    for (const ViewerSetup& setup : setups) {
        text += (text.empty() ? "" : ",") + std::to_string(setup.quality) + "@" +
                std::to_string(setup.rate);
    }
    return text.empty() ? "none" : text;
}

// Returns false when a figure is off what it should be.
bool Report(const char* name, const std::vector<ViewerSetup>& setups, int frames,
            const CaseResult& result, bool checkEveryFrame) {
    std::printf("\n%s: %zu viewers (quality@rate %s), %d frames at %d/s\n", name, setups.size(),
                Qualities(setups).c_str(), frames, kCaptureRate);
    if (!result.setUp) {
        std::printf("  could not connect the viewers\n");
        return false;
    }
    // Both figures are whole counts divided by the same number of frames, so the tolerance just
    // absorbs rounding: one encoding too many in 3000 frames already differs by 0.0003.
    bool good = std::abs(result.encodingsPerFrame - result.expectedPerFrame) < 1e-9;
    std::printf("  encodings per frame %.3f (distinct quality steps due per frame %.3f)%s\n",
                result.encodingsPerFrame, result.expectedPerFrame, good ? "" : "  <-- differs");
    if (!setups.empty()) {
        // A copy is sorted for the minimum, median and maximum, as the check below needs the
        // original order to match each viewer with its own due count.
        std::vector<std::uint64_t> got = result.framesPerViewer;
        std::sort(got.begin(), got.end());
        std::printf("  frames per viewer: min %llu median %llu max %llu (due %llu..%llu)\n",
                    static_cast<unsigned long long>(got.front()),
                    static_cast<unsigned long long>(got[got.size() / 2]),
                    static_cast<unsigned long long>(got.back()),
                    static_cast<unsigned long long>(*std::min_element(
                        result.framesDuePerViewer.begin(), result.framesDuePerViewer.end())),
                    static_cast<unsigned long long>(*std::max_element(
                        result.framesDuePerViewer.begin(), result.framesDuePerViewer.end())));
        if (checkEveryFrame) {
            for (std::size_t i = 0; i < got.size(); ++i) {
                const auto due = static_cast<long long>(result.framesDuePerViewer[i]);
                const auto received = static_cast<long long>(result.framesPerViewer[i]);
                // One frame more or less is accepted; a larger gap fails the case.
                if (std::llabs(due - received) > 1) {
                    std::printf("  viewer %zu got %lld of %lld frames  <-- off by more than 1\n", i,
                                received, due);
                    good = false;
                }
            }
        }
        const Spread delay = SpreadOf(result.delaysMs);
        if (result.delaysMs.empty()) {
            std::printf("  no frame reached a viewer (%zu not recognised, %d streams broken)\n",
                        result.unmatched, result.broken);
        } else {
            std::printf(
                "  SendFrame call to whole frame at the viewer: median %.3f ms, p99 %.3f ms,"
                " max %.3f ms (%zu frames, %zu not recognised, %d streams broken)\n",
                delay.median, delay.p99, delay.most, result.delaysMs.size(), result.unmatched,
                result.broken);
        }
        good = good && result.unmatched == 0 && result.broken == 0;
    }
    // Durations and delays are printed but not judged, since they depend on the machine; the
    // verdict rests on counts and on intact streams.
    const Spread held = SpreadOf(result.sendFrameMs);
    std::printf(
        "  SendFrame duration (camera lock held): median %.3f ms, p99 %.3f ms, max %.3f ms\n",
        held.median, held.p99, held.most);
    return good;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    int longFrames = 300;
    if (argc > 1) {
        // Text that is not a number reads as 0 and so becomes 30; 5000 becomes 3000. The lower
        // bound lets each distinct picture be sent at least once.
        longFrames = std::clamp(std::atoi(argv[1]), 30, 3000);
    }
    constexpr int kShortFrames = 90;
    Bench bench;
    std::printf("%d test pictures, %zu distinct JPEGs over the four quality steps\n",
                kDistinctFrames, bench.DistinctPictures());

    struct Case {
        const char* name;
        std::vector<ViewerSetup> setups;
        int frames;
        bool checkEveryFrame;
    };
    // Four viewers at each frame and four at each third one, at different qualities, so the number
    // of encodings changes from frame to frame.
    std::vector<ViewerSetup> mixedRates = Viewers(4, 30, {25});
    for (const ViewerSetup& setup : Viewers(4, 10, {100})) {
        mixedRates.push_back(setup);
    }
    const std::vector<Case> cases = {
        {"(a) four quality steps", Viewers(8, 30, {25, 50, 75, 100, 10, 40, 60, 90}), kShortFrames,
         true},
        {"(a) two quality steps", Viewers(8, 30, {25, 75, 20, 70}), kShortFrames, true},
        {"(a) none connected", {}, kShortFrames, true},
        {"(a) connected, rate 0", Viewers(4, 0, {25, 100}), kShortFrames, true},
        {"(a) two steps at different rates", mixedRates, kShortFrames, true},
        {"(b, c) ten viewers, one quality", Viewers(10, 30, {25}), longFrames, true},
        {"(b, c) ten viewers, four quality steps", Viewers(10, 30, {25, 50, 75, 100}), longFrames,
         true},
    };
    bool allGood = true;
    for (const Case& entry : cases) {
        const CaseResult result = bench.Run(entry.setups, entry.frames);
        // Report stands on the left of the && so that a case is still printed after an earlier one
        // has failed.
        allGood = Report(entry.name, entry.setups, entry.frames, result, entry.checkEveryFrame) &&
                  allGood;
    }
    std::printf("\n%s\n", allGood ? "all figures as expected" : "SOME FIGURES DIFFER");
    return allGood ? 0 : 1;
}
