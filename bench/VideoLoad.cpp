// Load on a running station's video ports: viewers per camera on 127.0.0.1, each asking for a
// frame rate and a quality, reading frames for a fixed time. Prints the frames each viewer got
// (least, median, most), the bytes received and any stream that broke its framing.
//   video_load [--multipart | --http] [--warmup S] [--pid PID] [--stalled N [--stalled-quality Q]]
//              <first port> <cameras 1-16> <viewers per camera 1-256> <rate> <qualities> <seconds>
//   video_load 6001 16 4 5 25,75 20
// Camera c listens on first port + c - 1. The qualities (comma-separated) go round the viewers
// of each camera in turn. The run ends after the given seconds (at most 600) whatever happens.
// --http: the first port is a station's HTTP port; each viewer asks it for its camera's picture
//   stream (GET /stream?cameras=C&rate=R&quality=Q) and reads the multipart answer.
// --multipart: the ports serve multipart JPEG ("--boundary", part headers with Content-Length,
//   the picture, CR LF) and take no commands; with several qualities each camera has one port
//   per quality, camera c quality i (from 0) on first port + (c - 1) * qualities + i.
// --warmup S: also counts the frames of the last (seconds - S) only, the measuring window.
// --pid PID: the CPU time (user + system, all threads) that process spent in the window, per
//   frame delivered in it, and its peak memory (VmHWM). Ends with one "RESULT key=value" line.
// --stalled N: besides the viewers, N per camera that ask for the same rate at quality
//   --stalled-quality (100 unless given) and then never read (a 4 KiB receive buffer, so they
//   stall at once); they are not counted in the figures.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/LoopbackPeers.h"
#include "protocol/FrameHeader.h"
#include "protocol/TextCase.h"

