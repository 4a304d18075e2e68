#include "server/net/FrameSender.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

namespace vyra {
namespace {

using namespace std::chrono_literals;

// Both ends of a loopback connection with small buffers, so that a picture goes in pieces: the
// sending end non-blocking, as the station's are.
std::pair<int, int> NarrowLoopbackPair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int receiving = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(receiving, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::connect(receiving, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int sending = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    ::setsockopt(sending, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::fcntl(sending, F_SETFL, ::fcntl(sending, F_GETFL) | O_NONBLOCK);
    ::fcntl(receiving, F_SETFL, ::fcntl(receiving, F_GETFL) | O_NONBLOCK);
    return {sending, receiving};
}

void ReadSome(int descriptor, std::string& received, std::size_t most) {
    char buffer[4096];
    const ssize_t got = ::recv(descriptor, buffer, std::min(most, sizeof buffer), 0);
    if (got > 0) {
        received.append(buffer, static_cast<std::size_t>(got));
    }
}

// The byte a picture's body is made of: a letter, never a byte of the suffix.
char Mark(int picture) {
    return static_cast<char>('A' + picture % 26);
}

TEST(FrameSenderTest, PicturesTakenInPiecesArriveWholeAndTheOthersAreSkippedWhole) {
    const auto [sending, receiving] = NarrowLoopbackPair();
    bool failed = false;
    FrameSender sender(
        sending, [&] { failed = true; }, nullptr);
    sender.Start();
    VideoFramePool pool(32 * 1024);

    // Each picture: its own prefix naming it, bytes that say which picture they belong to, and
    // the constant suffix.
    constexpr int kPictures = 120;
    int taken = 0;
    std::string received;
    for (int picture = 0; picture < kPictures; ++picture) {
        const auto frame = pool.Take();
        const std::size_t length = 6000 + static_cast<std::size_t>(picture * 97 % 5000);
        std::fill_n(frame->JpegArea(), length, static_cast<std::uint8_t>(Mark(picture)));
        frame->SetJpegLength(length);
        const std::string prefix =
            "--" + std::to_string(picture) + ":" + std::to_string(length) + "\r\n";
        taken += sender.Offer({frame, frame->JpegData(), frame->JpegLength(), prefix, "\r\n"});
        ReadSome(receiving, received, 1500);
        // Time for the reactor to send the rest of a picture the socket took in part.
        std::this_thread::sleep_for(1ms);
    }
    // The rest of a picture in pieces goes out from the reactor as the reader takes them.
    for (auto quiet = std::chrono::steady_clock::now() + 500ms;
         std::chrono::steady_clock::now() < quiet;) {
        const std::size_t before = received.size();
        ReadSome(receiving, received, 4096);
        if (received.size() != before) {
            quiet = std::chrono::steady_clock::now() + 500ms;
        }
    }
    QCoreApplication::processEvents();  // where a failure would be told
    EXPECT_FALSE(failed);
    EXPECT_GT(taken, 2);
    EXPECT_LT(taken, kPictures) << "a reader this slow cannot take every picture";

    int whole = 0;
    int last = -1;
    std::size_t at = 0;
    while (at < received.size()) {
        ASSERT_EQ(received.compare(at, 2, "--"), 0) << "picture " << whole << " at " << at;
        const std::size_t lineEnd = received.find("\r\n", at);
        ASSERT_NE(lineEnd, std::string::npos);
        const std::string name = received.substr(at + 2, lineEnd - at - 2);
        const int picture = std::stoi(name);
        const std::size_t length = std::stoul(name.substr(name.find(':') + 1));
        EXPECT_GT(picture, last);
        last = picture;
        at = lineEnd + 2;
        ASSERT_LE(at + length + 2, received.size()) << "picture " << picture << " cut short";
        EXPECT_EQ(received.find_first_not_of(Mark(picture), at), at + length)
            << "picture " << picture << " mixed with another";
        at += length;
        ASSERT_EQ(received.compare(at, 2, "\r\n"), 0);
        at += 2;
        ++whole;
    }
    EXPECT_EQ(whole, taken);
    ::close(receiving);
}

TEST(FrameSenderTest, ASocketFoundFullTakesPicturesAgainOnceTheReaderCatchesUp) {
    const auto [sending, receiving] = NarrowLoopbackPair();
    bool failed = false;
    FrameSender sender(
        sending, [&] { failed = true; }, nullptr);
    sender.Start();
    // One-byte pictures cannot go in pieces: the socket takes one whole or finds itself full.
    VideoFramePool pool(16);
    const auto offer = [&] {
        const auto frame = pool.Take();
        frame->JpegArea()[0] = 'x';
        frame->SetJpegLength(1);
        return sender.Offer({frame, frame->JpegData(), frame->JpegLength(), {}, {}});
    };

    // Nobody reads: the socket fills and the sender refuses without trying it again.
    constexpr std::size_t kMost = 10'000'000;
    std::size_t offered = 0;
    while (offered < kMost && offer()) {
        ++offered;
    }
    ASSERT_LT(offered, kMost);
    EXPECT_FALSE(sender.CanTake());

    // The reader takes everything; the reactor hears the socket has room, with no event loop
    // running.
    std::size_t received = 0;
    const auto readSome = [&] {
        char buffer[65536];
        const ssize_t got = ::recv(receiving, buffer, sizeof buffer, MSG_DONTWAIT);
        received += got > 0 ? static_cast<std::size_t>(got) : 0;
        return got > 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!sender.CanTake() && std::chrono::steady_clock::now() < deadline) {
        readSome();
    }
    EXPECT_TRUE(sender.CanTake());
    EXPECT_TRUE(offer());
    for (auto quiet = std::chrono::steady_clock::now() + 300ms;
         std::chrono::steady_clock::now() < quiet;) {
        if (readSome()) {
            quiet = std::chrono::steady_clock::now() + 300ms;
        }
    }
    EXPECT_EQ(received, offered + 1) << "every picture the socket took";
    QCoreApplication::processEvents();  // where a failure would be told
    EXPECT_FALSE(failed);
    ::close(receiving);
}

}  // namespace
}  // namespace vyra