namespace {

using vyra::bench::RaiseDescriptorLimit;

// Plays many viewers from one thread: a single epoll loop connects non-blocking sockets, sends
// each viewer's opening words and counts the pictures that come back. StartViewer registers a
// socket, WriteCommands completes the connection and moves the viewer to Streaming, and Read hands
// what arrives to Consume or ConsumeMultipart. Their progress lives in ViewerState, so a header or
// picture may be split over several reads. Finish ends a viewer on an error, a close or lost
// framing. main notes the counts and CPU times when the warmup ends and subtracts them from the
// final ones.
constexpr int kMaxCameras = 16;
// Together with kMaxCameras this caps a run at 16 * 256 = 4096 viewers, and as many stalled ones
// again.
constexpr int kMaxViewersPerCamera = 256;
constexpr int kMaxSeconds = 600;
// Bit 62, set in the epoll data of stalled viewers. Indices stay below 4096, so it can't collide
// with one, and clearing it gives back the index into the stalled vector.
constexpr std::size_t kStalledMark = std::size_t{1} << 62;
// A multipart part header longer than this means the stream is not what it should be.
constexpr std::size_t kMaxPartHeader = 1024;
// ConsumeMultipart checks these bytes one at a time, since they may arrive in separate reads.
constexpr std::string_view kPartEnd = "\r\n";

// ParseOptions checks the ranges, so main can divide by viewersPerCamera and by the number of
// qualities without testing for zero.
struct Options {
    bool multipart = false;
    bool http = false;  // browser streams on the HTTP port: multipart, one camera each
    // 0 means no measuring window. Otherwise it is below seconds, so that the window has some
    // length.
    int warmupSeconds = 0;
    // 0 means that no process is watched.
    int watchedPid = 0;
    int stalledPerCamera = 0;
    int stalledQuality = 100;
    int firstPort = 0;
    int cameras = 0;
    int viewersPerCamera = 0;
    int rate = 0;
    std::vector<int> qualities;
    int seconds = 0;
};

// A viewer only moves forward through these, and the event loop neither writes to nor reads from a
// counted viewer that is Done.
enum class Stage { Connecting, Streaming, Done };

// One viewer and where it is in the stream: filling a header, or skipping a picture.
struct ViewerState {
    // Back to -1 once Finish has closed it, which keeps the clean-up in main from closing it a
    // second time.
    int descriptor = -1;
    int camera = 0;
    int quality = 0;
    Stage stage = Stage::Connecting;
    std::string commands;  // not yet written
    std::array<char, vyra::kFrameHeaderBytes> header{};
    // Returns to 0 as soon as a full header has been parsed.
    std::size_t headerFill = 0;
    // Above 0 while inside a picture. Both parsers test it before they take a byte for part of a
    // header.
    std::uint64_t pictureLeft = 0;
    std::string partHeader;       // multipart: header lines read so far
    bool synced = false;          // multipart: a boundary has been seen
    // Holds at most three bytes, one fewer than the "\r\n--" being looked for, so a match can't be
    // hidden in it whole.
    std::string seek;             // multipart: last bytes while looking for one
    std::uint64_t skipped = 0;    // multipart: bytes before it
    std::size_t partEndLeft = 0;  // multipart: CR LF after the picture still to come
    std::uint64_t frames = 0;
    // Stays 0 without a window, and the difference from frames is then the whole count.
    std::uint64_t framesAtWindow = 0;
    std::uint64_t bytes = 0;
    bool broken = false;     // framing lost
    std::string brokenNote;  // where, for the report
    bool failed = false;     // never connected, or the station closed it
    bool stalled = false;    // never reads once its commands are out
};

// The whole text must be a number: "25x" and "" are refused. strtol pins a number too big for a
// long to the type's limit, which the range check then refuses as well.
std::optional<int> Number(const char* text, int low, int high) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    int next = 1;
    // Flags come first. The first argument without "--" starts the positional ones, so a flag
    // placed after them is not read as a flag.
    for (; next < argc && std::string_view(argv[next]).starts_with("--"); ++next) {
        const std::string_view flag = argv[next];
        if (flag == "--multipart") {
            options.multipart = true;
            continue;
        }
        if (flag == "--http") {
            options.http = true;
            continue;
        }
        // The remaining flags all take a value, so one at the very end is an error.
        if (next + 1 == argc) {
            return std::nullopt;
        }
        const auto value = Number(argv[++next], 0, 4194304);
        if (!value) {
            return std::nullopt;
        }
        if (flag == "--warmup") {
            options.warmupSeconds = *value;
        } else if (flag == "--pid") {
            // An unknown flag, or a value above the limit in these conditions, falls through to
            // the last branch and refuses the command line.
            options.watchedPid = *value;
        } else if (flag == "--stalled" && *value <= kMaxViewersPerCamera) {
            options.stalledPerCamera = *value;
        } else if (flag == "--stalled-quality" && *value <= 999) {
            options.stalledQuality = *value;
        } else {
            return std::nullopt;
        }
    }
    if (argc - next != 6 || ((options.multipart || options.http) && options.stalledPerCamera > 0)) {
        return std::nullopt;
    }
    char** const positional = argv + next;
    const auto port = Number(positional[0], 1, 65535);
    const auto cameras = Number(positional[1], 1, kMaxCameras);
    const auto viewers = Number(positional[2], 1, kMaxViewersPerCamera);
    const auto rate = Number(positional[3], 0, 99);
    const auto seconds = Number(positional[5], 1, kMaxSeconds);
    // A warmup as long as the run is refused because nothing would be left to measure.
    if (!port || !cameras || !viewers || !rate || !seconds || options.warmupSeconds >= *seconds) {
        return std::nullopt;
    }
    std::stringstream list(positional[4]);
    // "25,75" gives two qualities. An empty item between commas, as in "25,,75", is refused by
    // Number.
    for (std::string item; std::getline(list, item, ',');) {
        const auto quality = Number(item.c_str(), 0, 999);
        if (!quality) {
            return std::nullopt;
        }
        options.qualities.push_back(*quality);
    }
    // The last port in use must still exist. From 6001, 16 cameras with 2 qualities in multipart
    // mode reach 6001 + 32 - 1 = 6032.
    const std::size_t portsPerCamera = options.multipart ? options.qualities.size() : 1;
    if (options.qualities.empty() ||
        *port + *cameras * static_cast<int>(portsPerCamera) - 1 > 65535) {
        return std::nullopt;
    }
    options.firstPort = *port;
    options.cameras = *cameras;
    options.viewersPerCamera = *viewers;
    options.rate = *rate;
    options.seconds = *seconds;
    return options;
}

// Can be called at any stage, also when no socket was opened. A failure stays recorded once set,
// and lost framing is passed as failed = false so that it is counted under broken alone.
void Finish(ViewerState& viewer, int poller, bool failed) {
    if (viewer.descriptor >= 0) {
        ::epoll_ctl(poller, EPOLL_CTL_DEL, viewer.descriptor, nullptr);
        ::close(viewer.descriptor);
        viewer.descriptor = -1;
    }
    viewer.stage = Stage::Done;
    viewer.failed = viewer.failed || failed;
}

// What a viewer sends first: a video port's two commands, or a browser's request for the
// camera's picture stream on the HTTP port.
std::string OpeningWords(const Options& options, const ViewerState& viewer) {
    char words[128];
    if (options.http) {
        // Asking in HTTP/1.0 rules out a chunked answer, whose chunk sizes would land among the
        // bytes that ConsumeMultipart counts.
        std::snprintf(words, sizeof words,
                      "GET /stream?cameras=%d&rate=%d&quality=%d HTTP/1.0\r\n\r\n", viewer.camera,
                      options.rate, viewer.quality);
    } else if (options.multipart) {
        return {};
    } else {
        // The numbers are padded with zeros: rate 5 and quality 25 are sent as "05" and "025".
        std::snprintf(words, sizeof words,
                      "SetInternetFrameRate %02d \nSetInternetJPEGQuality %03d \n", options.rate,
                      viewer.quality);
    }
    return words;
}

// Returns false on any failure and leaves the socket as it is; the caller then passes the viewer
// to Finish, which closes it. The stalled flag must be set before the call.
bool StartViewer(ViewerState& viewer, int port, std::string commands, int poller,
                 std::size_t index) {
    viewer.descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (viewer.descriptor < 0) {
        return false;
    }
    // Set before connecting, because TCP settles its window scaling during the handshake.
    if (viewer.stalled) {
        const int smallBuffer = 4096;
        ::setsockopt(viewer.descriptor, SOL_SOCKET, SO_RCVBUF, &smallBuffer, sizeof smallBuffer);
    }
    sockaddr_in station{};
    station.sin_family = AF_INET;
    station.sin_port = htons(static_cast<std::uint16_t>(port));
    station.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A non-blocking connect normally reports EINPROGRESS. The outcome shows up later as a
    // writable socket and is read in WriteCommands.
    if (::connect(viewer.descriptor, reinterpret_cast<sockaddr*>(&station), sizeof station) != 0 &&
        errno != EINPROGRESS) {
        return false;
    }
    viewer.commands = std::move(commands);
    epoll_event event{};
    // Writability is watched even when there is nothing to send, as it also tells that the
    // connection is through.
    event.events = EPOLLIN | EPOLLOUT;
    event.data.u64 = index;
    return ::epoll_ctl(poller, EPOLL_CTL_ADD, viewer.descriptor, &event) == 0;
}

// Runs whenever the socket is writable, until the commands are out. The first call also settles
// whether the connection succeeded.
void WriteCommands(ViewerState& viewer, int poller, std::size_t index) {
    if (viewer.stage == Stage::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(viewer.descriptor, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            Finish(viewer, poller, true);
            return;
        }
        viewer.stage = Stage::Streaming;
    }
    // With multipart the commands are empty: sending nothing returns 0 and the code goes straight
    // on to reading. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE
    // that would end the tool.
    const ssize_t sent =
        ::send(viewer.descriptor, viewer.commands.data(), viewer.commands.size(), MSG_NOSIGNAL);
    if (sent < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            Finish(viewer, poller, true);
        }
        return;
    }
    // A partial send keeps the rest for the next time the socket is writable.
    viewer.commands.erase(0, static_cast<std::size_t>(sent));
    // Taken off the poller but left open, so the station goes on facing a connected viewer that
    // reads nothing.
    if (viewer.commands.empty() && viewer.stalled) {
        ::epoll_ctl(poller, EPOLL_CTL_DEL, viewer.descriptor, nullptr);
    } else if (viewer.commands.empty()) {
        // From here only input is watched. The poller is level-triggered, so a socket that stays
        // writable would otherwise wake the loop without pause.
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = index;
        ::epoll_ctl(poller, EPOLL_CTL_MOD, viewer.descriptor, &event);
    }
}

// Counts the pictures in what arrived without keeping them.
void Consume(ViewerState& viewer, std::string_view bytes) {
    viewer.bytes += bytes.size();
    while (!bytes.empty() && !viewer.broken) {
        // A frame counts once its last byte is in. Of a 5000-byte picture with 3000 bytes in this
        // read, 2000 stay in pictureLeft and the count doesn't change yet.
        if (viewer.pictureLeft > 0) {
            const auto skip = std::min<std::uint64_t>(viewer.pictureLeft, bytes.size());
            viewer.pictureLeft -= skip;
            bytes.remove_prefix(static_cast<std::size_t>(skip));
            if (viewer.pictureLeft == 0) {
                ++viewer.frames;
            }
            continue;
        }
        // Takes no more than the header still lacks, so a header cut in two by a read is put
        // together over both calls.
        const std::size_t take = std::min(viewer.header.size() - viewer.headerFill, bytes.size());
        std::copy_n(bytes.data(), take, viewer.header.data() + viewer.headerFill);
        viewer.headerFill += take;
        bytes.remove_prefix(take);
        if (viewer.headerFill == viewer.header.size()) {
            viewer.headerFill = 0;
            const auto length = vyra::ParseFrameHeader(
                std::string_view(viewer.header.data(), viewer.header.size()));
            if (!length) {
                // With an unreadable length there is no telling where the next header starts, so
                // parsing stops for good.
                viewer.broken = true;
            } else if (*length == 0) {
                // A header announcing an empty picture counts as a frame, and the next header
                // follows directly.
                ++viewer.frames;
            } else {
                viewer.pictureLeft = *length;
            }
        }
    }
}

// Looks at the lower-cased header, so the spelling of the field name doesn't matter. The leading
// line break in kField makes it match only at the start of a line, not inside another field.
std::optional<std::uint64_t> ContentLength(std::string_view header) {
    const std::string lower = vyra::ToLowerAscii(header);
    constexpr std::string_view kField = "\r\ncontent-length:";
    const auto at = lower.find(kField);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const char* const digits = lower.c_str() + at + kField.size();
    char* end = nullptr;
    const unsigned long long length = std::strtoull(digits, &end, 10);
    // The digits must be followed by the line's end or a space, so "512abc" is refused instead of
    // read as 512.
    if (end == digits || (*end != '\r' && *end != ' ')) {
        return std::nullopt;
    }
    return length;
}

// Counts multipart parts: "--boundary" and header lines up to an empty line, Content-Length
// bytes of picture, CR LF. A server may start a new viewer inside a part; the bytes up to the
// first boundary at the start of a line are skipped.
void ConsumeMultipart(ViewerState& viewer, std::string_view bytes) {
    viewer.bytes += bytes.size();
    if (!viewer.synced) {
        // Equal sizes mean that this is the viewer's first read, and a stream opening with "--" is
        // in step from its first byte.
        if (viewer.bytes == bytes.size() && bytes.starts_with("--")) {
            viewer.synced = true;
        } else {
            // Kept: the last bytes, in case the line break and boundary straddle two reads.
            const std::size_t kept = viewer.seek.size();
            // Three new bytes are enough to complete a match that begins in the kept ones.
            viewer.seek.append(bytes.substr(0, std::min<std::size_t>(bytes.size(), 3)));
            auto found = viewer.seek.find("\r\n--");
            std::size_t start = 0;
            // The dashes already began in the kept bytes. With "\r\n-" kept and "-b" arriving, the
            // kept "-" opens partHeader and nothing of the new bytes is skipped.
            if (found != std::string::npos && found + 2 < kept) {
                viewer.partHeader = viewer.seek.substr(found + 2, kept - found - 2);
            } else if (found != std::string::npos) {
                // The match starts in the kept bytes but its dashes are new. With "ab\r" kept and
                // "\n--b" arriving, found is 2 and start is 2 + 2 - 3 = 1, which skips just the
                // "\n".
                start = found + 2 - kept;
            } else if ((found = bytes.find("\r\n--")) != std::string_view::npos) {
                start = found + 2;
            }
            if (found == std::string::npos) {
                // The first kept bytes of seek are the old tail; what was appended above is left
                // out because bytes holds it again.
                const std::string tail = viewer.seek.substr(0, kept) + std::string(bytes);
                viewer.seek = tail.substr(tail.size() - std::min<std::size_t>(tail.size(), 3));
                viewer.skipped += bytes.size();
                return;
            }
            viewer.skipped += start;
            viewer.synced = true;
            // Leaves bytes at the dashes, or at what follows those already in partHeader, so the
            // loop below begins with a boundary line.
            bytes.remove_prefix(start);
        }
    }
    while (!bytes.empty() && !viewer.broken) {
        if (viewer.pictureLeft > 0) {
            const auto skip = std::min<std::uint64_t>(viewer.pictureLeft, bytes.size());
            viewer.pictureLeft -= skip;
            bytes.remove_prefix(static_cast<std::size_t>(skip));
            if (viewer.pictureLeft == 0) {
                ++viewer.frames;
                viewer.partEndLeft = kPartEnd.size();
            }
            continue;
        }
        if (viewer.partEndLeft > 0) {
            // kPartEnd.size() - partEndLeft runs 0, 1: first the CR is expected, then the LF.
            // Anything else means that the announced length didn't fit the picture.
            viewer.broken = bytes.front() != kPartEnd[kPartEnd.size() - viewer.partEndLeft];
            --viewer.partEndLeft;
            bytes.remove_prefix(1);
            continue;
        }
        viewer.partHeader.push_back(bytes.front());
        bytes.remove_prefix(1);
        // Checked from the first byte on: a lone "-" still passes, any other start breaks the
        // framing at once. The size limit keeps a header without an end from growing forever.
        if (viewer.partHeader.size() > kMaxPartHeader ||
            !std::string_view("--").starts_with(viewer.partHeader.substr(0, 2))) {
            viewer.broken = true;
        } else if (viewer.partHeader.ends_with("\r\n\r\n")) {
            const auto length = ContentLength(viewer.partHeader);
            viewer.partHeader.clear();
            if (!length) {
                viewer.broken = true;
            } else if (*length == 0) {
                ++viewer.frames;
                // The line break after the picture is expected even when the picture is empty.
                viewer.partEndLeft = kPartEnd.size();
            } else {
                viewer.pictureLeft = *length;
            }
        }
    }
}

std::string Printable(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        // The two bounds also keep out bytes from 0x80 up, whether char is signed or not.
        if (c >= 32 && c < 127) {
            text.push_back(c);
        } else {
            char escape[8];
            // Without the cast a negative char would be widened and printed with extra digits,
            // ffffffff in place of ff.
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
            text += escape;
        }
    }
    return text;
}

// One recv per event. What doesn't fit the buffer is reported again by the next epoll_wait, so a
// busy viewer can't hold up the others.
void Read(ViewerState& viewer, int poller, std::vector<char>& buffer, bool multipart) {
    const ssize_t got = ::recv(viewer.descriptor, buffer.data(), buffer.size(), 0);
    if (got > 0) {
        const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
        // Noted before parsing, which moves the count on; the report needs the position where this
        // read began.
        const std::uint64_t offset = viewer.bytes;
        if (multipart) {
            ConsumeMultipart(viewer, bytes);
        } else {
            Consume(viewer, bytes);
        }
        if (viewer.broken) {
            viewer.brokenNote = "after " + std::to_string(viewer.frames) + " frames, in the " +
                                std::to_string(bytes.size()) + " bytes from byte " +
                                std::to_string(offset) + " starting \"" +
                                Printable(bytes.substr(0, 48)) + "\"";
            Finish(viewer, poller, false);
        }
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // An orderly close by the station counts as a failure too, since viewers are meant to last
        // for the whole run.
        Finish(viewer, poller, true);
    }
}

// CPU time since the process started, so only the difference between two samples is of use.
struct ProcessSample {
    double userSeconds = 0;
    double systemSeconds = 0;
    double Total() const { return userSeconds + systemSeconds; }
};

// What every CPU of the machine spent busy (all but idle and iowait), in seconds: tells whether
// something else ran during the window.
std::optional<double> MachineBusySeconds() {
    std::ifstream file("/proc/stat");
    std::string label;
    file >> label;
    double busy = 0;
    unsigned long long value = 0;
    // Reads the first line, the sum over all CPUs. Columns 4 and 5 are idle and iowait. It ends at
    // 8 because the guest times that follow are already contained in user and nice.
    for (int column = 1; column <= 8 && file >> value; ++column) {
        busy += column == 4 || column == 5 ? 0 : static_cast<double>(value);
    }
    if (!file || label != "cpu") {
        return std::nullopt;
    }
    return busy / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// utime and stime of /proc/PID/stat, fields 14 and 15, counted after the command name.
std::optional<ProcessSample> SampleProcess(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(file, text);
    // The name stands in parentheses and may itself hold spaces and parentheses, so the last ")"
    // is the one that ends it. For a process that is gone the text is empty and no sample is
    // returned.
    const auto nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(text.substr(nameEnd + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    // Starts at 3, as the process id and the name are fields 1 and 2.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) {
            user = std::stoull(field);
        } else if (number == 15) {
            system = std::stoull(field);
        }
    }
    if (!fields) {
        return std::nullopt;
    }
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return ProcessSample{static_cast<double>(user) / ticks, static_cast<double>(system) / ticks};
}

// A "Name: value kB" line of /proc/PID/status; -1 when missing.
long StatusKilobytes(int pid, std::string_view name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);) {
        // The colon has to follow directly, so a name that is only the beginning of a longer key
        // doesn't match.
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

struct Spread {
    std::uint64_t least = 0;
    std::uint64_t median = 0;
    std::uint64_t most = 0;
};

// Needs at least one count. For an even number it takes the upper of the two middle values: of 4
// sorted counts, the third. The vector is a copy, so sorting leaves the caller's order alone.
Spread SpreadOf(std::vector<std::uint64_t> counts) {
    std::sort(counts.begin(), counts.end());
    return {counts.front(), counts[counts.size() / 2], counts.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = ParseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: %s [--multipart | --http] [--warmup S] [--pid PID] [--stalled N]"
                     " [--stalled-quality Q] <first port>"
                     " <cameras 1-16> <viewers per camera 1-256> <rate 0-99>"
                     " <qualities, e.g. 25,75> <seconds 1-600>\n",
                     argv[0]);
        return 2;
    }
    const std::size_t total = static_cast<std::size_t>(options->cameras) *
                              static_cast<std::size_t>(options->viewersPerCamera);
    const std::size_t stalledTotal = static_cast<std::size_t>(options->cameras) *
                                     static_cast<std::size_t>(options->stalledPerCamera);
    // One descriptor per connection, plus a few for the poller, the standard streams and the /proc
    // files.
    RaiseDescriptorLimit(total + stalledTotal + 16);

    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    if (poller < 0) {
        std::perror("epoll_create1");
        return 1;
    }
    std::vector<ViewerState> viewers(total);
    std::vector<ViewerState> stalled(stalledTotal);
    // The stalled viewers are started first. With --stalled 4, index 5 belongs to camera 5 / 4 + 1
    // = 2. Without the flag the loop doesn't run, so there is no division by zero.
    for (std::size_t index = 0; index < stalledTotal; ++index) {
        ViewerState& viewer = stalled[index];
        viewer.stalled = true;
        viewer.camera = static_cast<int>(index) / options->stalledPerCamera + 1;
        viewer.quality = options->stalledQuality;
        // Told apart from the viewers' indices by the top bit.
        if (!StartViewer(viewer, options->firstPort + viewer.camera - 1,
                         OpeningWords(*options, viewer), poller, index | kStalledMark)) {
            Finish(viewer, poller, true);
        }
    }
    for (std::size_t index = 0; index < total; ++index) {
        ViewerState& viewer = viewers[index];
        // With 4 viewers per camera and qualities 25,75, index 6 is camera 2's third viewer:
        // withinCamera 2, qualityIndex 0, quality 25. In multipart mode its port is first port + 1
        // * 2 + 0.
        const int withinCamera = static_cast<int>(index) % options->viewersPerCamera;
        const int qualityIndex = withinCamera % static_cast<int>(options->qualities.size());
        viewer.camera = static_cast<int>(index) / options->viewersPerCamera + 1;
        viewer.quality = options->qualities[static_cast<std::size_t>(qualityIndex)];
        int port = options->firstPort + viewer.camera - 1;
        if (options->http) {
            port = options->firstPort;
        } else if (options->multipart) {
            port = options->firstPort +
                   (viewer.camera - 1) * static_cast<int>(options->qualities.size()) + qualityIndex;
        }
        if (!StartViewer(viewer, port, OpeningWords(*options, viewer), poller, index)) {
            Finish(viewer, poller, true);
        }
    }

    using Clock = std::chrono::steady_clock;
    // The clock starts once the connections have been requested; they may still be completing.
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(options->seconds);
    const bool windowed = options->warmupSeconds > 0;
    const auto windowStart = start + std::chrono::seconds(options->warmupSeconds);
    bool inWindow = false;
    std::optional<ProcessSample> cpuAtWindow;
    std::optional<ProcessSample> selfAtWindow;
    std::optional<double> machineAtWindow;
    std::vector<char> buffer(256 * 1024);
    std::array<epoll_event, 256> events{};
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        // Happens once, on the first pass after the warmup. Frames and CPU times are noted
        // together so that both cover the same span.
        if (windowed && !inWindow && now >= windowStart) {
            inWindow = true;
            for (ViewerState& viewer : viewers) {
                viewer.framesAtWindow = viewer.frames;
            }
            if (options->watchedPid > 0) {
                cpuAtWindow = SampleProcess(options->watchedPid);
                selfAtWindow = SampleProcess(::getpid());
                machineAtWindow = MachineBusySeconds();
            }
        }
        // Before the window opens the wait is aimed at its start, so that the snapshot isn't left
        // until the next event.
        const auto wake = windowed && !inWindow ? windowStart : end;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now);
        // The cast rounds down, so 0.4 ms left would become a wait of 0 and a busy loop; adding 1
        // prevents that.
        const int ready =
            ::epoll_wait(poller, events.data(), static_cast<int>(events.size()),
                         static_cast<int>(std::min<long long>(left.count() + 1, 1000)));
        for (int i = 0; i < ready; ++i) {
            const std::size_t index = events[static_cast<std::size_t>(i)].data.u64;
            // Stalled viewers only ever write, whatever the event says; their input is left
            // unread.
            if ((index & kStalledMark) != 0) {
                WriteCommands(stalled[index & ~kStalledMark], poller, index);
                continue;
            }
            ViewerState& viewer = viewers[index];
            const std::uint32_t what = events[static_cast<std::size_t>(i)].events;
            // Writing comes first, as it may move the viewer to Streaming and let the same event
            // be read below. If it fails, the viewer is Done and the read is skipped.
            if (viewer.stage != Stage::Done && (what & EPOLLOUT)) {
                WriteCommands(viewer, poller, index);
            }
            // Hang-ups and errors go to Read as well, where recv reports them and the viewer is
            // finished.
            if (viewer.stage == Stage::Streaming && (what & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
                Read(viewer, poller, buffer, options->multipart || options->http);
            }
        }
    }
    // The closing samples are taken before the sockets are closed, so the cost of tearing down the
    // connections stays out of the window.
    const auto stop = Clock::now();
    const std::optional<ProcessSample> cpuAtEnd =
        options->watchedPid > 0 ? SampleProcess(options->watchedPid) : std::nullopt;
    const std::optional<ProcessSample> selfAtEnd = SampleProcess(::getpid());
    const std::optional<double> machineAtEnd = MachineBusySeconds();
    const long peakKilobytes =
        options->watchedPid > 0 ? StatusKilobytes(options->watchedPid, "VmHWM") : -1;
    const double seconds = std::chrono::duration<double>(stop - start).count();
    ::close(poller);
    // Counts failures up to the sending of the commands; after that the poller no longer watches
    // these viewers.
    int stalledFailed = 0;
    for (ViewerState& viewer : stalled) {
        stalledFailed += viewer.failed ? 1 : 0;
        if (viewer.descriptor >= 0) {
            ::close(viewer.descriptor);
        }
    }
    if (!stalled.empty()) {
        std::printf("stalled viewers %zu at quality %d (failed to connect or closed %d)\n",
                    stalled.size(), options->stalledQuality, stalledFailed);
    }

    std::vector<std::uint64_t> frames;
    std::vector<std::uint64_t> windowFrames;
    std::uint64_t bytes = 0;
    std::uint64_t allFrames = 0;
    std::uint64_t allWindowFrames = 0;
    int failed = 0;
    int broken = 0;
    int joinedInsidePart = 0;
    for (ViewerState& viewer : viewers) {
        frames.push_back(viewer.frames);
        bytes += viewer.bytes;
        allFrames += viewer.frames;
        windowFrames.push_back(viewer.frames - viewer.framesAtWindow);
        allWindowFrames += viewer.frames - viewer.framesAtWindow;
        failed += viewer.failed ? 1 : 0;
        broken += viewer.broken ? 1 : 0;
        if (viewer.descriptor >= 0) {
            ::close(viewer.descriptor);
        }
        joinedInsidePart += viewer.skipped > 0 ? 1 : 0;
        // Describes the first three only, so a fault that hits all viewers doesn't flood the
        // output.
        if (viewer.broken && broken <= 3) {
            std::fprintf(stderr, "camera %d viewer lost framing %s\n", viewer.camera,
                         viewer.brokenNote.c_str());
        }
    }
    const Spread perViewer = SpreadOf(frames);
    std::printf("viewers %zu (closed or never connected %d, framing lost %d) over %.1f s\n", total,
                failed, broken, seconds);
    // With --http the answer's own headers precede the first boundary, so skipped bytes would not
    // show a start inside a part.
    if (options->multipart) {
        std::printf("viewers started inside a part (bytes skipped to the first boundary): %d\n",
                    joinedInsidePart);
    }
    std::printf("frames per viewer: min %llu median %llu max %llu\n",
                static_cast<unsigned long long>(perViewer.least),
                static_cast<unsigned long long>(perViewer.median),
                static_cast<unsigned long long>(perViewer.most));
    std::printf("total frames %llu, total bytes %llu (%.2f MB/s)\n",
                static_cast<unsigned long long>(allFrames), static_cast<unsigned long long>(bytes),
                static_cast<double>(bytes) / seconds / 1e6);
    // Without a window there is nothing more to report, and no RESULT line is printed.
    if (!windowed || !inWindow) {
        return broken > 0 ? 1 : 0;
    }
    const double windowSeconds = std::chrono::duration<double>(stop - windowStart).count();
    const Spread inWindowPerViewer = SpreadOf(windowFrames);
    std::printf("window %.2f s: frames %llu, per viewer min %llu median %llu max %llu\n",
                windowSeconds, static_cast<unsigned long long>(allWindowFrames),
                static_cast<unsigned long long>(inWindowPerViewer.least),
                static_cast<unsigned long long>(inWindowPerViewer.median),
                static_cast<unsigned long long>(inWindowPerViewer.most));
    // -1 stands for unknown from here on, also in the RESULT line.
    double cpuSeconds = -1;
    // Both samples are needed: a process that ended during the run has no second one.
    if (cpuAtWindow && cpuAtEnd) {
        const double user = cpuAtEnd->userSeconds - cpuAtWindow->userSeconds;
        const double system = cpuAtEnd->systemSeconds - cpuAtWindow->systemSeconds;
        cpuSeconds = user + system;
        // The share is of one core, so several busy threads can exceed 100%: 30 s of CPU in a 15 s
        // window is 200%.
        std::printf(
            "pid %d in the window: cpu %.2f s (user %.2f, system %.2f, %.0f%% of a core),"
            " %.3g s per frame; VmHWM %ld kB\n",
            options->watchedPid, cpuSeconds, user, system, 100.0 * cpuSeconds / windowSeconds,
            allWindowFrames > 0 ? cpuSeconds / static_cast<double>(allWindowFrames) : 0.0,
            peakKilobytes);
    } else if (options->watchedPid > 0) {
        std::printf("pid %d could not be read\n", options->watchedPid);
    }
    double othersSeconds = -1;
    if (cpuSeconds >= 0 && selfAtWindow && selfAtEnd && machineAtWindow && machineAtEnd) {
        const double self = selfAtEnd->Total() - selfAtWindow->Total();
        // What remains after the watched process and this tool. Of 40 s busy, with 12 s for the
        // process and 3 s for the tool, 25 s went elsewhere.
        othersSeconds = *machineAtEnd - *machineAtWindow - cpuSeconds - self;
        std::printf(
            "machine in the window (tick-sampled, rough): %.2f CPU s busy: pid %d %.2f s,"
            " this tool %.2f s, everything else %.2f s\n",
            *machineAtEnd - *machineAtWindow, options->watchedPid, cpuSeconds, self, othersSeconds);
    }
    // Printed for any run that reached its window, also without --pid; the CPU and memory values
    // are then -1.
    std::printf(
        "RESULT window_s=%.3f frames=%llu min_per_viewer=%llu median_per_viewer=%llu"
        " max_per_viewer=%llu cpu_s=%.3f cpu_per_frame=%.6g vmhwm_kb=%ld failed=%d"
        " broken=%d joined_inside_part=%d others_cpu_s=%.2f\n",
        windowSeconds, static_cast<unsigned long long>(allWindowFrames),
        static_cast<unsigned long long>(inWindowPerViewer.least),
        static_cast<unsigned long long>(inWindowPerViewer.median),
        static_cast<unsigned long long>(inWindowPerViewer.most), cpuSeconds,
        allWindowFrames > 0 && cpuSeconds >= 0 ? cpuSeconds / static_cast<double>(allWindowFrames)
                                               : -1.0,
        peakKilobytes, failed, broken, joinedInsidePart, othersSeconds);
    // Only lost framing makes the exit status 1. Viewers that failed to connect or were closed
    // show in the figures alone.
    return broken > 0 ? 1 : 0;
}
